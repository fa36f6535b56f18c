// One codec's decoding through the imaging entry points the program calls on downloaded bytes:
// ImageWidth, ImageHeight and ConvertImage. Built once per format (FUZZ_FORMAT_PNG, ...); an
// input of another format is skipped so that each target spends its time on its codec.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "imaging/BmpCodec.h"
#include "imaging/ConvertImage.h"
#include "platform/ImageCodec.h"

using namespace vexmora;

namespace {

bool IsTargetFormat(const Bytes& image) {
#if defined(FUZZ_FORMAT_BMP)
    return LooksLikeBmp(image);
#else
    const platform::CodecFormat format = platform::SniffCodecFormat(image);
#if defined(FUZZ_FORMAT_PNG)
    return format == platform::CodecFormat::Png;
#elif defined(FUZZ_FORMAT_JPEG)
    return format == platform::CodecFormat::Jpeg;
#elif defined(FUZZ_FORMAT_GIF)
    return format == platform::CodecFormat::Gif;
#elif defined(FUZZ_FORMAT_TIFF)
    return format == platform::CodecFormat::Tiff;
#else
#error "build with one FUZZ_FORMAT_* definition"
#endif
#endif
}

// ImageWidth measures a named file instead when the bytes up to the first zero name one; the
// fuzzer must not make it read the machine's files.
bool NamesAFile(const Bytes& image) {
    const auto zero = std::find(image.begin(), image.end(), std::uint8_t{0});
    if (zero == image.begin() || zero - image.begin() > 4096) {
        return false;
    }
    const std::string path(image.begin(), zero);
    return access(path.c_str(), F_OK) == 0;
}

// Encoding is slow for large pictures; the encoders are not what this target looks at.
constexpr std::int64_t kMaxEncodedPixels = 256 * 256;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes image(data, data + size);
    if (!IsTargetFormat(image) || NamesAFile(image)) {
        return 0;
    }
    const std::int32_t width = ImageWidth(image);
    const std::int32_t height = ImageHeight(image);
    FUZZ_CHECK((width == 0) == (height == 0));
    FUZZ_CHECK(width == 0 || platform::WithinDecodeLimits(width, height));

    // A picture that measures is one that converts, and the BMP it becomes has its size.
    Bytes bmp;
    const bool converted = ConvertImage(image, ImageFormat::Bmp, {}, &bmp);
    FUZZ_CHECK(converted == (width > 0));
    if (converted) {
        const auto decoded = DecodeBmp(bmp);
        FUZZ_CHECK(decoded && decoded->width == width && decoded->height == height);
    }
    if (converted && static_cast<std::int64_t>(width) * height <= kMaxEncodedPixels) {
        const auto format = static_cast<ImageFormat>(2 + size % 4); // JPEG, GIF, TIFF, PNG
        Bytes other;
        FUZZ_CHECK(ConvertImage(image, format, {}, &other, size % 2 == 0));
        FUZZ_CHECK(ImageWidth(other) == width && ImageHeight(other) == height);
    }
#if defined(FUZZ_FORMAT_JPEG)
    // The FengYun-4B pictures are decoded scaled down and cut to their top square.
    for (const int minSide : {1, 1024}) {
        if (const auto square = platform::DecodeJpegTopSquare(image, minSide)) {
            FUZZ_CHECK(platform::WithinDecodeLimits(square->width, square->height));
            FUZZ_CHECK(square->pixels.size() ==
                       static_cast<std::size_t>(square->width) * square->height * 4);
        }
    }
#endif
    return 0;
}
