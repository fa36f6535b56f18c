/*
 * Turns starting with Windows on or off through the Run value under the machine's and the user's
 * registry roots. Turning it on prefers the machine-wide entry and falls back to the per-user one;
 * turning it off removes both. The Registry is passed in, and the public entry point uses the
 * system one.
 */
#include "platform/Autostart.h"

#include "platform/win32/ModulePath.h"
#include "platform/win32/RunKey.h"
#include "platform/win32/WideText.h"

namespace vexmora::platform {
namespace win32 {
namespace {

bool Holds(Registry& registry, HKEY root, const std::wstring& command) {
    return registry.ReadString(root, kRunKeyPath, kRunValueName) == command;
}

bool Write(Registry& registry, HKEY root, const std::wstring& command) {
    const auto key = registry.OpenForWriting(root, kRunKeyPath, true);
    return key && key->SetString(kRunValueName, command);
}

// True when the value is gone afterwards (also when it never was there).
bool Remove(Registry& registry, HKEY root) {
    if (const auto key = registry.OpenForWriting(root, kRunKeyPath, false)) {
        key->DeleteValue(kRunValueName);
    }
    return !registry.ReadString(root, kRunKeyPath, kRunValueName);
}

} // namespace

std::wstring RunCommand(const Text& executable) {
    const std::wstring path = WindowsPath(executable);
    // A path without spaces or tabs is stored bare; one with them is quoted so it is not split,
    // e.g. C:\Program Files\v.exe becomes "C:\Program Files\v.exe".
    if (path.find_first_of(L" \t") == std::wstring::npos) {
        return path;
    }
    return L"\"" + path + L"\"";
}

bool SetAutostart(bool on, const Text& executable, Registry& registry) {
    if (!on) {
        // Both roots are tried even when the first fails, so the user entry is cleared even when
        // the machine entry cannot be removed.
        const bool machineClear = Remove(registry, HKEY_LOCAL_MACHINE);
        const bool userClear = Remove(registry, HKEY_CURRENT_USER);
        return machineClear && userClear;
    }
    const std::wstring command = RunCommand(executable);
    // A machine entry that could not be written but already holds this exact command counts as
    // set; the user's copy is then removed so that only one entry remains.
    if (Write(registry, HKEY_LOCAL_MACHINE, command) ||
        Holds(registry, HKEY_LOCAL_MACHINE, command)) {
        Remove(registry, HKEY_CURRENT_USER);
        return true;
    }
    return Write(registry, HKEY_CURRENT_USER, command);
}

} // namespace win32

Text OwnExecutablePath() {
    std::wstring path = win32::ModuleFilePath();
    // Separators are turned before the conversion: in GBK a '\' byte may be the second half of
    // a character.
    for (wchar_t& c : path) {
        if (c == L'\\') {
            c = L'/';
        }
    }
    return win32::WideToGbk(path);
}

bool SetAutostart(bool on, const Text& executable) {
    return win32::SetAutostart(on, executable, win32::SystemRegistry());
}

} // namespace vexmora::platform
