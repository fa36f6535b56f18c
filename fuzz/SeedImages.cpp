// Writes the seed pictures of the image targets into FOLDER/<target>/: small pictures of every
// layout each reader knows, made with our encoders (and BMP headers built by hand), so that no
// binary file needs to be kept in the repository.
//
//   fuzz_seed_images FOLDER
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "fuzz/PicturePair.h"
#include "fuzz/SeedCodecs.h"
#include "imaging/BmpCodec.h"
#include "platform/ImageCodec.h"

using namespace vexmora;

namespace {

// RGBA pixels, four bytes each, in row order; the values wrap modulo 256 (x = 7 gives 280, stored
// as 24), and the fourth byte is 255 unless alpha is set.
platform::DecodedImage Picture(std::int32_t width, std::int32_t height, bool alpha) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    image.hasAlpha = alpha;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(static_cast<std::uint8_t>(x * 40));
            image.pixels.push_back(static_cast<std::uint8_t>(y * 60));
            image.pixels.push_back(static_cast<std::uint8_t>((x + y) * 25));
            image.pixels.push_back(alpha ? static_cast<std::uint8_t>(x * 80) : 255);
        }
    }
    return image;
}

// Appends the low `bytes` bytes of value, least significant first.
void Put(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The masks are used only with bitFields: the first three go in the block after a 40-byte header,
// and all four go inside V4 and V5 headers.
struct BmpLayout {
    int bits = 24;
    std::uint32_t headerSize = 40; // 12 (core), 40, 108 (V4) or 124 (V5)
    bool topDown = false;
    bool bitFields = false;
    std::uint32_t masks[4] = {0xF800, 0x07E0, 0x001F, 0}; // red, green, blue, alpha
};

// A 5 x 3 BMP in the given layout, its pixel bytes a pattern (palette indexes within the table).
Bytes MakeBmp(const BmpLayout& layout) {
    const std::int32_t width = 5, height = 3;
    const bool core = layout.headerSize == 12;
    // Only depths up to 8 have a palette: 1 bit gives 2 entries, 4 bits 16 and 8 bits 256.
    const std::uint32_t paletteEntries = layout.bits <= 8 ? 1u << layout.bits : 0;
    const std::uint32_t paletteBytes = paletteEntries * (core ? 3 : 4);
    // A separate mask block follows only the 40-byte header; the larger headers carry their masks
    // inside.
    const std::uint32_t maskBytes = layout.bitFields && layout.headerSize == 40 ? 12 : 0;
    // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
    // 16 bytes; at 1 bit, 5 bits round up to one word of 4 bytes.
    const std::uint32_t stride = ((width * layout.bits + 31) / 32) * 4;
    // The 14-byte file header, the info header, the masks and the palette; 8 bits with a 40-byte
    // header gives 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = 14 + layout.headerSize + maskBytes + paletteBytes;
    Bytes out{'B', 'M'};
    Put(out, offset + stride * height, 4);
    Put(out, 0, 4);
    Put(out, offset, 4);
    Put(out, layout.headerSize, 4);
    if (core) {
        Put(out, width, 2);
        Put(out, height, 2);
        Put(out, 1, 2);
        Put(out, layout.bits, 2);
    } else {
        Put(out, width, 4);
        // A negative height marks rows stored top to bottom.
        Put(out, static_cast<std::uint32_t>(layout.topDown ? -height : height), 4);
        Put(out, 1, 2);
        Put(out, layout.bits, 2);
        // Compression 3 selects bit fields and 0 selects none.
        Put(out, layout.bitFields ? 3 : 0, 4);
        Put(out, stride * height, 4);
        Put(out, 2835, 4);
        Put(out, 2835, 4);
        Put(out, paletteEntries, 4);
        Put(out, 0, 4);
        // After the four masks and the colour space tag come 36 bytes of endpoints and 12 bytes of
        // gamma, left zero.
        if (layout.headerSize >= 108) {
            for (const std::uint32_t mask : layout.masks) {
                Put(out, mask, 4);
            }
            Put(out, 0x73524742, 4); // "sRGB"
            out.resize(out.size() + 36 + 12);
        }
        if (layout.headerSize == 124) {
            // The V5 header adds the rendering intent, then 12 zero bytes for profile offset,
            // profile size and reserved.
            Put(out, 4, 4);
            out.resize(out.size() + 12);
        }
        if (maskBytes) {
            for (int i = 0; i < 3; ++i) {
                Put(out, layout.masks[i], 4);
            }
        }
    }
    // Entries are written blue, green, red, with a fourth reserved byte unless the header is the
    // 12-byte core one.
    for (std::uint32_t i = 0; i < paletteEntries; ++i) {
        out.push_back(static_cast<std::uint8_t>(i * 17));
        out.push_back(static_cast<std::uint8_t>(255 - i));
        out.push_back(static_cast<std::uint8_t>(i * 5));
        if (!core) {
            out.push_back(0);
        }
    }
    // Padding bytes get the pattern too; at 8 bits and below each byte stays under 16, so 8-bit
    // indexes stay inside the table.
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::uint32_t i = 0; i < stride; ++i) {
            out.push_back(
                static_cast<std::uint8_t>((i * 37 + y * 91) & (layout.bits <= 8 ? 0x0F : 0xFF)));
        }
    }
    return out;
}

// main picks bmp[0] (1-bit), bmp[4] (24-bit) and bmp[6] (top-down 24-bit) by position, so that
// order must be kept.
std::vector<Bytes> BmpSeeds() {
    std::vector<Bytes> seeds;
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
        seeds.push_back(MakeBmp({.bits = bits}));
    }
    seeds.push_back(MakeBmp({.bits = 24, .topDown = true}));
    seeds.push_back(MakeBmp({.bits = 8, .headerSize = 12}));
    seeds.push_back(MakeBmp({.bits = 24, .headerSize = 12}));
    seeds.push_back(MakeBmp({.bits = 16, .bitFields = true}));
    seeds.push_back(MakeBmp({.bits = 32,
                             .headerSize = 40,
                             .bitFields = true,
                             .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0}}));
    seeds.push_back(MakeBmp({.bits = 32,
                             .headerSize = 124,
                             .bitFields = true,
                             .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}));
    seeds.push_back(MakeBmp({.bits = 16,
                             .headerSize = 108,
                             .topDown = true,
                             .bitFields = true,
                             .masks = {0x7C00, 0x03E0, 0x001F, 0x8000}}));
    // This picture comes from the encoder and has alpha; it is added only when encoding succeeds.
    if (auto encoded = EncodeBmp(Picture(7, 4, true))) {
        seeds.push_back(*encoded);
    }
    return seeds;
}

// Failed encodings are skipped, so a list of four means every picture encoded, which main needs
// before it indexes up to [3].
std::vector<Bytes>
Encoded(const std::function<std::optional<Bytes>(const platform::DecodedImage&)>& encode) {
    std::vector<Bytes> seeds;
    for (const auto& image : {Picture(1, 1, false), Picture(6, 4, false), Picture(5, 9, true),
                              Picture(33, 17, false)}) {
        if (auto bytes = encode(image)) {
            seeds.push_back(std::move(*bytes));
        }
    }
    return seeds;
}

// Files are named seed-0, seed-1 and so on, and earlier files are overwritten. The stream state,
// checked after each write, also catches a file that failed to open; the loop stops at the first
// failure.
bool WriteSeeds(const std::filesystem::path& folder, const std::vector<Bytes>& seeds) {
    std::filesystem::create_directories(folder);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::ofstream out(folder / ("seed-" + std::to_string(i)),
                          std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seeds[i].data()),
                  static_cast<std::streamsize>(seeds[i].size()));
        if (!out) {
            std::cerr << "cannot write the seeds in " << folder << "\n";
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: fuzz_seed_images FOLDER\n";
        return 2;
    }
    const std::filesystem::path root = argv[1];
    auto png = Encoded([](const auto& image) { return platform::EncodePng(image); });
    auto jpeg = Encoded([](const auto& image) { return platform::EncodeJpeg(image, 90); });
    auto gif = Encoded([](const auto& image) { return platform::EncodeGif(image); });
    auto tiff = Encoded([](const auto& image) { return platform::EncodeTiff(image); });
    auto bmp = BmpSeeds();
    // The pairs below index each encoder's list up to [3], so all four pictures must be present.
    if (png.size() < 4 || jpeg.size() < 4 || gif.size() < 4 || tiff.size() < 4) {
        std::cerr << "an encoder failed on a seed picture\n";
        return 1;
    }

    // Pairs for the joins and scales: mixed formats, sizes and orientations, and one input
    // that is no picture.
    std::vector<Bytes> pairs;
    // A second input that no reader accepts, so that one side of the pair fails to decode.
    const Bytes none = {'n', 'o', 'n', 'e'};
    const Bytes* firsts[] = {&png[1], &jpeg[2], &bmp[4], &gif[1], &tiff[3], &none};
    const Bytes* seconds[] = {&bmp[0], &png[2], &jpeg[3], &none, &bmp[6], &gif[2]};
    // For i = 0 to 5: odd i join vertically, i = 0 and 3 scale smoothly, and only i = 2 has
    // background 0. Widths run 3, 53 … 253 and heights 60, 51 … 15, all inside TargetSide's range.
    for (std::size_t i = 0; i < std::size(firsts); ++i) {
        fuzz::PicturePair pair;
        pair.vertical = i % 2 == 1;
        pair.smooth = i % 3 == 0;
        pair.background = i == 2 ? 0 : 0x00336699;
        pair.width = static_cast<std::int32_t>(3 + 50 * i);
        pair.height = static_cast<std::int32_t>(60 - 9 * i);
        pair.first = *firsts[i];
        pair.second = *seconds[i];
        pairs.push_back(fuzz::WritePicturePair(pair));
    }

    // The layout seeds are added only after the pairs are built, so the indexes above still refer
    // to the encoder pictures.
    for (auto& seed : fuzz::PngLayoutSeeds()) {
        png.push_back(std::move(seed));
    }
    for (auto& seed : fuzz::JpegLayoutSeeds()) {
        jpeg.push_back(std::move(seed));
    }
    // A seed our readers refuse would start the fuzzers off the main paths.
    for (const auto* seeds : {&png, &jpeg, &gif, &tiff, &bmp}) {
        for (const Bytes& seed : *seeds) {
            if (!DecodeAnyImage(seed)) {
                std::cerr << "a seed picture does not decode\n";
                return 1;
            }
        }
    }
    // && stops at the first folder that fails; the BMP seeds go to two targets, and so do the
    // pairs.
    const bool written =
        WriteSeeds(root / "convert_png", png) && WriteSeeds(root / "convert_jpeg", jpeg) &&
        WriteSeeds(root / "convert_gif", gif) && WriteSeeds(root / "convert_tiff", tiff) &&
        WriteSeeds(root / "convert_bmp", bmp) && WriteSeeds(root / "bmp_reader", bmp) &&
        WriteSeeds(root / "join_scale", pairs) && WriteSeeds(root / "downloaded_pictures", pairs);
    return written ? 0 : 1;
}
