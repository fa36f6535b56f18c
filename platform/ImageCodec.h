#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "net/Text.h"

// Image codecs of the platform's libraries (PNG, JPEG, GIF, TIFF). Input is hostile: every
// decoder checks the size its header claims against the decoding limits before it takes any
// pixel memory, and a truncated or corrupt file is undecodable, never a crash.
namespace vexmora::platform {

// Pixels of a decoded image: rows from the top, 4 bytes per pixel in the order blue, green,
// red, alpha (255 = opaque), no padding.
struct DecodedImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes pixels;
    // Whether the source carried transparency; encoders that can keep it do.
    bool hasAlpha = false;
};

// Pictures larger than this are refused as undecodable.
inline constexpr std::int64_t kMaxImageSide = 16384;
inline constexpr std::int64_t kMaxImagePixels = 64LL * 1024 * 1024;

// True when a width x height picture may be decoded (both at least 1, within the limits) and
// neither side is longer than `maxSide`, a caller's own tighter bound.
inline bool WithinDecodeLimits(std::int64_t width, std::int64_t height,
                               std::int64_t maxSide = kMaxImageSide) {
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width <= maxSide && height <= maxSide && width * height <= kMaxImagePixels;
}

// A JPEG with more scans than this is refused: real encoders write about ten, and every scan
// is another pass over the whole picture's coefficients, so a file of thousands of tiny scans
// would cost minutes of CPU.
inline constexpr int kMaxJpegScans = 100;

// The decoder's working memory for one JPEG (besides the pixels it returns). A baseline file of
// any size needs a few rows of blocks; a progressive one needs all its coefficients at once (6
// bytes a pixel in full colour, 3 with halved chroma), so a progressive file beyond about
// 22 Mi pixels (4:4:4) is refused rather than buffered.
inline constexpr long kJpegDecodeMemoryBytes = 128L << 20;

enum class CodecFormat { Unknown, Png, Jpeg, Gif, Tiff };

// The format by the file's signature bytes, not by its name.
CodecFormat SniffCodecFormat(const Bytes& data);

// Decodes a PNG, JPEG (baseline and progressive), GIF (first frame) or TIFF (first page),
// recognised by content. Nothing for another format, a picture beyond the limits, or a damaged
// file.
std::optional<DecodedImage> DecodeImage(const Bytes& data);

// Bytes from the network: PNG or JPEG only, the formats the servers send (a BMP is read by our
// own reader), so a download never reaches the GIF or TIFF decoders. A picture whose header
// claims a side longer than `maxSide` is refused before any pixel memory is taken.
std::optional<DecodedImage> DecodeDownloadedImage(const Bytes& data, std::int64_t maxSide);

// Where a decoder writes a picture whose memory the caller already has: row y (from the top,
// laid out as DecodedImage's rows) starts at first + y * stride.
struct PixelRowsOut {
    std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
};
// Told the picture's size and whether it carries transparency once the header has passed the
// limits; a null `first` refuses the picture.
using PixelPlacer =
    std::function<PixelRowsOut(std::int32_t width, std::int32_t height, bool hasAlpha)>;

// DecodeDownloadedImage into the caller's rows, sparing a copy of the picture. False for every
// download DecodeDownloadedImage refuses; a damaged file may leave the rows partly written.
bool DecodeDownloadedImageInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place);

// `maxSide` is checked on the file's header before any pixel memory is taken.
std::optional<DecodedImage> DecodePng(const Bytes& data, std::int64_t maxSide = kMaxImageSide);
std::optional<DecodedImage> DecodeJpeg(const Bytes& data, std::int64_t maxSide = kMaxImageSide);
bool DecodePngInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place);
bool DecodeJpegInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place);
// What DecodePng and DecodeJpeg make of the Into decoders: a placer into a new DecodedImage.
std::optional<DecodedImage>
DecodeToImage(const std::function<bool(const PixelPlacer& place)>& decode);
std::optional<DecodedImage> DecodeGif(const Bytes& data);
std::optional<DecodedImage> DecodeTiff(const Bytes& data);

// The top square (width x width) of a JPEG, decoded with the codec's DCT scaling at the smallest
// scale M/8 (M 1..8) whose width is at least `minSide`, or at full size when none is; the whole
// picture when it is wider than high. For pictures whose full size is beyond the pixel limit: the
// file's sides must be within kMaxImageSide and the result within the limits, and the decoder's
// working memory is capped (a progressive file of that size is refused rather than buffered).
// Rows below the square are not decoded. Nothing for a damaged file, as DecodeJpeg.
std::optional<DecodedImage> DecodeJpegTopSquare(const Bytes& data, int minSide);

// Encoders; nothing when the image is empty or inconsistent. JPEG drops alpha (the colour
// channels are written as stored), GIF keeps fully transparent pixels transparent.
std::optional<Bytes> EncodePng(const DecodedImage& image);
std::optional<Bytes> EncodeJpeg(const DecodedImage& image, int quality = 75);
std::optional<Bytes> EncodeGif(const DecodedImage& image);
std::optional<Bytes> EncodeTiff(const DecodedImage& image);

} // namespace vexmora::platform
