#include "platform/UserData.h"

#include <shlobj.h>
#include <windows.h>

#include <string>

#include "platform/win32/WideText.h"

namespace vexmora::platform {

Text UserDataHome() {
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return {};
    }
    Text home = win32::WideToGbk(folder);
    for (char& c : home) {
        if (c == '\\') {
            c = '/';
        }
    }
    return home;
}

bool IsWritableFolder(const Text& folder) {
    // Access rights, UAC and read-only media all come down to whether a file can be made, so
    // make one and take it away again.
    std::wstring probe = win32::WindowsPath(folder);
    if (!probe.empty() && probe.back() != L'\\') {
        probe += L'\\';
    }
    probe += L".vexmora-write-probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_FILE_EXISTS;
    }
    CloseHandle(file);
    return true;
}

} // namespace vexmora::platform
