// The top square of a JPEG at the smallest eighth-scale that reaches the side asked for.
#include "platform/ImageCodec.h"

#include <gtest/gtest.h>

namespace vexmora::platform {
namespace {

// Red above the middle row, blue below.
DecodedImage TwoBands(int width, int height) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            p[0] = y < height / 2 ? 0 : 255; // blue
            p[2] = y < height / 2 ? 255 : 0; // red
            p[3] = 255;
        }
    }
    return image;
}

TEST(JpegTopSquare, SizesFollowTheScaleAndTheSquare) {
    const struct {
        int width, height, minSide;
        int outWidth, outHeight;
    } cases[] = {
        {64, 160, 20, 24, 24},   // 3/8 is the first scale whose width reaches 20
        {64, 160, 1000, 64, 64}, // none does: full size
        {160, 64, 1, 20, 8},     // wider than high: the whole picture
    };
    for (const auto& c : cases) {
        const auto jpeg = EncodeJpeg(TwoBands(c.width, c.height), 95);
        ASSERT_TRUE(jpeg);
        const auto square = DecodeJpegTopSquare(*jpeg, c.minSide);
        ASSERT_TRUE(square) << c.width << "x" << c.height;
        EXPECT_EQ(square->width, c.outWidth);
        EXPECT_EQ(square->height, c.outHeight);
        EXPECT_EQ(square->pixels.size(), static_cast<std::size_t>(c.outWidth) * c.outHeight * 4);
    }
}

TEST(JpegTopSquare, ASquareOfATallPictureHoldsOnlyItsTop) {
    const auto jpeg = EncodeJpeg(TwoBands(64, 160), 95);
    ASSERT_TRUE(jpeg);
    const auto square = DecodeJpegTopSquare(*jpeg, 32);
    ASSERT_TRUE(square);
    ASSERT_EQ(square->width, 32);
    // The top 64 of 160 rows are all red.
    for (std::size_t i = 0; i < square->pixels.size(); i += 4) {
        ASSERT_GT(square->pixels[i + 2], 200) << i / 4;
        ASSERT_LT(square->pixels[i], 60) << i / 4;
    }
}

TEST(JpegTopSquare, DamagedOrForeignFilesGiveNothing) {
    const auto jpeg = EncodeJpeg(TwoBands(16, 16), 95);
    ASSERT_TRUE(jpeg);
    EXPECT_FALSE(DecodeJpegTopSquare(Bytes(jpeg->begin(), jpeg->begin() + 20), 8));
    EXPECT_FALSE(DecodeJpegTopSquare(*EncodePng(TwoBands(16, 16)), 8));
    EXPECT_FALSE(DecodeJpegTopSquare({}, 8));
}

} // namespace
} // namespace vexmora::platform
