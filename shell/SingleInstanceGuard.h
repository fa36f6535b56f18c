#pragma once

#include <functional>

#include "net/Text.h"
#include "platform/InstanceMarker.h"
#include "platform/MessageBox.h"

// One copy of the program per user session: the first step of start-up.
namespace vexmora {

// The name of the mark a running copy holds, and what a second copy tells the user (GBK).
// Functions, not constants in the header: a header literal would take the includer's charset.
const Text& InstanceMarkerName();
const Text& AlreadyRunningMessage();

// Claims the marker. True when this copy is the only one: it now holds the marker, and
// `onRaiseRequest` runs on the user-interface thread whenever a later copy asks for the window.
// Otherwise shows `message` under the title "友情提醒:" with the error icon and one OK button,
// then, with `bringForward`, asks the running copy to bring its window forward, and returns
// false: the caller ends this copy with exit code 0.
bool SingleInstanceGuard(platform::InstanceMarker& marker, platform::MessageBoxes& messages,
                         const Text& message, bool bringForward,
                         std::function<void()> onRaiseRequest = {});

} // namespace vexmora
