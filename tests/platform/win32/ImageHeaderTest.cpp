// The picture sizes files claim, read before GDI+ is given them: every layout the readers
// must walk, and headers cut short or bent out of shape.
#include "platform/win32/ImageHeader.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace vexmora::platform::win32 {
namespace {

// Casts each int to uint8_t, so a list can mix character literals such as 'P' with hex values;
// anything above 255 would wrap.
Bytes Of(std::initializer_list<int> bytes) {
    Bytes out;
    for (int b : bytes) {
        out.push_back(static_cast<std::uint8_t>(b));
    }
    return out;
}

// Concatenates the blocks in the order given, so a file is laid out as a reader meets its
// structures. An empty list gives an empty buffer.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Each constant is one header structure on its own, so a case can drop, reorder or cut pieces to
// see how the reader walks past them or rejects them.
const Bytes kPngSignature = Of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
const Bytes kIhdr = Of({0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 1, 0x2C, 0, 0, 0, 0xC8, 8, 6});
const Bytes kSoi = Of({0xFF, 0xD8});
const Bytes kApp0 = Of({0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F'});
const Bytes kDqt = Of({0xFF, 0xDB, 0, 3, 0});
// A progressive frame header: the reader must take the size from this kind as well, not only from
// a baseline one.
const Bytes kSof2 = Of({0xFF, 0xC2, 0, 11, 8, 0x01, 0x2C, 0x01, 0x90, 1, 1, 0x11, 0});
// A scan segment. One case puts it ahead of kSof2, and there the reader must give up rather than
// search on.
const Bytes kSos = Of({0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0});
const Bytes kGifScreen = Of({'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0});
const Bytes kGifTable = Of({0, 0, 0, 255, 255, 255}); // two colours
// Extension blocks the GIF reader has to skip, sub-block by sub-block, before it reaches the image
// descriptor.
const Bytes kGifControl = Of({0x21, 0xF9, 4, 1, 0, 0, 0, 0});
const Bytes kGifComment = Of({0x21, 0xFE, 3, 'a', 'b', 'c', 2, 'd', 'e', 0});
// At (5, 0), 20 x 4, no local table, then the LZW code size.
const Bytes kGifImage = Of({0x2C, 5, 0, 0, 0, 20, 0, 4, 0, 0, 2});
// Big-endian: width 300 as SHORT, height 200 as LONG.
const Bytes kTiff = Of({'M', 'M', 0, 42, 0, 0, 0, 8, 0,    2,          //
                        1,   0,   0, 3,  0, 0, 0, 1, 0x01, 0x2C, 0, 0, //
                        1,   1,   0, 4,  0, 0, 0, 1, 0,    0,    0, 0xC8, 0, 0, 0, 0});

// One table row: the bytes, the format the reader is told to expect, and the size it must report.
struct SizeCase {
    const char* what;
    Bytes data;
    CodecFormat format;
    std::int64_t width; // 0: nothing claimed
    std::int64_t height;
};

TEST(ImageHeader, ClaimedSizes) {
    // Each broken file is a copy of a good one with a single byte changed, so the case tests only
    // that one fault.
    Bytes bentTiff = kTiff;
    bentTiff[7] = 200; // the directory lies beyond the file
    Bytes noHeight = kTiff;
    noHeight[23] = 2; // tag 258 in place of 257
    // The LZW code size is the last byte of kGifImage, so changing back() alters only that field.
    Bytes deepGif = Join({kGifScreen, kGifTable, kGifImage});
    deepGif.back() = 12; // LZW code size beyond 8 bits per pixel
    const Bytes png = Join({kPngSignature, kIhdr});
    // The cut PNG keeps 22 bytes: the 8-byte signature, IHDR's length, type and width, and only
    // half of the height, so no size may be reported.
    const SizeCase cases[] = {
        {"png", png, CodecFormat::Png, 300, 200},
        {"png cut in IHDR", Bytes(png.begin(), png.begin() + 22), CodecFormat::Png, 0, 0},
        {"jpeg: segments before a progressive frame header",
         Join({kSoi, kApp0, Of({0xFF, 0xFF}), kDqt, kSof2}), CodecFormat::Jpeg, 400, 300},
        {"jpeg: scan before any frame header", Join({kSoi, kApp0, kSos, kSof2}), CodecFormat::Jpeg,
         0, 0},
        {"jpeg cut inside a segment", Join({kSoi, Of({0xFF, 0xE0, 0x40, 0})}), CodecFormat::Jpeg, 0,
         0},
        {"gif: extensions before the image, which reaches past the screen",
         Join({kGifScreen, kGifTable, kGifControl, kGifComment, kGifImage}), CodecFormat::Gif, 25,
         10},
        {"gif with an impossible code size", deepGif, CodecFormat::Gif, 0, 0},
        {"gif cut before its image", Join({kGifScreen, kGifTable, kGifComment}), CodecFormat::Gif,
         0, 0},
        {"tiff, big-endian, SHORT and LONG", kTiff, CodecFormat::Tiff, 300, 200},
        {"tiff directory beyond the file", bentTiff, CodecFormat::Tiff, 0, 0},
        {"tiff without a height", noHeight, CodecFormat::Tiff, 0, 0},
    };
    // Every case runs even after an earlier one fails, and c.what names it in the message.
    for (const SizeCase& c : cases) {
        const auto size = ReadClaimedSize(c.data, c.format);
        // A zero width marks a file the reader must refuse; the height is not checked then.
        if (c.width == 0) {
            EXPECT_FALSE(size) << c.what;
            continue;
        }
        // ASSERT ends the test here, so the next lines never dereference an empty optional.
        ASSERT_TRUE(size) << c.what;
        EXPECT_EQ(size->width, c.width) << c.what;
        EXPECT_EQ(size->height, c.height) << c.what;
    }
}

} // namespace
} // namespace vexmora::platform::win32
