/*
 * Converts between GBK (code page 936) and UTF-16 in two calls each: the first has no output
 * buffer and learns the length, and the second fills a string of exactly that size. WindowsPath
 * converts first and then turns each '/' into '\'.
 */
#include "platform/win32/WideText.h"

#include <windows.h>

#include <climits>

namespace vexmora::platform::win32 {
namespace {

constexpr UINT kGbk = 936;

} // namespace

std::wstring GbkToWide(std::string_view gbk) {
    // Empty input, and input too long for the int the API takes, both give an empty result, as
    // does a failed conversion.
    if (gbk.empty() || gbk.size() > INT_MAX) {
        return {};
    }
    const int input = static_cast<int>(gbk.size());
    const int length = MultiByteToWideChar(kGbk, 0, gbk.data(), input, nullptr, 0);
    if (length <= 0) {
        return {};
    }
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(kGbk, 0, gbk.data(), input, wide.data(), length);
    return wide;
}

Text WideToGbk(std::wstring_view wide) {
    if (wide.empty() || wide.size() > INT_MAX) {
        return {};
    }
    const int input = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(kGbk, 0, wide.data(), input, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    Text gbk(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(kGbk, 0, wide.data(), input, gbk.data(), length, nullptr, nullptr);
    return gbk;
}

std::wstring WindowsPath(std::string_view gbkPath) {
    std::wstring path = GbkToWide(gbkPath);
    for (wchar_t& c : path) {
        if (c == L'/') {
            c = L'\\';
        }
    }
    return path;
}

} // namespace vexmora::platform::win32
