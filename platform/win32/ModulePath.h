#pragma once

#include <string>

namespace vexmora::platform::win32 {

// The full path of the running executable as Windows names it (UTF-16, '\' separators); empty
// when it cannot be had.
std::wstring ModuleFilePath();

} // namespace vexmora::platform::win32
