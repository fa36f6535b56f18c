/*
 * Turns encoded picture bytes into a 32-bit top-down DIB section that fits inside the requested
 * box with its shape kept. It decodes the bytes, works out the shown size, creates the section,
 * then stretches the decoded pixels into it through a temporary memory DC. Each failure along the
 * way returns an empty bitmap.
 */
#include "platform/win32/window/PictureBitmap.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "imaging/BmpCodec.h"

namespace vexmora::platform::win32 {
namespace {

BITMAPINFO TopDownInfo(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the DIB top-down, so the first row in memory is the top one; the
    // decoded source is described the same way.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

} // namespace

UniqueBitmap MakePictureBitmap(const Bytes& picture, int width, int height) {
    if (picture.empty() || width <= 0 || height <= 0) {
        return {};
    }
    std::optional<DecodedImage> image = DecodeAnyImage(picture);
    if (!image || image->width <= 0 || image->height <= 0) {
        return {};
    }
    // Shrink to fit, in 64 bits: the sides may be up to the decoder's limit.
    std::int64_t shownWidth = image->width;
    std::int64_t shownHeight = image->height;
    if (shownWidth > width || shownHeight > height) {
        // Comparing cross products finds the limiting side: 800x400 into 200x200 gives 160000 >=
        // 80000, so width becomes 200 and height 400*200/800 = 100.
        if (shownWidth * height >= shownHeight * width) {
            shownHeight = std::max<std::int64_t>(1, shownHeight * width / shownWidth);
            shownWidth = width;
        } else {
            shownWidth = std::max<std::int64_t>(1, shownWidth * height / shownHeight);
            shownHeight = height;
        }
    }

    BITMAPINFO target = TopDownInfo(static_cast<int>(shownWidth), static_cast<int>(shownHeight));
    void* bits = nullptr;
    UniqueBitmap bitmap(CreateDIBSection(nullptr, &target, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap) {
        return {};
    }
    UniqueMemoryDc dc(CreateCompatibleDC(nullptr));
    if (!dc) {
        return {};
    }
    {
        SelectedObject selected(dc.Get(), bitmap.Get());
        BITMAPINFO source = TopDownInfo(image->width, image->height);
        // HALFTONE averages the pixels a shrink drops, so the disk keeps its detail.
        SetStretchBltMode(dc.Get(), HALFTONE);
        SetBrushOrgEx(dc.Get(), 0, 0, nullptr);
        StretchDIBits(dc.Get(), 0, 0, static_cast<int>(shownWidth), static_cast<int>(shownHeight),
                      0, 0, image->width, image->height, image->pixels.data(), &source,
                      DIB_RGB_COLORS, SRCCOPY);
    }
    // Finishes pending GDI drawing so the section's bits hold the picture before the caller uses
    // them.
    GdiFlush();
    return bitmap;
}

} // namespace vexmora::platform::win32
