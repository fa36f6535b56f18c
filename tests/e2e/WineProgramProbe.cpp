// A helper that the Windows end-to-end test runs in the program's Wine session: it reads what
// only the Windows calls tell, and acts on the program's windows as a user would. Output is
// UTF-8, one item a line; the exit code is 0 when the asked thing was found and done.
//   WineProgramProbe desktop        the values Wallpaper, WallpaperStyle and TileWallpaper of
//                                   HKCU\Control Panel\Desktop, then what SPI_GETDESKWALLPAPER
//                                   reports, as NAME=VALUE lines
//   WineProgramProbe resources EXE  the version strings FileVersion, ProductVersion and
//                                   ProductName of EXE, and Icon=yes when it holds the program
//                                   icon's resource
//   WineProgramProbe codepage       the system's ANSI code page (936 in a Chinese session)
//   WineProgramProbe close          posts WM_CLOSE to the window "Vexmora 2.0"
//   WineProgramProbe answer BOX     waits up to 30 s for the message box BOX ("second-copy" or
//                                   "close"), prints its text and presses OK ("second-copy")
//                                   or Yes ("close")
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/window/ResourceIds.h"

namespace {

std::string Utf8(const std::wstring& wide) {
    if (wide.empty()) {
        return {};
    }
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length,
                        nullptr, nullptr);
    return utf8;
}

void PrintLine(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::wstring DesktopValue(const wchar_t* name) {
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", name, RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return value;
}

int Desktop() {
    for (const wchar_t* name : {L"Wallpaper", L"WallpaperStyle", L"TileWallpaper"}) {
        PrintLine(Utf8(name) + "=" + Utf8(DesktopValue(name)));
    }
    wchar_t shown[MAX_PATH] = {};
    if (!SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, shown, 0)) {
        PrintLine("SPI_GETDESKWALLPAPER=<failed>");
        return 1;
    }
    PrintLine("SPI_GETDESKWALLPAPER=" + Utf8(shown));
    return 0;
}

// One string of the version resource's first language block.
std::wstring VersionString(const std::vector<char>& block, const wchar_t* name) {
    struct Translation {
        WORD language;
        WORD codePage;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &size) ||
        size < sizeof(Translation)) {
        return L"<no translation>";
    }
    wchar_t path[128];
    swprintf(path, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[0].language,
             translations[0].codePage, name);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), path, reinterpret_cast<void**>(&value), &size) || !value) {
        return L"<missing>";
    }
    return value;
}

int Resources(const std::wstring& exe) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(exe.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(exe.c_str(), 0, size, block.data())) {
        PrintLine("no version resource");
        return 1;
    }
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"ProductName"}) {
        PrintLine(Utf8(name) + "=" + Utf8(VersionString(block, name)));
    }
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    const bool icon = module && FindResourceW(module, MAKEINTRESOURCEW(VEXMORA_ICON_RESOURCE),
                                              RT_GROUP_ICON) != nullptr;
    if (module) {
        FreeLibrary(module);
    }
    PrintLine(std::string("Icon=") + (icon ? "yes" : "no"));
    return 0;
}

int Close() {
    HWND window = FindWindowW(nullptr, L"Vexmora 2.0");
    if (!window) {
        PrintLine("no window \"Vexmora 2.0\"");
        return 1;
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

struct BoxSearch {
    const wchar_t* title;
    HWND found;
};

BOOL CALLBACK TakeBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    wchar_t className[64] = {};
    wchar_t title[256] = {};
    GetClassNameW(window, className, 64);
    GetWindowTextW(window, title, 256);
    if (std::wstring(className) == L"#32770" && std::wstring(title) == search->title &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

int Answer(const std::wstring& box) {
    BoxSearch search{nullptr, nullptr};
    int button = IDOK;
    if (box == L"second-copy") {
        search.title = L"友情提醒:";
    } else if (box == L"close") {
        search.title = L"是否关闭本程序？";
        button = IDYES;
    } else {
        PrintLine("unknown box");
        return 2;
    }
    for (int waited = 0; waited < 30000 && !search.found; waited += 100) {
        EnumWindows(TakeBox, reinterpret_cast<LPARAM>(&search));
        if (!search.found) {
            Sleep(100);
        }
    }
    if (!search.found) {
        PrintLine("no message box");
        return 1;
    }
    // The text of a message box is its static control 0xFFFF.
    wchar_t text[512] = {};
    GetDlgItemTextW(search.found, 0xFFFF, text, 512);
    PrintLine(Utf8(text));
    PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(search.found, button)));
    return 0;
}

} // namespace

int wmain(int argc, wchar_t* argv[]) {
    // Lines end in LF alone, as the test reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"desktop") {
        return Desktop();
    }
    if (command == L"resources" && argc > 2) {
        return Resources(argv[2]);
    }
    if (command == L"codepage") {
        PrintLine(std::to_string(GetACP()));
        return 0;
    }
    if (command == L"close") {
        return Close();
    }
    if (command == L"answer" && argc > 2) {
        return Answer(argv[2]);
    }
    PrintLine("usage: WineProgramProbe desktop | resources EXE | codepage | close | answer "
              "second-copy|close");
    return 2;
}
