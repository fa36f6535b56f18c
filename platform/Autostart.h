#pragma once

#include "net/Text.h"

// Starting the program with the user's session. Written or removed only when the user switches
// the option; nothing reads it back at start.
namespace vexmora::platform {

// The full path of the running executable (GBK, '/' separators).
Text OwnExecutablePath();

// On: registers `executable` to start with the session; off: removes the registration.
// Failures are silent; true when the registration is as asked afterwards.
// Linux: the per-user XDG autostart entry $XDG_CONFIG_HOME/autostart/Vexmora.desktop
// (~/.config when XDG_CONFIG_HOME is unset or not absolute), written atomically.
bool SetAutostart(bool on, const Text& executable);

} // namespace vexmora::platform
