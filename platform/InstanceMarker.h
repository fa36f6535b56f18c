#pragma once

#include <functional>

// The mark a running copy of the program leaves, so that a second copy in the same user
// session can find it and reach it.
namespace vexmora::platform {

class InstanceMarker {
public:
    virtual ~InstanceMarker() = default;

    // Takes the mark in one atomic step: true when no other live copy holds it (this copy now
    // does, until it ends or the marker is destroyed; a mark left by a copy that was killed
    // does not count). Then `onRaiseRequest` runs on the user-interface thread each time a
    // later copy calls RequestRaise.
    virtual bool Claim(std::function<void()> onRaiseRequest) = 0;

    // From a copy whose Claim failed: asks the copy holding the mark to bring its window
    // forward. Returns without waiting for the window.
    virtual void RequestRaise() = 0;
};

} // namespace vexmora::platform
