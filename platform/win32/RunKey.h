#pragma once

#include <string>

#include "net/Text.h"
#include "platform/win32/Registry.h"

// Starting with Windows through a Run key: the value "Vexmora" under the machine-wide key, or
// under the user's own key when the machine-wide one cannot be written (no administrator
// rights, the usual case).
namespace vexmora::platform::win32 {

inline constexpr const wchar_t kRunKeyPath[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const wchar_t kRunValueName[] = L"Vexmora";

// The command the Run key holds for the executable (a GBK path, '/' or '\' separators): the
// Windows path, in double quotes when it holds a space or a tab, since Windows would otherwise
// try "C:\Program.exe" before "C:\Program Files\...".
std::wstring RunCommand(const Text& executable);

// SetAutostart of platform/Autostart.h over the given registry.
// On: writes the machine-wide value, creating the key when missing; when that cannot be
// written, the per-user value instead, unless the machine-wide value already holds this very
// command (Windows would then start the program twice). When the machine-wide value is in
// place the per-user one is removed for the same reason.
// Off: removes the value from both keys.
// True when the registration is as asked afterwards.
bool SetAutostart(bool on, const Text& executable, Registry& registry);

} // namespace vexmora::platform::win32
