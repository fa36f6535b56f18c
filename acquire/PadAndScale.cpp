#include "acquire/PadAndScale.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "imaging/BmpCodec.h"
#include "imaging/ConvertImage.h"
#include "imaging/JoinImages.h"
#include "imaging/PixelRows.h"
#include "imaging/ScaleImage.h"
#include "platform/FileSystem.h"
#include "platform/ImageCodec.h"
#include "platform/Memory.h"

namespace vexmora {
namespace {

Bytes MakeStrip(int width, int height) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = true;
    image.pixels.resize(static_cast<size_t>(width) * height * 4, 0);
    for (size_t i = 3; i < image.pixels.size(); i += 4) {
        image.pixels[i] = 255; // blue, green, red 0; opaque
    }
    return platform::EncodePng(image).value_or(Bytes{});
}

// Each strip is made for a square picture as high as itself. A picture of another height (the
// FengYun-4A high-definition mosaic of four 256-pixel tiles is 512 pixels high, its strip 1024)
// would stand on white bands and come out squashed; it gets a strip of the same shape at its
// own height instead, so the framed Earth stays round.
std::int32_t BandWidth(std::int32_t stripWidth, std::int32_t stripHeight, std::int32_t height) {
    if (height == stripHeight) {
        return stripWidth;
    }
    const double width = std::round(double(stripWidth) * height / stripHeight);
    return std::max(1, static_cast<std::int32_t>(width));
}

int PictureHeight(const Bytes& picture) {
    if (auto rows = ViewBmpRows(picture)) {
        return rows->height; // the cycle's pictures are BMP files: no decoding needed
    }
    return ImageHeight(picture);
}

Bytes StripForPicture(const Bytes& picture, const Bytes& strip) {
    const int pictureHeight = PictureHeight(picture);
    const int stripHeight = ImageHeight(strip);
    if (pictureHeight <= 0 || stripHeight <= 0 || pictureHeight == stripHeight) {
        return strip;
    }
    Bytes matched =
        MakeStrip(BandWidth(ImageWidth(strip), stripHeight, pictureHeight), pictureHeight);
    return matched.empty() ? strip : matched;
}

// A strip's size, and whether every pixel of it is black.
struct StripShape {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool black = false;
};

// The cycle passes one of three strips, again and again: the last one is remembered by its
// bytes, so it is decoded once.
StripShape ShapeOf(const Bytes& strip) {
    static std::mutex mutex;
    static Bytes known;
    static StripShape shape;
    std::lock_guard lock(mutex);
    if (strip != known) {
        shape = StripShape{};
        if (auto decoded = DecodeAnyImage(strip)) {
            shape.width = decoded->width;
            shape.height = decoded->height;
            shape.black = true;
            for (std::size_t i = 0; i + 3 < decoded->pixels.size() && shape.black; i += 4) {
                shape.black =
                    (decoded->pixels[i] | decoded->pixels[i + 1] | decoded->pixels[i + 2]) == 0;
            }
        }
        known = strip;
    }
    return shape;
}

// Black bands add nothing but width: a picture between black strips is scaled as if framed, in
// one pass. Its rows and the bands' width, or nothing for any other strip or picture.
struct BetweenBlackBands {
    PixelRows rows;
    std::int32_t band;
};
std::optional<BetweenBlackBands> ReadBetweenBlackBands(const Bytes& picture, const Bytes& strip) {
    const StripShape shape = ShapeOf(strip);
    if (shape.black && shape.height > 0) {
        if (auto rows = picture.size() >= 3 ? PixelRows::Read(picture) : std::nullopt) {
            const std::int32_t band = BandWidth(shape.width, shape.height, rows->Height());
            return BetweenBlackBands{std::move(*rows), band};
        }
    }
    return std::nullopt;
}

} // namespace

Bytes FramePicture(const Bytes& picture, const Bytes& strip, CycleSize size) {
    if (const auto framed = ReadBetweenBlackBands(picture, strip)) {
        return ScaleFramedImage(framed->rows, framed->band, size.width, size.height);
    }
    const Bytes frame = StripForPicture(picture, strip);
    Bytes first = JoinImages(picture, frame, false);
    Bytes second = JoinImages(frame, first, false);
    first = Bytes();
    return ScaleImage(second, size.width, size.height, true);
}

CycleSize CycleSizeFor(int size) {
    switch (size) {
    case 0:
        return {640, 480};
    case 1:
        return {800, 600};
    case 2:
        return {1024, 768};
    case 3:
        return {1280, 960};
    default:
        return {0, 0};
    }
}

const Bytes& PadStrip(PadStripKind kind) {
    static const Bytes strip550 = MakeStrip(91, 550);
    static const Bytes strip1024 = MakeStrip(170, 1024);
    static const Bytes strip1100 = MakeStrip(183, 1100);
    switch (kind) {
    case PadStripKind::FengYunHd1024:
        return strip1024;
    case PadStripKind::HimawariHd1100:
        return strip1100;
    case PadStripKind::Fast550:
        break;
    }
    return strip550;
}

Text WithTrailingSlash(const Text& folder) {
    Text out = folder;
    while (!out.empty() && out.back() == '/') {
        out.pop_back();
    }
    out.push_back('/');
    return out;
}

namespace {

// Every replacement of "vxmr.png", by a write or a commit, holds it.
std::mutex& FramedPictureLock() {
    static std::mutex mutex;
    return mutex;
}

Text FramedPicturePath(const Text& dataFolder) {
    return WithTrailingSlash(dataFolder) + kWallpaperPictureName;
}

} // namespace

std::optional<platform::PendingFile> PrepareFramedPicture(const Bytes& picture, const Bytes& strip,
                                                          CycleSize size, const Text& dataFolder) {
    return platform::PrepareFileInPieces(
        FramedPicturePath(dataFolder),
        [&](const platform::FilePieceWriter& write) {
            if (const auto framed = ReadBetweenBlackBands(picture, strip)) {
                return ScaleFramedImageInPieces(framed->rows, framed->band, size.width, size.height,
                                                write);
            }
            const Bytes framed = FramePicture(picture, strip, size);
            return write(0, framed.data(), framed.size());
        },
        platform::Durability::Remade);
}

bool CommitFramedPicture(platform::PendingFile& pending) {
    bool written = false;
    {
        std::lock_guard lock(FramedPictureLock());
        written = pending.Commit();
    }
    platform::ReleaseFreedMemory();
    return written;
}

bool PadAndScale(const Bytes& picture, const Bytes& strip, CycleSize size, const Text& dataFolder) {
    std::optional<platform::PendingFile> pending =
        PrepareFramedPicture(picture, strip, size, dataFolder);
    if (!pending) {
        platform::ReleaseFreedMemory();
        return false;
    }
    return CommitFramedPicture(*pending);
}

} // namespace vexmora
