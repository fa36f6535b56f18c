/*
 * Holds the marker name and the second-copy message, and decides whether this copy may run.
 */
#include "shell/SingleInstanceGuard.h"

#include <utility>

namespace vexmora {

const Text& InstanceMarkerName() {
    static const Text name = "Vexmora";
    return name;
}

const Text& AlreadyRunningMessage() {
    static const Text message = "已运行本程序，请勿重复运行！";
    return message;
}

bool SingleInstanceGuard(platform::InstanceMarker& marker, platform::MessageBoxes& messages,
                         const Text& message, bool bringForward,
                         std::function<void()> onRaiseRequest) {
    // An empty callback becomes a no-op, so the marker always gets something callable.
    if (!onRaiseRequest) {
        onRaiseRequest = [] {};
    }
    if (marker.Claim(std::move(onRaiseRequest))) {
        return true;
    }
    messages.Show(message, "友情提醒:", platform::MessageButtons::Ok, platform::MessageIcon::Error);
    // The running copy's response to this request is its own raise callback.
    if (bringForward) {
        marker.RequestRaise();
    }
    return false;
}

} // namespace vexmora
