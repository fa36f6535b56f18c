// The one-canvas tile join and the one-pass framing give exactly the bytes of the join chains
// they replace, on Earth-like tiles and on the odd inputs where the chains show background.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "acquire/PadAndScale.h"
#include "acquire/TileMosaic.h"
#include "imaging/BitmapSurface.h"
#include "imaging/BmpCodec.h"
#include "imaging/ConvertImage.h"
#include "imaging/JoinImages.h"
#include "imaging/PixelRows.h"
#include "imaging/ScaleImage.h"
#include "platform/ImageCodec.h"
#include "tests/support/EarthPictures.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

// The servers' tiles (PNG) and the same tiles as the sources hand them on (BMP), made once.
struct Tiles {
    Bytes png[4];
    Bytes bmp[4];
};

const Tiles& EarthTiles() {
    static const Tiles tiles = [] {
        Tiles made;
        for (int i = 0; i < 4; ++i) {
            const platform::DecodedImage quarter = test::EarthQuarter(i % 2, i / 2);
            made.png[i] = *platform::EncodePng(quarter);
            made.bmp[i] = *EncodeBmp(quarter);
        }
        return made;
    }();
    return tiles;
}

Bytes ChainedJoin(const Bytes& a, const Bytes& b, const Bytes& c, const Bytes& d) {
    return JoinImages(JoinImages(a, b, false), JoinImages(c, d, false), true);
}

Bytes Solid(int width, int height, std::uint8_t value, bool alpha = false) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = alpha;
    image.pixels.assign(static_cast<std::size_t>(width) * height * 4, value);
    return *platform::EncodePng(image);
}

TEST(JoinTiles, GivesTheBytesOfThreeJoins) {
    const Tiles& t = EarthTiles();
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    const Bytes small = Solid(200, 180, 90);
    struct Case {
        const char* name;
        const Bytes *a, *b, *c, *d;
    } cases[] = {
        {"PngTiles", &t.png[0], &t.png[1], &t.png[2], &t.png[3]},
        {"BmpTiles", &t.bmp[0], &t.bmp[1], &t.bmp[2], &t.bmp[3]},
        {"MixedFormats", &t.png[0], &t.bmp[1], &t.bmp[2], &t.png[3]},
        {"SmallerTileShowsBackground", &t.bmp[0], &t.bmp[1], &small, &t.bmp[3]},
        {"UnreadableTile", &t.bmp[0], &garbage, &t.bmp[2], &t.bmp[3]},
        {"NothingReadable", &garbage, &garbage, &garbage, &garbage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes joined = JoinTiles(*c.a, *c.b, *c.c, *c.d);
        EXPECT_TRUE(joined == ChainedJoin(*c.a, *c.b, *c.c, *c.d));
    }
    EXPECT_EQ(JoinTiles(t.bmp[0], t.bmp[1], t.bmp[2], t.bmp[3]).size(), 54u + 4u * 1100 * 1100);
}

// The tiles as the servers send them, placed one by one as they arrive, or joined by the
// general join when their sizes differ: the bytes JoinTiles gives.
TEST(FetchTileMosaic, GivesTheBytesOfJoinTiles) {
    const Tiles& t = EarthTiles();
    const Bytes small = Solid(200, 180, 90);
    const Bytes translucent = Solid(550, 550, 77, true); // alpha is not part of a join
    Bytes jpeg[4];
    for (int i = 0; i < 4; ++i) {
        jpeg[i] = *platform::EncodeJpeg(test::EarthQuarter(i % 2, i / 2));
    }
    struct Case {
        const char* name;
        std::vector<const Bytes*> tiles;
    } cases[] = {
        {"EarthTiles", {&t.png[0], &t.png[1], &t.png[2], &t.png[3]}},
        {"JpegTiles", {&jpeg[0], &jpeg[1], &jpeg[2], &jpeg[3]}},
        {"BmpAndAlpha", {&t.bmp[0], &translucent, &t.png[2], &t.bmp[3]}},
        {"SmallerLastTile", {&t.png[0], &t.png[1], &t.png[2], &small}},
        {"SmallerFirstTile", {&small, &t.png[1], &t.png[2], &t.png[3]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        const Bytes mosaic = FetchTileMosaic({"0", "1", "2", "3"}, [&](const Text& url) {
            EXPECT_EQ(url, std::to_string(asked));
            return *c.tiles[static_cast<std::size_t>(asked++)];
        });
        EXPECT_TRUE(mosaic == JoinTiles(*c.tiles[0], *c.tiles[1], *c.tiles[2], *c.tiles[3]));
        EXPECT_FALSE(mosaic.empty());
    }
}

TEST(TileCanvas, TakesFourTilesOfTheFirstTilesSize) {
    const platform::DecodedImage tile = test::EarthQuarter(0, 0);
    platform::DecodedImage other = tile;
    other.width -= 1;
    TileCanvas canvas;
    EXPECT_FALSE(canvas.Place(4, tile));
    EXPECT_TRUE(canvas.Place(2, tile));
    EXPECT_FALSE(canvas.Place(0, other));
    EXPECT_TRUE(canvas.Place(0, tile));
    EXPECT_TRUE(canvas.Place(3, tile));
    EXPECT_TRUE(canvas.TakeBmpBytes().empty()) << "a quarter is missing";
    EXPECT_TRUE(canvas.Place(1, tile));
    EXPECT_EQ(canvas.TakeBmpBytes().size(), 54u + 4u * 1100 * 1100);

    platform::DecodedImage wide;
    wide.width = static_cast<std::int32_t>(platform::kMaxImageSide / 2 + 1);
    wide.height = 1;
    wide.pixels.assign(static_cast<std::size_t>(wide.width) * 4, 0);
    EXPECT_FALSE(TileCanvas().Place(0, wide)) << "beyond the decoding limits";
}

TEST(TileCanvas, DecodesTilesStraightIntoTheirQuarters) {
    const Tiles& t = EarthTiles();
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    Bytes truncated = t.png[1];
    truncated.resize(truncated.size() / 2);
    const Bytes small = Solid(200, 180, 90);
    const Bytes translucent = Solid(550, 550, 77, true);
    const Bytes jpeg = *platform::EncodeJpeg(test::EarthQuarter(1, 1));
    using Fit = TileCanvas::Fit;
    struct Case {
        const char* name;
        int quarter;
        const Bytes* tile;
        std::int64_t maxSide;
        Fit fit;
    } cases[] = {
        {"Garbage", 0, &garbage, 550, Fit::NotAPicture},
        {"BeyondTheCallersBound", 0, &t.png[0], 549, Fit::NotAPicture},
        {"FirstSizesTheCanvas", 2, &t.png[2], 550, Fit::Placed},
        {"OtherSize", 0, &small, 550, Fit::NotPlaced},
        {"DamagedHalfway", 1, &truncated, 550, Fit::NotAPicture},
        {"NoSuchQuarter", 4, &t.png[0], 550, Fit::NotPlaced},
        {"Translucent", 0, &translucent, 550, Fit::Placed},
        {"Jpeg", 3, &jpeg, 550, Fit::Placed},
    };
    TileCanvas canvas;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(canvas.Decode(c.quarter, *c.tile, c.maxSide), c.fit);
    }
    EXPECT_TRUE(canvas.TakeBmpBytes().empty()) << "the damaged quarter does not count";
    EXPECT_EQ(canvas.Decode(1, t.png[1], 550), Fit::Placed);
    // The quarters decoded in place hold what Place would have copied there.
    EXPECT_TRUE(canvas.TakeBmpBytes() == JoinTiles(translucent, t.png[1], t.png[2], jpeg));
}

TEST(JoinImages, RefusesACanvasBeyondTheDecodingLimits) {
    // Each input is within the limits; side by side they are wider than any picture decoded.
    const Bytes wide = Solid(static_cast<int>(platform::kMaxImageSide / 2 + 1), 1, 0);
    EXPECT_TRUE(JoinImages(wide, wide, false).empty());
    EXPECT_FALSE(JoinImages(wide, wide, true).empty()); // one above the other fits
    EXPECT_TRUE(JoinTiles(wide, wide, wide, wide).empty());
}

// The framed picture written a few rows at a time: the pieces tile the file exactly, in any
// order and from two threads, and a piece that cannot be written ends the writing.
TEST(ScaleFramedImage, InPiecesGivesTheSameBytes) {
    const Tiles& t = EarthTiles();
    const Bytes hd = JoinTiles(t.bmp[0], t.bmp[1], t.bmp[2], t.bmp[3]);
    const auto rows = PixelRows::Read(hd);
    ASSERT_TRUE(rows);
    struct Case {
        const char* name;
        std::int32_t band, width, height;
    } cases[] = {
        {"TwoBands", 183, 1280, 960},
        {"PaddedRows", 183, 641, 481}, // 1923 bytes of pixels in a row of 1924
        {"OneSmallChunk", 183, 37, 23},
        {"NoBandGivesOneBlackPixel", 0, 640, 480},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes whole = ScaleFramedImage(*rows, c.band, c.width, c.height);
        Bytes file(whole.size(), 0xEE);
        std::vector<bool> written(whole.size(), false);
        std::mutex mutex;
        bool overlapOrBeyond = false;
        const bool done = ScaleFramedImageInPieces(
            *rows, c.band, c.width, c.height,
            [&](std::uint64_t offset, const std::uint8_t* data, std::size_t size) {
                std::lock_guard lock(mutex);
                if (offset + size > file.size()) {
                    overlapOrBeyond = true;
                    return true;
                }
                for (std::size_t i = 0; i < size; ++i) {
                    overlapOrBeyond |= written[offset + i];
                    written[offset + i] = true;
                    file[offset + i] = data[i];
                }
                return true;
            });
        EXPECT_TRUE(done);
        EXPECT_FALSE(overlapOrBeyond);
        EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](bool w) { return w; }));
        EXPECT_TRUE(file == whole);
    }

    std::atomic<int> pieces{0};
    EXPECT_FALSE(ScaleFramedImageInPieces(
        *rows, 183, 1280, 960,
        [&](std::uint64_t, const std::uint8_t*, std::size_t) { return ++pieces < 3; }));
    // The failed piece stops both bands: at most the one each had in hand follows it.
    EXPECT_LE(pieces.load(), 4);
}

Bytes ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The smooth scale by the general sampling loop over an array of colours, which shares no
// shortcut with ScaleImage: a surface read, ScaleAverage, a 24-bit surface written.
Bytes ReferenceScale(const Bytes& bmp, CycleSize size) {
    BitmapSurface surface;
    const PixelScaler scaler;
    ColorArray colors, scaled;
    BitmapSurface out;
    if (!surface.LoadFromBytes(bmp) || !scaler.ReadSurface(surface, colors) ||
        !scaler.ScaleAverage(colors, surface.Width(), surface.Height(), size.width, size.height,
                             scaled) ||
        !scaler.WriteSurface(out, scaled, size.width, size.height)) {
        out.Create(1, 1, 24);
    }
    return out.ToBmpBytes();
}

// What framing did before it was done in one pass: strip, picture, strip joined (a strip of
// the picture's height and the same shape when the heights differ), then scaled.
Bytes ChainedFrame(const Bytes& picture, const Bytes& strip, CycleSize size) {
    Bytes frame = strip;
    const auto rows = ViewBmpRows(picture);
    const int pictureHeight = rows ? rows->height : ImageHeight(picture);
    const int stripHeight = ImageHeight(strip);
    if (pictureHeight > 0 && pictureHeight != stripHeight) {
        const int width = std::max(1, static_cast<int>(std::round(double(ImageWidth(strip)) *
                                                                  pictureHeight / stripHeight)));
        platform::DecodedImage black;
        black.width = width;
        black.height = pictureHeight;
        black.pixels.assign(static_cast<std::size_t>(width) * pictureHeight * 4, 0);
        frame = *platform::EncodePng(black);
    }
    return ReferenceScale(JoinImages(frame, JoinImages(picture, frame, false), false), size);
}

TEST(PadAndScale, WritesTheBytesOfTheJoinsAndTheScale) {
    const Tiles& t = EarthTiles();
    const Bytes hd = ChainedJoin(t.bmp[0], t.bmp[1], t.bmp[2], t.bmp[3]); // 1100 x 1100
    Bytes small[4]; // FengYun-4A's tiles are 256 x 256: its picture is enlarged
    for (int i = 0; i < 4; ++i) {
        small[i] = *EncodeBmp(test::EarthQuarter(i % 2, i / 2, 256));
    }
    const Bytes fengYun = ChainedJoin(small[0], small[1], small[2], small[3]);
    const Bytes fast = ScaleImage(t.png[0], 550, 550, true); // 24-bit BMP
    const Bytes grey = Solid(91, 550, 40);                   // not black
    const Bytes translucent = Solid(300, 300, 128, true);    // a PNG with alpha
    const Bytes garbage = {'<', 'h', 't', 'm', 'l', '>'};
    // Each size index where it takes another sampling path: halving and more (0), less than
    // halving (2 and 3 for the HD pictures), enlarging (2 and 3 for the fast ones).
    struct Case {
        const char* name;
        const Bytes* picture;
        const Bytes* strip;
        std::vector<int> sizes;
    } cases[] = {
        {"HimawariHd", &hd, &PadStrip(PadStripKind::HimawariHd1100), {0, 3}},
        {"OtherHeight", &hd, &PadStrip(PadStripKind::FengYunHd1024), {3}}, // band of that shape
        {"FengYunHd", &fengYun, &PadStrip(PadStripKind::FengYunHd1024), {0, 3}},
        {"FastBmp", &fast, &PadStrip(PadStripKind::Fast550), {0, 2}}, // same height
        {"ServerPng", &t.png[1], &PadStrip(PadStripKind::Fast550), {3}},
        {"TranslucentPng", &translucent, &PadStrip(PadStripKind::Fast550), {1}},
        {"StripNotBlack", &fast, &grey, {0}},
        {"UnreadablePicture", &garbage, &PadStrip(PadStripKind::Fast550), {0}},
    };
    test::TempDir folder;
    for (const Case& c : cases) {
        for (int index : c.sizes) {
            SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(index));
            ASSERT_TRUE(
                PadAndScale(*c.picture, *c.strip, CycleSizeFor(index), folder.path().string()));
            EXPECT_TRUE(ReadFile(folder.path() / kWallpaperPictureName) ==
                        ChainedFrame(*c.picture, *c.strip, CycleSizeFor(index)));
        }
    }
}

} // namespace
} // namespace vexmora
