#!/usr/bin/python3
"""The real program worked through the accessibility tree, as a screen reader or voice control
user works it: every check box toggled and every button pressed through AT-SPI actions, every list
changed with the keyboard alone. Each must do what the mouse does: the handler runs, the settings
file gets the key at once, the log shows the work.

Usage: accessibility_test.py PATH_TO_VEXMORA
Needs Xvfb, dbus-daemon, at-spi2-core, xdotool and Debian's python3-pyatspi."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

# Imported once the private session bus is set: the library joins the bus named then.
pyatspi = None

# Every server role points at a port nothing listens on, so refreshes and update checks fail at
# once instead of reaching the internet.
SETTINGS = ("[设置]\r\n\r\n[服务器]\r\n"
            + "".join(f"{role}=http://127.0.0.1:1\r\n" for role in
                      ("fy4b-image", "fy4a-image", "fy4a-query", "fy4a-tile", "himawari"))
            + "update-page=http://127.0.0.1:1/update.html\r\n")

CHECK_BOXES = [("设置为桌面壁纸", "设置壁纸"), ("设置为开机启动", "开机启动"),
               ("下次打开时后台运行", "后台运行"), ("若获取失败自动切换来源", "失败切换")]
# The lists in the order the Tab key reaches them, with their settings keys.
LISTS = ["刷新间隔", "图片来源", "图片画质", "图片位置", "图片大小"]

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message, flush=True)


def wait_for(predicate, seconds=10.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.1)
    return predicate()


def start_xvfb(env):
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=[write_end], env=env,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        display = pipe.readline().strip()
    return server, ":" + display


def start_session_bus(env):
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address"],
                           stdout=subprocess.PIPE, text=True, env=env)
    return bus, bus.stdout.readline().strip()


def walk(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from walk(child)


def find(app, role, name):
    for node in walk(app):
        if node.getRoleName() == role and node.name == name:
            return node
    raise LookupError(f"no {role} named {name}")


def do_action(node, action):
    actions = node.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    check(action in names, f"{node.name} offers {action} (it offers {names})")
    actions.doAction(names.index(action))


def log_text(app):
    return find(app, "text", "运行日志").queryText().getText(0, -1)


def main():
    program = sys.argv[1]
    work = tempfile.mkdtemp(prefix="vexmora-a11y-")
    processes = []
    try:
        runtime = os.path.join(work, "runtime")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(os.path.join(work, "app", "data"))
        copy = os.path.join(work, "app", "vexmora")
        shutil.copy(program, copy)
        settings = os.path.join(work, "app", "data", "vxmr.ini")
        with open(settings, "wb") as f:
            f.write(SETTINGS.encode("gbk"))

        env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(work, "config"),
                   XDG_DATA_HOME=os.path.join(work, "share"))
        env.pop("QT_QPA_PLATFORM", None)
        xvfb, display = start_xvfb(env)
        processes.append(xvfb)
        env["DISPLAY"] = display
        bus, address = start_session_bus(env)
        processes.append(bus)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        # The accessibility bus and its registry are started on demand by the session bus; they
        # are up before the program starts, so that it finds them at once (it asks only then).
        os.environ.update(DISPLAY=display, DBUS_SESSION_BUS_ADDRESS=address,
                          XDG_RUNTIME_DIR=runtime)
        global pyatspi
        import pyatspi as atspi_module
        pyatspi = atspi_module
        pyatspi.Registry.getDesktop(0).childCount
        # Qt joins the accessibility bus when a reader is on, or always with this variable.
        log_path = os.path.join(work, "vexmora.log")
        log = open(log_path, "wb")
        processes.append(subprocess.Popen([copy], env=dict(env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1"),
                                          stdout=log, stderr=subprocess.STDOUT))

        def application():
            for app in pyatspi.Registry.getDesktop(0):
                if app is not None and app.name == "Vexmora":
                    return app
            return None

        check(wait_for(lambda: application() is not None, 30), "the program is on the bus")
        app = application()
        if app is None:
            with open(log_path, "rb") as f:
                print("program output:", f.read().decode("utf-8", "replace"), flush=True)
            return 1

        def setting(key):
            with open(settings, "rb") as f:
                text = f.read().decode("gbk")
            for line in text.splitlines():
                if line.startswith(key + "="):
                    return line[len(key) + 1:]
            return None

        for name, key in CHECK_BOXES:
            box = find(app, "check box", name)
            for value, checked in (("真", True), ("假", False)):
                do_action(box, "Toggle")
                check(wait_for(lambda: setting(key) == value),
                      f"toggling {name} writes {key}={value} (file has {setting(key)})")
                check(wait_for(lambda: box.getState().contains(pyatspi.STATE_CHECKED) == checked),
                      f"{name} shows {'ticked' if checked else 'unticked'}")

        for name, logged in (("获取地球图片", "正在更新地球图片"), ("检查更新", "检查更新失败")):
            before = log_text(app).count(logged)
            do_action(find(app, "push button", name), "Press")
            check(wait_for(lambda: log_text(app).count(logged) > before),
                  f"pressing {name} logs {logged}")

        # The keyboard alone: the window takes the focus, Tab walks to each list, the arrow keys
        # choose its items.
        subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "Vexmora 2.0",
                        "windowfocus", "--sync"], env=env, check=False, timeout=20)
        for key in LISTS:
            def focused_list():
                for node in walk(app):
                    if node.getState().contains(pyatspi.STATE_FOCUSED):
                        return node
                return None

            label = find(app, "label", key + "：")
            target = None
            for _ in range(30):
                node = focused_list()
                if node is not None and node.getRoleName() == "combo box" and any(
                        r.getRelationType() == pyatspi.RELATION_LABELLED_BY and
                        r.getTarget(0) == label for r in node.getRelationSet()):
                    target = node
                    break
                subprocess.run(["xdotool", "key", "Tab"], env=env, check=False)
                time.sleep(0.1)
            check(target is not None, f"Tab reaches the list {key}")
            if target is None:
                continue
            for keyname, value in (("Down", "1"), ("Up", "0")):
                subprocess.run(["xdotool", "key", keyname], env=env, check=False)
                check(wait_for(lambda: setting(key) == value),
                      f"{keyname} on {key} writes {key}={value} (file has {setting(key)})")
        return 1 if failures else 0
    finally:
        for process in reversed(processes):
            process.terminate()
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
