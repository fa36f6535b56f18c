// Chooses the decoder by the file's signature, the same on every system; each system supplies
// the decoders themselves.
#include <cstring>
#include <new>

#include "platform/ImageCodec.h"

namespace vexmora::platform {

// Each signature is compared only when data holds at least its length, so a shorter or empty
// buffer is Unknown.
CodecFormat SniffCodecFormat(const Bytes& data) {
    auto startsWith = [&](const char* signature, std::size_t length) {
        return data.size() >= length && std::memcmp(data.data(), signature, length) == 0;
    };
    if (startsWith("\x89PNG\r\n\x1a\n", 8)) {
        return CodecFormat::Png;
    }
    if (startsWith("\xFF\xD8\xFF", 3)) {
        return CodecFormat::Jpeg;
    }
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6)) {
        return CodecFormat::Gif;
    }
    // Both TIFF byte orders, "II" and "MM"; each literal carries a zero byte, which the explicit
    // length of 4 includes.
    if (startsWith("II*\0", 4) || startsWith("MM\0*", 4)) {
        return CodecFormat::Tiff;
    }
    return CodecFormat::Unknown;
}

std::optional<DecodedImage> DecodeImage(const Bytes& data) {
    switch (SniffCodecFormat(data)) {
    case CodecFormat::Png:
        return DecodePng(data);
    case CodecFormat::Jpeg:
        return DecodeJpeg(data);
    case CodecFormat::Gif:
        return DecodeGif(data);
    case CodecFormat::Tiff:
        return DecodeTiff(data);
    case CodecFormat::Unknown:
        break;
    }
    return std::nullopt;
}

std::optional<DecodedImage> DecodeDownloadedImage(const Bytes& data, std::int64_t maxSide) {
    switch (SniffCodecFormat(data)) {
    case CodecFormat::Png:
        return DecodePng(data, maxSide);
    case CodecFormat::Jpeg:
        return DecodeJpeg(data, maxSide);
    case CodecFormat::Gif:
    // GIF and TIFF are recognised but refused here, just as an unknown format is.
    case CodecFormat::Tiff:
    case CodecFormat::Unknown:
        break;
    }
    return std::nullopt;
}

bool DecodeDownloadedImageInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place) {
    switch (SniffCodecFormat(data)) {
    case CodecFormat::Png:
        return DecodePngInto(data, maxSide, place);
    case CodecFormat::Jpeg:
        return DecodeJpegInto(data, maxSide, place);
    case CodecFormat::Gif:
    case CodecFormat::Tiff:
    case CodecFormat::Unknown:
        break;
    }
    return false;
}

std::optional<DecodedImage>
DecodeToImage(const std::function<bool(const PixelPlacer& place)>& decode) {
    DecodedImage image;
    // Called by the decoder with the picture's size: 3 x 2 takes 24 bytes with a stride of 12.
    const auto place = [&image](std::int32_t width, std::int32_t height, bool hasAlpha) {
        try {
            // The product is formed in size_t, so two int32 sides cannot overflow int.
            image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
        } catch (const std::bad_alloc&) {
            // A failed allocation answers with a null first, which refuses the picture; width,
            // height and alpha stay unset.
            return PixelRowsOut{};
        }
        image.width = width;
        image.height = height;
        image.hasAlpha = hasAlpha;
        return PixelRowsOut{image.pixels.data(), std::ptrdiff_t{width} * 4};
    };
    // The image is returned only when the decoder reports success, even if pixels were written.
    if (!decode(place)) {
        return std::nullopt;
    }
    return image;
}

} // namespace vexmora::platform
