#pragma once

#include <cstdint>
#include <optional>

#include "net/Text.h"
#include "platform/ImageCodec.h"

namespace vexmora::platform::win32 {

struct ClaimedSize {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The picture size the file's header claims, read without decoding anything: PNG's IHDR,
// JPEG's first frame header, GIF's logical screen and first image (the larger side of each),
// TIFF's first directory. GDI+ takes the whole pixel memory when it opens a file, so the
// limits must be checked on these numbers first. Nothing when the header cannot be read (a
// GIF whose first image claims more than 8 bits per pixel included).
std::optional<ClaimedSize> ReadClaimedSize(const Bytes& data, CodecFormat format);

} // namespace vexmora::platform::win32
