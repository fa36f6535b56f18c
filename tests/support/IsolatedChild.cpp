/*
 * Runs a test body in a forked child and reports whether it exited with a code or died by a
 * signal. It also gives that child helpers to take a private mount namespace and then mount a
 * size-limited tmpfs or a read-only bind over a folder. The mount helpers are meant for use inside
 * the child, after UsePrivateMounts succeeds.
 */
#include "tests/support/IsolatedChild.h"

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexmora::test {

ChildEnd RunInChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {};
    }
    // _exit skips atexit handlers and stdio flushing, so the child never runs the parent's
    // teardown or flushes its copied buffers.
    if (pid == 0) {
        ::_exit(body());
    }
    int status = 0;
    // Retried when a signal interrupts the wait; any other failure returns a default ChildEnd,
    // neither exited nor signalled.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return {};
        }
    }
    ChildEnd end;
    if (WIFEXITED(status)) {
        end.exited = true;
        end.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        end.signal = WTERMSIG(status);
    }
    return end;
}

bool UsePrivateMounts() {
    // Without MS_PRIVATE the new namespace would still pass its mounts to the parent's.
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

bool MountSmallDisk(const std::string& folder, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes);
    // The tmpfs size option is in bytes; writes beyond it fail for lack of space.
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

bool MountReadOnly(const std::string& folder) {
    // A bind mount cannot be made read-only in the same call, so the folder is first bound over
    // itself and that bind is then remounted with MS_RDONLY.
    return ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) ==
               0;
}

} // namespace vexmora::test
