#pragma once

#include <string>
#include <string_view>

#include "net/Text.h"

// The program's texts are GBK; Windows names files, registry data and window texts in UTF-16.
// Converting here and calling the wide functions gives the same names on every Windows, not
// only where the system's ANSI code page happens to be 936.
namespace vexmora::platform::win32 {

// Code page 936 to UTF-16. A byte sequence that is not GBK becomes the system's replacement
// character.
std::wstring GbkToWide(std::string_view gbk);

// UTF-16 to code page 936; characters GBK lacks become "?".
Text WideToGbk(std::wstring_view wide);

// A GBK path with '/' or '\' separators as a UTF-16 Windows path with '\' separators.
std::wstring WindowsPath(std::string_view gbkPath);

} // namespace vexmora::platform::win32
