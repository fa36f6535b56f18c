// PNG, JPEG, GIF and TIFF through the GDI+ flat API. BMP is not here: the program's own BMP
// codec is the one BMP path on every system.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/ImageCodec.h"
#include "platform/win32/GdiplusObjects.h"
#include "platform/win32/ImageHeader.h"

namespace vexmora::platform {
namespace {

using namespace Gdiplus::DllExports;
using win32::ComStream;
using win32::GdiplusBitmap;
using win32::GdiplusSession;
using win32::GlobalBlock;

// The class ids of GDI+'s built-in encoders. They are fixed: the installed encoders are not
// enumerated.
constexpr const wchar_t* kJpegEncoder = L"{557CF401-1A04-11D3-9A73-0000F81EF32E}";
constexpr const wchar_t* kGifEncoder = L"{557CF402-1A04-11D3-9A73-0000F81EF32E}";
constexpr const wchar_t* kTiffEncoder = L"{557CF405-1A04-11D3-9A73-0000F81EF32E}";
constexpr const wchar_t* kPngEncoder = L"{557CF406-1A04-11D3-9A73-0000F81EF32E}";
constexpr const wchar_t* kQualityParameter = L"{1D5BE4B5-FA4A-452D-9CDD-5DB35105E7EB}";

// Checks that the size passes WithinDecodeLimits and that the buffer holds exactly four bytes per
// pixel, so the rows can be handed to GDI+ without reading past them; a 3 x 2 image needs 24
// bytes.
bool Consistent(const DecodedImage& image) {
    return WithinDecodeLimits(image.width, image.height) &&
           image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

// Whether an indexed bitmap's palette holds a colour that is not opaque.
bool PaletteHasAlpha(Gdiplus::GpImage* image) {
    // A failed size query, or a size smaller than the ColorPalette header, is taken as an opaque
    // palette.
    INT size = 0;
    if (GdipGetImagePaletteSize(image, &size) != Gdiplus::Ok ||
        size < static_cast<INT>(sizeof(Gdiplus::ColorPalette))) {
        return false;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size));
    auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(buffer.data());
    if (GdipGetImagePalette(image, palette, size) != Gdiplus::Ok) {
        return false;
    }
    // Count is capped at the entries that fit in the buffer GDI+ filled, so a Count larger than
    // the reported size cannot read past the vector.
    const UINT count = std::min<UINT>(
        palette->Count, (static_cast<UINT>(size) - offsetof(Gdiplus::ColorPalette, Entries)) /
                            sizeof(Gdiplus::ARGB));
    for (UINT i = 0; i < count; ++i) {
        // The top byte of an ARGB value is alpha; any entry below 0xFF counts, partly transparent
        // ones included.
        if ((palette->Entries[i] >> 24) != 0xFF) {
            return true;
        }
    }
    return false;
}

// Decodes only after cheap checks: the sniffed format must be the one asked for, and the header's
// claimed size must be within limits, so oversized or mislabelled data never reaches GDI+. The
// size GDI+ reports is checked again, because the header reader and GDI+ can disagree. Every
// failure gives nullopt.
std::optional<DecodedImage> Decode(const Bytes& data, CodecFormat format,
                                   std::int64_t maxSide = kMaxImageSide) {
    if (SniffCodecFormat(data) != format) {
        return std::nullopt;
    }
    const auto claimed = win32::ReadClaimedSize(data, format);
    if (!claimed || !WithinDecodeLimits(claimed->width, claimed->height, maxSide)) {
        return std::nullopt;
    }
    // Declared session, block, stream, bitmap, so destruction runs in reverse: the bitmap is
    // disposed before the block is freed and before GDI+ shuts down.
    GdiplusSession session;
    if (!session.Started()) {
        return std::nullopt;
    }
    // GDI+ reads through an HGLOBAL-backed stream, so the bytes are first copied into a movable
    // global block.
    GlobalBlock block(data.data(), data.size());
    if (!block.Handle()) {
        return std::nullopt;
    }
    // The stream does not own the block: the block is freed after the bitmap is gone.
    ComStream stream;
    if (FAILED(CreateStreamOnHGlobal(block.Handle(), FALSE, stream.Out()))) {
        return std::nullopt;
    }
    GdiplusBitmap bitmap;
    if (GdipCreateBitmapFromStream(stream.Get(), bitmap.Out()) != Gdiplus::Ok || !bitmap.Get()) {
        return std::nullopt;
    }
    UINT width = 0;
    UINT height = 0;
    Gdiplus::PixelFormat pixelFormat = 0;
    if (GdipGetImageWidth(bitmap.Get(), &width) != Gdiplus::Ok ||
        GdipGetImageHeight(bitmap.Get(), &height) != Gdiplus::Ok ||
        GdipGetImagePixelFormat(bitmap.Get(), &pixelFormat) != Gdiplus::Ok ||
        !WithinDecodeLimits(width, height, maxSide)) {
        return std::nullopt;
    }
    DecodedImage image;
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(height);
    // For indexed formats alpha can live only in palette entries, as in an indexed PNG or GIF, so
    // the palette is checked as well as the format flags.
    image.hasAlpha = (pixelFormat & (PixelFormatAlpha | PixelFormatPAlpha)) != 0 ||
                     ((pixelFormat & PixelFormatIndexed) != 0 && PaletteHasAlpha(bitmap.Get()));
    try {
        // Width and height already passed the limits, but the allocation can still fail; bad_alloc
        // then gives nullopt instead of leaving the function.
        image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // GDI+ writes straight into our rows, converted to 32-bit ARGB: blue, green, red, alpha.
    Gdiplus::Rect whole(0, 0, image.width, image.height);
    Gdiplus::BitmapData rows{};
    rows.Width = width;
    rows.Height = height;
    rows.Stride = image.width * 4;
    rows.PixelFormat = PixelFormat32bppARGB;
    rows.Scan0 = image.pixels.data();
    // With ImageLockModeUserInputBuf GDI+ converts into the buffer described by rows, not its own,
    // and the stride of width * 4 matches the packed rows. Both the lock and the unlock must
    // succeed before the image is returned.
    if (GdipBitmapLockBits(bitmap.Get(), &whole,
                           Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                           PixelFormat32bppARGB, &rows) != Gdiplus::Ok) {
        return std::nullopt;
    }
    if (GdipBitmapUnlockBits(bitmap.Get(), &rows) != Gdiplus::Ok) {
        return std::nullopt;
    }
    return image;
}

// Saves the bitmap with the encoder and hands back exactly the bytes written.
std::optional<Bytes> Save(Gdiplus::GpBitmap* bitmap, const wchar_t* encoderId,
                          const Gdiplus::EncoderParameters* parameters) {
    // The encoder's class id string is parsed on each call.
    CLSID encoder;
    if (FAILED(CLSIDFromString(encoderId, &encoder))) {
        return std::nullopt;
    }
    // The stream owns its block: releasing the stream frees it.
    ComStream stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()))) {
        return std::nullopt;
    }
    if (GdipSaveImageToStream(bitmap, stream.Get(), &encoder, parameters) != Gdiplus::Ok) {
        return std::nullopt;
    }
    STATSTG status{};
    HGLOBAL block = nullptr;
    // Stat gives how many bytes were written; GlobalSize can be larger than the stream's content,
    // so cbSize decides how much is copied.
    if (FAILED(stream.Get()->Stat(&status, STATFLAG_NONAME)) ||
        FAILED(GetHGlobalFromStream(stream.Get(), &block))) {
        return std::nullopt;
    }
    const std::size_t size = static_cast<std::size_t>(status.cbSize.QuadPart);
    // An empty result, or a size beyond the block, is treated as failure.
    if (size == 0 || size > GlobalSize(block)) {
        return std::nullopt;
    }
    const auto* memory = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (!memory) {
        return std::nullopt;
    }
    std::optional<Bytes> encoded;
    // The copy is made while the block is locked; on bad_alloc the optional is reset, and the
    // block is still unlocked before returning.
    try {
        encoded.emplace(memory, memory + size);
    } catch (const std::bad_alloc&) {
        encoded.reset();
    }
    GlobalUnlock(block);
    return encoded;
}

// PNG, JPEG and TIFF take the pixels as they are: 32-bit with alpha when the image has it.
std::optional<Bytes> EncodeDirect(const DecodedImage& image, bool keepAlpha,
                                  const wchar_t* encoderId,
                                  const Gdiplus::EncoderParameters* parameters = nullptr) {
    if (!Consistent(image)) {
        return std::nullopt;
    }
    GdiplusSession session;
    if (!session.Started()) {
        return std::nullopt;
    }
    GdiplusBitmap bitmap;
    // GDI+ only reads the rows while saving; Scan0 is not const in its signature.
    auto* rows = const_cast<BYTE*>(image.pixels.data());
    // JPEG passes keepAlpha false, so its bitmap is 32bppRGB and the alpha byte is ignored; PNG
    // and TIFF use ARGB only when the image reports alpha.
    const Gdiplus::PixelFormat format =
        keepAlpha && image.hasAlpha ? PixelFormat32bppARGB : PixelFormat32bppRGB;
    // The stride is width * 4, the packed row length Consistent has just checked.
    if (GdipCreateBitmapFromScan0(image.width, image.height, image.width * 4, format, rows,
                                  bitmap.Out()) != Gdiplus::Ok) {
        return std::nullopt;
    }
    return Save(bitmap.Get(), encoderId, parameters);
}

// A GIF holds at most 256 colours. Pictures with no more keep every colour; others are reduced
// to a fixed 6 x 6 x 6 cube, each channel within half a step. Fully transparent pixels of an
// image with alpha share one transparent entry.
struct IndexedImage {
    // ARGB entries in index order; in the exact case, the order in which colours first appear in
    // the pixel scan.
    std::vector<Gdiplus::ARGB> palette;
    std::vector<std::uint8_t> indexes; // rows padded to a multiple of 4 bytes
    INT stride = 0;
};

// Opaque colour keys use only the low 24 bits, so a key with the top byte set cannot collide with
// any real colour.
constexpr std::uint32_t kTransparentKey = 0xFF000000u;

// Packs red, green and blue from the blue, green, red, alpha bytes into a 24-bit key: bytes 10,
// 20, 30, 128 give 0x1E140A. Apart from the fully transparent case alpha is dropped, so partly
// transparent pixels become their opaque colour.
std::uint32_t ColourKey(const std::uint8_t* pixel, bool hasAlpha) {
    if (hasAlpha && pixel[3] == 0) {
        return kTransparentKey;
    }
    return static_cast<std::uint32_t>(pixel[2]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 |
           pixel[0];
}

// Turns a key back into a palette entry: the colour with full alpha, or 0, fully transparent
// black, for the transparent key.
Gdiplus::ARGB PaletteColour(std::uint32_t key) {
    return key == kTransparentKey ? 0 : (0xFF000000u | key);
}

IndexedImage ToIndexed(const DecodedImage& image) {
    IndexedImage indexed;
    // Rounds the width up to a multiple of 4: width 5 gives stride 8, and the padding bytes stay
    // 0.
    indexed.stride = (image.width + 3) & ~3;
    indexed.indexes.assign(static_cast<std::size_t>(indexed.stride) * image.height, 0);
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;

    std::unordered_map<std::uint32_t, std::uint8_t> exact;
    bool fits = true;
    // Stops at the first pixel that would need a 257th entry; fits then stays false and the exact
    // map is not used again.
    for (std::size_t i = 0; i < count && fits; ++i) {
        const std::uint32_t key = ColourKey(&image.pixels[i * 4], image.hasAlpha);
        if (exact.find(key) == exact.end()) {
            if (exact.size() == 256) {
                fits = false;
            } else {
                exact.emplace(key, static_cast<std::uint8_t>(exact.size()));
                indexed.palette.push_back(PaletteColour(key));
            }
        }
    }
    if (!fits) {
        indexed.palette.clear();
        // Entry level holds red level / 36, green level / 6 % 6 and blue level % 6, each step
        // being 51: level 155 gives 204, 51, 255.
        for (int level = 0; level < 216; ++level) {
            const std::uint32_t r = level / 36 * 51;
            const std::uint32_t g = level / 6 % 6 * 51;
            const std::uint32_t b = level % 6 * 51;
            indexed.palette.push_back(0xFF000000u | r << 16 | g << 8 | b);
        }
        indexed.palette.push_back(0); // index 216: transparent
    }
    for (std::int32_t y = 0; y < image.height; ++y) {
        for (std::int32_t x = 0; x < image.width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * image.width + x;
            const std::uint8_t* pixel = &image.pixels[at * 4];
            const std::uint32_t key = ColourKey(pixel, image.hasAlpha);
            std::uint8_t index = 0;
            if (fits) {
                // When fits stayed true the first pass covered every pixel, so every key is in the
                // map and at cannot throw.
                index = exact.at(key);
            } else if (key == kTransparentKey) {
                index = 216;
            } else {
                // Rounds each channel to the nearest of the six steps: red 200 gives (200 + 25) /
                // 51 = 4, green 30 gives 1, blue 255 gives 5, so the index is 4 * 36 + 1 * 6 + 5 =
                // 155.
                auto step = [](std::uint8_t value) { return (value + 25) / 51; };
                index = static_cast<std::uint8_t>(step(pixel[2]) * 36 + step(pixel[1]) * 6 +
                                                  step(pixel[0]));
            }
            indexed.indexes[static_cast<std::size_t>(y) * indexed.stride + x] = index;
        }
    }
    return indexed;
}

// Marks palette entry `index` transparent with a graphic control extension before the first
// image, unless the encoder wrote one itself (some GDI+ builds, Wine's among them, never do).
void MarkTransparentIndex(Bytes& gif, std::uint8_t index) {
    // The first 13 bytes are the GIF header and the logical screen descriptor; byte 10 holds the
    // global colour table flag and its size.
    if (gif.size() < 13) {
        return;
    }
    std::size_t at = 13;
    if (gif[10] & 0x80) {
        // The table has 2 << n entries of 3 bytes each: n = 7 gives 256 entries, 768 bytes.
        at += 3 * (std::size_t{2} << (gif[10] & 7));
    }
    // Walks the extension blocks (introducer 0x21) before the first image; an existing graphic
    // control extension (label 0xF9) means nothing is inserted.
    while (at + 1 < gif.size() && gif[at] == 0x21) {
        if (gif[at + 1] == 0xF9) {
            return;
        }
        at += 2;
        // Skips the label, then each data sub-block by its length byte, up to the zero terminator.
        while (at < gif.size() && gif[at] != 0) {
            at += 1 + gif[at];
        }
        ++at;
    }
    // Inserts only directly before an image descriptor (0x2C); any other layout is left unchanged.
    if (at >= gif.size() || gif[at] != 0x2C) {
        return;
    }
    // A graphic control extension with block size 4, the transparency flag set, zero delay and the
    // given index, then the block terminator.
    const std::uint8_t control[] = {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, index, 0x00};
    gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(at), std::begin(control),
               std::end(control));
}

// Asks the placer for a destination matching the image's width, height and alpha, then copies row
// by row, because the source rows are packed at width * 4 while out.stride sets the distance
// between destination rows. A failed decode or a null destination returns false.
bool CopyRows(const std::optional<DecodedImage>& image, const PixelPlacer& place) {
    if (!image) {
        return false;
    }
    const PixelRowsOut out = place(image->width, image->height, image->hasAlpha);
    if (!out.first) {
        return false;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(image->width) * 4;
    for (std::int32_t y = 0; y < image->height; ++y) {
        std::memcpy(out.first + y * out.stride, image->pixels.data() + y * rowBytes, rowBytes);
    }
    return true;
}

} // namespace

std::optional<DecodedImage> DecodePng(const Bytes& data, std::int64_t maxSide) {
    return Decode(data, CodecFormat::Png, maxSide);
}
std::optional<DecodedImage> DecodeJpeg(const Bytes& data, std::int64_t maxSide) {
    return Decode(data, CodecFormat::Jpeg, maxSide);
}
// GDI+ decodes whole pictures only: the rows are copied to where the caller wants them.
bool DecodePngInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place) {
    return CopyRows(DecodePng(data, maxSide), place);
}
bool DecodeJpegInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place) {
    return CopyRows(DecodeJpeg(data, maxSide), place);
}
// GIF and TIFF are decoded under the default kMaxImageSide limit.
std::optional<DecodedImage> DecodeGif(const Bytes& data) {
    return Decode(data, CodecFormat::Gif);
}
std::optional<DecodedImage> DecodeTiff(const Bytes& data) {
    return Decode(data, CodecFormat::Tiff);
}

std::optional<Bytes> EncodePng(const DecodedImage& image) {
    return EncodeDirect(image, true, kPngEncoder);
}

std::optional<Bytes> EncodeTiff(const DecodedImage& image) {
    return EncodeDirect(image, true, kTiffEncoder);
}

std::optional<Bytes> EncodeJpeg(const DecodedImage& image, int quality) {
    Gdiplus::EncoderParameters parameters{};
    ULONG value = static_cast<ULONG>(std::clamp(quality, 0, 100));
    if (FAILED(CLSIDFromString(kQualityParameter, &parameters.Parameter[0].Guid))) {
        return std::nullopt;
    }
    parameters.Count = 1;
    parameters.Parameter[0].NumberOfValues = 1;
    parameters.Parameter[0].Type = Gdiplus::EncoderParameterValueTypeLong;
    parameters.Parameter[0].Value = &value;
    return EncodeDirect(image, false, kJpegEncoder, &parameters);
}

// GIF is saved from an 8-bit indexed bitmap built by ToIndexed, with the palette set on the bitmap
// before saving; a failed allocation while indexing gives nullopt.
std::optional<Bytes> EncodeGif(const DecodedImage& image) {
    if (!Consistent(image)) {
        return std::nullopt;
    }
    IndexedImage indexed;
    try {
        indexed = ToIndexed(image);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    GdiplusSession session;
    if (!session.Started()) {
        return std::nullopt;
    }
    GdiplusBitmap bitmap;
    // The bitmap is made over indexed.indexes, which lives until this function returns, past the
    // Save call.
    if (GdipCreateBitmapFromScan0(image.width, image.height, indexed.stride, PixelFormat8bppIndexed,
                                  indexed.indexes.data(), bitmap.Out()) != Gdiplus::Ok) {
        return std::nullopt;
    }
    // ColorPalette ends in a variable-length Entries array, so the buffer is the header plus one
    // ARGB per entry.
    std::vector<std::uint8_t> buffer(offsetof(Gdiplus::ColorPalette, Entries) +
                                     indexed.palette.size() * sizeof(Gdiplus::ARGB));
    auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(buffer.data());
    palette->Count = static_cast<UINT>(indexed.palette.size());
    const bool hasTransparent = std::any_of(indexed.palette.begin(), indexed.palette.end(),
                                            [](Gdiplus::ARGB c) { return (c >> 24) == 0; });
    palette->Flags = hasTransparent ? Gdiplus::PaletteFlagsHasAlpha : 0;
    std::copy(indexed.palette.begin(), indexed.palette.end(), palette->Entries);
    if (GdipSetImagePalette(bitmap.Get(), palette) != Gdiplus::Ok) {
        return std::nullopt;
    }
    auto encoded = Save(bitmap.Get(), kGifEncoder, nullptr);
    // The first fully transparent entry is the index written into the file: 216 in the cube case,
    // and in the exact case the index given when the first transparent pixel was seen.
    const auto transparent = std::find_if(indexed.palette.begin(), indexed.palette.end(),
                                          [](Gdiplus::ARGB c) { return (c >> 24) == 0; });
    if (encoded && transparent != indexed.palette.end()) {
        MarkTransparentIndex(*encoded,
                             static_cast<std::uint8_t>(transparent - indexed.palette.begin()));
    }
    return encoded;
}

} // namespace vexmora::platform
