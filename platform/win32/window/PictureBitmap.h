#pragma once

#include <windows.h>

#include "net/Text.h"
#include "platform/win32/window/GdiHandles.h"

namespace vexmora::platform::win32 {

// A picture as the picture box shows it: decoded (BMP, PNG, JPEG, GIF or TIFF), made smaller
// to fit `width` x `height` with its shape kept (a smaller picture keeps its size), as a 32-bit
// top-down DIB section. Empty for no picture or one that cannot be decoded.
UniqueBitmap MakePictureBitmap(const Bytes& picture, int width, int height);

} // namespace vexmora::platform::win32
