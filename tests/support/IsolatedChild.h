#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Faults a test cannot cause in its own process without harm (a full disk, a read-only folder,
// a file-size limit, a kill in the middle of a write) are caused in a forked child.
namespace vexmora::test {

// How a child ended.
struct ChildEnd {
    bool exited = false; // by _exit: `code` holds its status
    int code = -1;
    int signal = 0; // the signal that killed it, 0 when it exited
};

// The code a child's body returns when the system refuses the fault it needs (no mount
// namespace, no permission): the test is then skipped, not failed.
inline constexpr int kFaultUnavailable = 77;

// Runs `body` in a forked child, which ends with _exit(body()) and never returns into the
// test framework; waits for it.
ChildEnd RunInChild(const std::function<int()>& body);

// Inside a child only: a mount namespace of its own, so its mounts vanish with it and no other
// process sees them. False when the system refuses.
bool UsePrivateMounts();
// Inside a child with private mounts: a tmpfs of `bytes` over the folder.
bool MountSmallDisk(const std::string& folder, std::size_t bytes);
// Inside a child with private mounts: the folder read-only (root included) by a read-only bind
// mount over itself.
bool MountReadOnly(const std::string& folder);

} // namespace vexmora::test
