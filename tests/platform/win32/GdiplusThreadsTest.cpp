// Every conversion starts GDI+ and shuts it down on its own; conversions on several threads at
// once (the refresh worker and the window's handlers) must not take each other's GDI+ away.
#include "platform/ImageCodec.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vexmora::platform {
namespace {

TEST(GdiplusThreads, ConversionsSideBySideAllSucceed) {
    DecodedImage image;
    image.width = 64;
    image.height = 48;
    image.pixels.resize(64 * 48 * 4);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(i * 13);
    }
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 25; ++round) {
                const auto encoded = t % 2 == 0 ? EncodePng(image) : EncodeTiff(image);
                const auto decoded = encoded ? DecodeImage(*encoded) : std::nullopt;
                if (!decoded || decoded->pixels != image.pixels) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
} // namespace vexmora::platform
