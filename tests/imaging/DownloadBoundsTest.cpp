// Pictures from the network: only PNG and JPEG reach the platform's decoders, a caller's bound on
// the sides is checked on the header before any pixel memory, and chunks a PNG decoder would
// inflate and keep cost nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <zlib.h>

#include "ImagingFixtures.h"
#include "platform/ImageCodec.h"
#include "tests/support/IsolatedChild.h"

namespace vexmora {
namespace {

void PutBe32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    PutBe32(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeAt = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    PutBe32(png, static_cast<std::uint32_t>(
                     crc32(0, png.data() + typeAt, static_cast<uInt>(png.size() - typeAt))));
}

Bytes Deflate(const Bytes& raw) {
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// An 8-bit RGB PNG: signature, IHDR claiming width x height, the chunks in `extra`, then an
// IDAT holding `rows` rows of black (none: a header that lies) and IEND.
Bytes HandMadePng(std::uint32_t width, std::uint32_t height, std::uint32_t rows,
                  const std::vector<std::pair<const char*, Bytes>>& extra = {}) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(png, "IHDR", header);
    for (const auto& [type, data] : extra) {
        PutChunk(png, type, data);
    }
    PutChunk(png, "IDAT", Deflate(Bytes(static_cast<std::size_t>(width * 3 + 1) * rows, 0)));
    PutChunk(png, "IEND", {});
    return png;
}

TEST(DownloadBounds, OnlyPngAndJpegAreDecodedFromTheNetwork) {
    const platform::DecodedImage image = test::SolidImage(12, 10, 0x3366CC);
    struct Case {
        const char* name;
        std::optional<Bytes> encoded;
        bool downloaded;
    } const cases[] = {
        {"png", platform::EncodePng(image), true},
        {"jpeg", platform::EncodeJpeg(image), true},
        {"gif", platform::EncodeGif(image), false},
        {"tiff", platform::EncodeTiff(image), false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.encoded) << c.name;
        const auto downloaded = platform::DecodeDownloadedImage(*c.encoded, 64);
        EXPECT_EQ(downloaded.has_value(), c.downloaded) << c.name;
        // Local conversions still read every format.
        EXPECT_TRUE(platform::DecodeImage(*c.encoded)) << c.name;
    }
}

TEST(DownloadBounds, SidesAreCheckedOnTheHeaderBeforeAnyPixelMemory) {
    struct Case {
        std::uint32_t width;
        std::uint32_t height;
        std::int64_t maxSide;
    } const cases[] = {
        {100000, 100000, platform::kMaxImageSide}, // beyond every limit
        {16384, 4096, 2048},                       // within the decoding limits, not the bound
        {4096, 16384, 2048},
        {2049, 8, 2048}, // one pixel over, either way round
        {8, 2049, 2048},
    };
    for (const Case& c : cases) {
        const Bytes png = HandMadePng(c.width, c.height, 0);
        test::AllocationProbe probe;
        EXPECT_FALSE(platform::DecodeDownloadedImage(png, c.maxSide)) << c.width << "x" << c.height;
        EXPECT_LT(probe.Largest(), 1u << 20) << c.width << "x" << c.height;
    }
    const auto atTheBound = platform::DecodeDownloadedImage(HandMadePng(2048, 2, 2), 2048);
    ASSERT_TRUE(atTheBound);
    EXPECT_EQ(atTheBound->width, 2048);
}

long ProcStatusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

// Each zTXt chunk below holds 1 KB that inflates to a megabyte, and a decoder that keeps the
// texts holds them all until the picture is done: 90 MB for a 100 KB file. Measured in a child
// process, whose peak resident size starts afresh.
TEST(DownloadBounds, CompressedTextChunksAreNotInflated) {
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes inflated = Deflate(Bytes(1000000, 'x'));
    text.insert(text.end(), inflated.begin(), inflated.end());
    std::vector<std::pair<const char*, Bytes>> chunks(90, {"zTXt", text});
    const Bytes png = HandMadePng(8, 8, 8, chunks);

    const test::ChildEnd end = test::RunInChild([&] {
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = ProcStatusKiB("VmRSS");
        const bool decoded = platform::DecodeDownloadedImage(png, 64).has_value();
        const long grown = ProcStatusKiB("VmHWM") - before;
        return !decoded ? 2 : grown > 32 * 1024 ? 3 : 0;
    });
    ASSERT_TRUE(end.exited);
    EXPECT_EQ(end.code, 0) << "2: not decoded, 3: the texts were kept";
}

} // namespace
} // namespace vexmora
