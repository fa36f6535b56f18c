// The top square of a large JPEG decoded at a DCT scale: the size chosen, the strip below the
// square left out, damaged files refused.
#include <gtest/gtest.h>

#include "platform/ImageCodec.h"

namespace vexmora {
namespace {

// A picture with a red square on top and a blue strip below it (or all red when wider).
Bytes SquareOverStrip(int width, int height) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 4];
            const bool strip = y >= width;
            p[0] = strip ? 220 : 20; // blue
            p[1] = 20;
            p[2] = strip ? 20 : 220; // red
            p[3] = 255;
        }
    }
    return platform::EncodeJpeg(image, 90).value();
}

struct ScaleCase {
    int width;
    int height;
    int expectedWidth;
    int expectedHeight;
};

TEST(JpegTopSquare, SmallestScaleAtLeastTheSideThenTheTopSquare) {
    const ScaleCase cases[] = {
        {2200, 2384, 1100, 1100}, // 4/8: 3/8 would give 825
        {1100, 1192, 1100, 1100}, // full size: 7/8 would give 963
        {900, 975, 900, 900},     // smaller than asked: full size, never enlarged
        {1200, 800, 1050, 700},   // wider than high: the whole picture, at 7/8
        {1024, 1024, 1024, 1024},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        auto image = platform::DecodeJpegTopSquare(SquareOverStrip(c.width, c.height), 1024);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width, c.expectedWidth);
        EXPECT_EQ(image->height, c.expectedHeight);
        ASSERT_EQ(image->pixels.size(), static_cast<size_t>(image->width) * image->height * 4);
        // No row of the blue strip came along (the last rows are still red).
        const std::uint8_t* last = &image->pixels[image->pixels.size() - 4];
        EXPECT_GT(last[2], 150);
        EXPECT_LT(last[0], 90);
    }
}

TEST(JpegTopSquare, DamagedOrForeignBytesAreRefused) {
    const Bytes whole = SquareOverStrip(1100, 1192);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 3));
    EXPECT_FALSE(platform::DecodeJpegTopSquare(cut, 1024).has_value());
    EXPECT_FALSE(platform::DecodeJpegTopSquare(Bytes{0xFF, 0xD8, 0xFF}, 1024).has_value());
    EXPECT_FALSE(platform::DecodeJpegTopSquare(Bytes{'B', 'M', 0, 0}, 1024).has_value());
    EXPECT_FALSE(platform::DecodeJpegTopSquare(Bytes{}, 1024).has_value());
}

} // namespace
} // namespace vexmora
