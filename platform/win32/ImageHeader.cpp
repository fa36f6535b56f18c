/*
 * Reads the width and height that a PNG, JPEG, GIF or TIFF file claims in its headers, without
 * decoding any pixels, so oversized images can be refused before a full decoder sees them.
 * ReadClaimedSize picks the parser by format, and each parser reads only through Reader. Any field
 * that lies past the end of the data empties the whole result instead of giving a partial one.
 * Byte order is fixed per format: big-endian for PNG and JPEG, little-endian for GIF, and taken
 * from the first byte for TIFF.
 */
#include "platform/win32/ImageHeader.h"

#include <algorithm>

namespace vexmora::platform::win32 {
namespace {

// Reads that stay inside the data: every one returns nothing past its end.
class Reader {
public:
    explicit Reader(const Bytes& data, bool bigEndian = false)
        : data_(data), bigEndian_(bigEndian) {}

    // at is checked first, so size - at cannot underflow and at + count is never computed, which
    // also rules out wraparound.
    bool Has(std::size_t at, std::size_t count) const {
        return at <= data_.size() && count <= data_.size() - at;
    }
    std::optional<std::uint32_t> U8(std::size_t at) const {
        return Has(at, 1) ? std::optional<std::uint32_t>(data_[at]) : std::nullopt;
    }
    std::optional<std::uint32_t> U16(std::size_t at) const {
        if (!Has(at, 2)) {
            return std::nullopt;
        }
        const std::uint32_t a = data_[at];
        const std::uint32_t b = data_[at + 1];
        return bigEndian_ ? a << 8 | b : b << 8 | a;
    }
    std::optional<std::uint32_t> U32(std::size_t at) const {
        const auto first = U16(at);
        const auto second = U16(at + 2);
        if (!first || !second) {
            return std::nullopt;
        }
        // Built from two 16-bit reads: little-endian bytes 01 02 03 04 give 0x0201 and 0x0403,
        // hence 0x04030201.
        return bigEndian_ ? *first << 16 | *second : *second << 16 | *first;
    }

private:
    const Bytes& data_;
    bool bigEndian_;
};

std::optional<ClaimedSize> PngSize(const Bytes& data) {
    const Reader be(data, true);
    // Signature, then the IHDR chunk: length 13, type, width, height.
    const auto width = be.U32(16);
    const auto height = be.U32(20);
    // Width and height count only when the chunk type at offset 12 is IHDR.
    if (!width || !height || be.U32(12) != 0x49484452u) {
        return std::nullopt;
    }
    return ClaimedSize{*width, *height};
}

bool IsFrameHeader(std::uint32_t marker) {
    // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<ClaimedSize> JpegSize(const Bytes& data) {
    const Reader be(data, true);
    std::size_t at = 2; // after SOI
    while (be.Has(at, 4)) {
        // Every segment must start with 0xFF; anything else ends the search with no size.
        if (data[at] != 0xFF) {
            return std::nullopt;
        }
        const std::uint32_t marker = data[at + 1];
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2; // markers without a length
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) {
            return std::nullopt; // image data before any frame header
        }
        // The length counts its own two bytes, so anything below 2 is malformed.
        const auto length = be.U16(at + 2);
        if (!length || *length < 2) {
            return std::nullopt;
        }
        if (IsFrameHeader(marker)) {
            // In a frame header the one-byte precision follows the length, then height, then
            // width.
            const auto height = be.U16(at + 5);
            const auto width = be.U16(at + 7);
            if (!height || !width) {
                return std::nullopt;
            }
            return ClaimedSize{*width, *height};
        }
        // Moves past the two marker bytes and the length: a length of 16 at offset 2 moves to
        // offset 20.
        at += 2 + *length;
    }
    return std::nullopt;
}

std::optional<ClaimedSize> GifSize(const Bytes& data) {
    const Reader le(data);
    const auto screenWidth = le.U16(6);
    const auto screenHeight = le.U16(8);
    const auto flags = le.U8(10);
    if (!screenWidth || !screenHeight || !flags) {
        return std::nullopt;
    }
    std::size_t at = 13;
    if (*flags & 0x80) {
        // Skips the global colour table: a size field of 2 gives 2 << 2 = 8 entries, 24 bytes.
        at += 3 * (std::size_t{2} << (*flags & 7));
    }
    // Extensions come before the first image: skip each with its sub-blocks.
    for (;;) {
        const auto introducer = le.U8(at);
        if (introducer == 0x2C) {
            const auto left = le.U16(at + 1);
            const auto top = le.U16(at + 3);
            const auto width = le.U16(at + 5);
            const auto height = le.U16(at + 7);
            const auto imageFlags = le.U8(at + 9);
            if (!left || !top || !width || !height || !imageFlags) {
                return std::nullopt;
            }
            // The LZW minimum code size after the local colour table: at most 8 bits per
            // pixel. Some decoders read on with a larger one and give garbage.
            std::size_t data = at + 10;
            if (*imageFlags & 0x80) {
                data += 3 * (std::size_t{2} << (*imageFlags & 7));
            }
            const auto codeSize = le.U8(data);
            if (!codeSize || *codeSize > 8) {
                return std::nullopt;
            }
            // The claim covers the first frame even where it reaches past the logical screen: a
            // screen 100 wide with a frame at left 90 and width 20 gives 110.
            return ClaimedSize{std::max<std::int64_t>(*screenWidth, *left + *width),
                               std::max<std::int64_t>(*screenHeight, *top + *height)};
        }
        if (introducer != 0x21) {
            return std::nullopt;
        }
        at += 2;
        for (;;) {
            const auto block = le.U8(at);
            if (!block) {
                return std::nullopt;
            }
            // A zero-length sub-block ends the extension, and at has already moved past it.
            at += 1 + *block;
            if (*block == 0) {
                break;
            }
        }
    }
}

std::optional<ClaimedSize> TiffSize(const Bytes& data) {
    if (data.size() < 8) {
        return std::nullopt;
    }
    // A first byte of 'M' selects big-endian order; anything else is read little-endian.
    const Reader tiff(data, data[0] == 'M');
    const auto directory = tiff.U32(4);
    if (!directory) {
        return std::nullopt;
    }
    const auto entries = tiff.U16(*directory);
    if (!entries) {
        return std::nullopt;
    }
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    // Entries are 12 bytes each and follow the 2-byte count; tags 256 and 257 are the TIFF image
    // width and length.
    for (std::uint32_t i = 0; i < *entries; ++i) {
        const std::size_t entry = *directory + 2 + std::size_t{12} * i;
        const auto tag = tiff.U16(entry);
        const auto type = tiff.U16(entry + 2);
        if (!tag || !type) {
            return std::nullopt;
        }
        if (*tag != 256 && *tag != 257) {
            continue;
        }
        // SHORT or LONG, held in the entry itself.
        const auto value = *type == 3   ? tiff.U16(entry + 8)
                           : *type == 4 ? tiff.U32(entry + 8)
                                        : std::nullopt;
        (*tag == 256 ? width : height) = value;
    }
    if (!width || !height) {
        return std::nullopt;
    }
    return ClaimedSize{*width, *height};
}

} // namespace

std::optional<ClaimedSize> ReadClaimedSize(const Bytes& data, CodecFormat format) {
    switch (format) {
    case CodecFormat::Png:
        return PngSize(data);
    case CodecFormat::Jpeg:
        return JpegSize(data);
    case CodecFormat::Gif:
        return GifSize(data);
    case CodecFormat::Tiff:
        return TiffSize(data);
    case CodecFormat::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace vexmora::platform::win32
