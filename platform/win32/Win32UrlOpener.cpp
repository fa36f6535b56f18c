/*
 * Converts the address from GBK to UTF-16 and passes it to ShellExecuteW's "open" verb, with no
 * parent window.
 */
#include "platform/win32/Win32UrlOpener.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/win32/WideText.h"

namespace vexmora::platform {

void Win32UrlOpener::Open(const Text& address) {
    const std::wstring wide = win32::GbkToWide(address);
    ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

} // namespace vexmora::platform
