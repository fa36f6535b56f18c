#include "acquire/PictureCheck.h"

#include <algorithm>

#include "imaging/BmpCodec.h"

namespace vexmora {
namespace {

bool HasImageSignature(const Bytes& image) {
    return platform::SniffCodecFormat(image) != platform::CodecFormat::Unknown ||
           LooksLikeBmp(image);
}

std::int64_t Big(const Bytes& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | data[at + static_cast<std::size_t>(i)];
    }
    return value;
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

// A PNG's sides are in its first chunk, which must be IHDR.
bool PngHeaderWithin(const Bytes& png, std::int64_t maxSide) {
    static constexpr char kIhdr[] = "IHDR";
    if (png.size() < 24 || !std::equal(kIhdr, kIhdr + 4, png.begin() + 12)) {
        return false;
    }
    return platform::WithinDecodeLimits(Big(png, 16, 4), Big(png, 20, 4), maxSide);
}

// A JPEG's sides are in its frame header (a SOF segment), found by walking the segments before
// the first scan as leniently as the decoder does: bytes between segments are skipped, and a
// segment length below 2 counts as 2.
bool JpegHeaderWithin(const Bytes& jpeg, std::int64_t maxSide) {
    std::size_t at = 2; // after SOI
    while (at + 1 < jpeg.size()) {
        const std::uint8_t marker = jpeg[at + 1];
        if (jpeg[at] != 0xFF || marker == 0xFF || marker == 0x00) {
            ++at; // not a marker yet, a fill byte, or a stuffed zero
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {
            at += 2; // markers without a segment
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) {
            return false; // a scan or the end before any frame
        }
        if (at + 4 > jpeg.size()) {
            return false;
        }
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            return at + 9 <= jpeg.size() &&
                   platform::WithinDecodeLimits(Big(jpeg, at + 7, 2), Big(jpeg, at + 5, 2),
                                                maxSide);
        }
        at += 2 + std::max<std::size_t>(2, static_cast<std::size_t>(Big(jpeg, at + 2, 2)));
    }
    return false;
}

} // namespace

bool PictureHeaderWithin(const Bytes& image, std::int64_t maxSide) {
    if (LooksLikeBmp(image)) {
        return BmpHeaderWithin(image, maxSide);
    }
    switch (platform::SniffCodecFormat(image)) {
    case platform::CodecFormat::Png:
        return PngHeaderWithin(image, maxSide);
    case platform::CodecFormat::Jpeg:
        return JpegHeaderWithin(image, maxSide);
    default:
        return false;
    }
}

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
