// The system folders over the shell's folder numbers and the directory calls, asked for in
// UTF-16 and handed to the core as GBK paths with '/' separators.

#include "platform/SpecialFolder.h"

#include "platform/win32/WideText.h"

#include <windows.h>

#include <shlobj.h>

#include <string>

namespace vexmora::platform {
namespace {

// The shell's folder number of each kind that the shell answers; -1 for the others.
int ShellFolderOf(int kind) {
    switch (kind) {
    case kDesktopFolderDefault:
    case kDesktopFolder:
        return CSIDL_DESKTOPDIRECTORY;
    case kDocumentsFolder:
        return CSIDL_PERSONAL;
    case kFavoritesFolder:
        return CSIDL_FAVORITES;
    case kFontsFolder:
        return CSIDL_FONTS;
    case kStartMenuFolder:
        return CSIDL_STARTMENU;
    case kProgramsFolder:
        return CSIDL_PROGRAMS;
    case kStartupFolder:
        return CSIDL_STARTUP;
    case kApplicationDataFolder:
        return CSIDL_APPDATA;
    case kInternetCacheFolder:
        return CSIDL_INTERNET_CACHE;
    default:
        return -1;
    }
}

// The folder in UTF-16, or empty when it cannot be had.
std::wstring SystemFolder(int kind) {
    // Each call tells the length it needs when the buffer is too small.
    wchar_t buffer[MAX_PATH + 2] = {};
    DWORD length = 0;
    switch (kind) {
    case kWindowsFolder:
        length = ::GetWindowsDirectoryW(buffer, MAX_PATH + 1);
        break;
    case kSystemFolder:
        length = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
        break;
    case kTemporaryFolder:
        length = ::GetTempPathW(MAX_PATH + 1, buffer);
        break;
    default: {
        const int folder = ShellFolderOf(kind);
        if (folder < 0 || !::SHGetSpecialFolderPathW(nullptr, buffer, folder, FALSE)) {
            return {};
        }
        length = static_cast<DWORD>(::wcsnlen(buffer, MAX_PATH));
    }
    }
    if (length == 0 || length > MAX_PATH) {
        return {};
    }
    return std::wstring(buffer, length);
}

} // namespace

Text SpecialFolderPath(int kind) {
    const std::wstring folder = SystemFolder(kind);
    if (folder.empty()) {
        return {};
    }
    Text path = win32::WideToGbk(folder);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    path += '/';
    return path;
}

} // namespace vexmora::platform
