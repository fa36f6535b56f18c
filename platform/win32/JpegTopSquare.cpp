// The top square of a JPEG at a reduced scale. GDI+ has no scaled JPEG decoding, so the
// picture is decoded whole (within the decoding limits) and reduced here by averaging each
// output pixel's area; the sizes are those a DCT-scaling decoder gives.
#include <algorithm>
#include <new>

#include "platform/ImageCodec.h"

namespace vexmora::platform {
namespace {

// ceil(side * scale / 8), as the DCT scaling gives.
std::int64_t ScaledSide(std::int64_t side, int scale) {
    return (side * scale + 7) / 8;
}

} // namespace

std::optional<DecodedImage> DecodeJpegTopSquare(const Bytes& data, int minSide) {
    const std::optional<DecodedImage> full = DecodeJpeg(data);
    if (!full) {
        return std::nullopt;
    }
    int scale = 1;
    while (scale < 8 && ScaledSide(full->width, scale) < std::max(minSide, 1)) {
        ++scale;
    }
    const std::int64_t width = ScaledSide(full->width, scale);
    const std::int64_t rows = std::min(width, ScaledSide(full->height, scale));
    DecodedImage square;
    square.width = static_cast<std::int32_t>(width);
    square.height = static_cast<std::int32_t>(rows);
    try {
        square.pixels.resize(static_cast<std::size_t>(width * rows * 4));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    const std::int64_t scaledHeight = ScaledSide(full->height, scale);
    for (std::int64_t y = 0; y < rows; ++y) {
        const std::int64_t top = y * full->height / scaledHeight;
        const std::int64_t bottom = std::min<std::int64_t>(
            full->height, std::max(top + 1, (y + 1) * full->height / scaledHeight));
        for (std::int64_t x = 0; x < width; ++x) {
            const std::int64_t left = x * full->width / width;
            const std::int64_t right = std::max(left + 1, (x + 1) * full->width / width);
            std::uint32_t sum[4] = {};
            for (std::int64_t sy = top; sy < bottom; ++sy) {
                const std::uint8_t* row =
                    full->pixels.data() + static_cast<std::size_t>(sy * full->width * 4);
                for (std::int64_t sx = left; sx < right; ++sx) {
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += row[sx * 4 + c];
                    }
                }
            }
            const std::uint32_t count = static_cast<std::uint32_t>((bottom - top) * (right - left));
            std::uint8_t* out =
                square.pixels.data() + static_cast<std::size_t>((y * width + x) * 4);
            for (int c = 0; c < 4; ++c) {
                out[c] = static_cast<std::uint8_t>((sum[c] + count / 2) / count);
            }
        }
    }
    return square;
}

} // namespace vexmora::platform
