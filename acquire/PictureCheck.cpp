#include "acquire/PictureCheck.h"

#include "imaging/BmpCodec.h"

namespace vexmora {
namespace {

bool HasImageSignature(const Bytes& image) {
    return platform::SniffCodecFormat(image) != platform::CodecFormat::Unknown ||
           LooksLikeBmp(image);
}

std::int64_t Little(const Bytes& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | data[at + static_cast<std::size_t>(i)];
    }
    return value;
}

// Whether the sides a BMP file's header claims are within the bound: its info header's (a
// negative height is a top-down picture) or the old core header's. False for a header cut short.
bool BmpHeaderWithin(const Bytes& bmp, std::int64_t maxSide) {
    if (bmp.size() < 26) {
        return false;
    }
    const std::int64_t headerSize = Little(bmp, 14, 4);
    std::int64_t width = 0;
    std::int64_t height = 0;
    if (headerSize == 12) {
        width = Little(bmp, 18, 2);
        height = static_cast<std::int16_t>(Little(bmp, 20, 2));
    } else if (headerSize >= 40) {
        width = static_cast<std::int32_t>(Little(bmp, 18, 4));
        height = static_cast<std::int32_t>(Little(bmp, 22, 4));
    } else {
        return false;
    }
    return platform::WithinDecodeLimits(width, height < 0 ? -height : height, maxSide);
}

} // namespace

std::optional<platform::DecodedImage> DecodeDownloadedPicture(const Bytes& image,
                                                              std::int64_t maxSide) {
    std::optional<platform::DecodedImage> decoded;
    if (LooksLikeBmp(image)) {
        if (BmpHeaderWithin(image, maxSide)) {
            decoded = DecodeBmp(image);
        }
    } else {
        decoded = platform::DecodeDownloadedImage(image, maxSide);
    }
    if (!decoded || decoded->width < 1 || decoded->height < 1) {
        return std::nullopt;
    }
    return decoded;
}

bool IsDecodableImage(const Bytes& image, std::int64_t maxSide) {
    return DecodeDownloadedPicture(image, maxSide).has_value();
}

std::optional<Bytes> DecodeToBmp(const Bytes& image, std::int64_t maxSide) {
    std::optional<platform::DecodedImage> decoded = DecodeDownloadedPicture(image, maxSide);
    if (!decoded) {
        return std::nullopt;
    }
    return EncodeBmp(*decoded);
}

bool KeepThumbnail(Bytes& answer) {
    if (IsDecodableImage(answer, kMaxThumbnailSide)) {
        return true;
    }
    if (HasImageSignature(answer)) {
        Bytes().swap(answer);
    }
    return false;
}

} // namespace vexmora
