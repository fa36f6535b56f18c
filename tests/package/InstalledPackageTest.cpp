// The package as a user gets it: unpacked into a temporary root (as dpkg would into /), started
// by an ordinary user under Xvfb with a temporary home. Its own folder is not the user's to
// write, so everything lands in $XDG_DATA_HOME/vexmora/data/; a check box ticked there is kept
// across a restart, and a "[服务器]" section there points it at the simulator for a whole refresh.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "platform/CodePage.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/FileAndWait.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "tools/satsim/SatelliteSimulator.h"

namespace vexmora {
namespace {

using test::ReadFile;
using test::WaitFor;

namespace fs = std::filesystem;
using satsim::Endpoint;
using Clock = std::chrono::steady_clock;

// The unprivileged user the program runs as when the test runs as root (as CI does): root may
// write anywhere, so only an ordinary user sees an installed program's folder as read-only.
constexpr int kNobody = 65534;

int Shell(const std::string& command) {
    return std::system(command.c_str());
}

TEST(InstalledPackage, KeepsItsSettingsAndPicturesInTheUsersDataFolder) {
    const fs::path deb = VEXMORA_DEB;
    ASSERT_TRUE(fs::exists(deb)) << deb << " is missing: build it with scripts/package first";

    test::TempDir dir;
    const fs::path root = dir.path() / "root";
    ASSERT_EQ(Shell("dpkg-deb -x '" + deb.string() + "' '" + root.string() + "'"), 0);
    const fs::path program = root / "usr/bin/vexmora";
    ASSERT_TRUE(fs::exists(program));
    const fs::path home = dir.path() / "home";
    const fs::path runtime = dir.path() / "runtime";
    const fs::path data = home / ".local/share/vexmora/data";
    fs::create_directories(data);
    fs::create_directories(runtime);
    fs::permissions(dir.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(Shell("chown -R " + std::to_string(kNobody) + ":" + std::to_string(kNobody) +
                        " '" + home.string() + "' '" + runtime.string() + "'"),
                  0);
    } else {
        fs::permissions(root / "usr/bin", fs::perms::owner_write, fs::perm_options::remove);
    }

    satsim::SimulatorOptions options;
    options.fixedNow = 1565582400; // 2019-08-12 04:00 UTC
    satsim::SatelliteSimulator simulator(options);
    ASSERT_NO_THROW(simulator.Start());
    // A fast Himawari-8 refresh from the simulator, and the addresses the user would enter.
    std::ofstream(data / "vxmr.ini", std::ios::binary) << platform::Utf8ToGbkBytes(
        "[设置]\r\n图片来源=1\r\n图片画质=0\r\n\r\n[服务器]\r\nhimawari=" +
        simulator.Address(Endpoint::Himawari) +
        "/himawari8\r\nupdate-page=" + simulator.Address(Endpoint::Site) + "/update.html\r\n");
    if (asRoot) {
        Shell("chown " + std::to_string(kNobody) + " '" + (data / "vxmr.ini").string() + "'");
    }

    auto xvfb = test::Xvfb::Start(640, 480);
    ASSERT_TRUE(xvfb) << "Xvfb is needed";
    const std::vector<std::pair<std::string, std::string>> environment = {
        {"HOME", home.string()},
        {"XDG_DATA_HOME", (home / ".local/share").string()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_RUNTIME_DIR", runtime.string()},
        {"DISPLAY", xvfb->display()},
        {"QT_QPA_PLATFORM", "xcb"}};
    const fs::path log = dir.path() / "vexmora.log";
    auto start = [&] {
        const std::string user = std::to_string(kNobody);
        std::vector<std::string> command = {"/bin/sh", "-c", "exec \"$@\" >>\"$0\" 2>&1",
                                            log.string()};
        if (asRoot) {
            command.insert(command.end(),
                           {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"});
        }
        command.push_back(program.string());
        return test::BackgroundProcess::Start(command, environment);
    };
    // The panel's box "下次打开时后台运行" (选择框3), clicked on the screen. Without a window
    // manager the window's client area starts at (50, 50); the box sits in the group box
    // "设置" at (240, 8), itself at (90, 56) there, 16 pixels high.
    auto clickBackgroundBox = [&] {
        return Shell("DISPLAY=" + xvfb->display() + " xdotool mousemove 396 122 click 1") == 0;
    };
    const std::string ticked = platform::Utf8ToGbkBytes("后台运行=真");
    const std::string unticked = platform::Utf8ToGbkBytes("后台运行=假");
    const std::string windowUp = "DISPLAY=" + xvfb->display() +
                                 " xdotool search --onlyvisible --name 'Vexmora 2.0' >/dev/null";

    auto first = start();
    ASSERT_TRUE(first);
    // The refresh at start writes both pictures into the user's data folder.
    ASSERT_TRUE(WaitFor([&] { return fs::exists(data / "vxmr.png"); }, std::chrono::seconds(60)))
        << ReadFile(log);
    EXPECT_EQ(ReadFile(data / "vxmr_1.png"), simulator.HimawariThumbnail());
    ASSERT_TRUE(WaitFor([&] { return Shell(windowUp) == 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(clickBackgroundBox());
    EXPECT_TRUE(
        WaitFor([&] { return ReadFile(data / "vxmr.ini").find(ticked) != std::string::npos; },
                std::chrono::seconds(10)))
        << ReadFile(data / "vxmr.ini");
    first->Stop();
    EXPECT_FALSE(fs::exists(root / "usr/bin/data")) << "nothing is written beside the program";

    // Started again, the box is ticked from the file: one more click unticks it.
    auto second = start();
    ASSERT_TRUE(second);
    ASSERT_TRUE(WaitFor([&] { return Shell(windowUp) == 0; }, std::chrono::seconds(20)))
        << ReadFile(log);
    ASSERT_TRUE(clickBackgroundBox());
    EXPECT_TRUE(
        WaitFor([&] { return ReadFile(data / "vxmr.ini").find(unticked) != std::string::npos; },
                std::chrono::seconds(10)))
        << ReadFile(data / "vxmr.ini");
    second->Stop();
    // The section the user wrote is kept as it was.
    EXPECT_NE(ReadFile(data / "vxmr.ini").find(platform::Utf8ToGbkBytes("[服务器]")),
              std::string::npos);
}

} // namespace
} // namespace vexmora
