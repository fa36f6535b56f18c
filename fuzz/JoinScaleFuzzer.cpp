// JoinImages, JoinTiles and ScaleImage on arbitrary pairs of pictures, as the framing of a
// downloaded picture and the tile mosaics use them; and the scaler's resampling on arbitrary
// colour arrays and sizes.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/FuzzCheck.h"
#include "fuzz/PicturePair.h"
#include "imaging/BmpCodec.h"
#include "imaging/JoinImages.h"
#include "imaging/ScaleImage.h"

using namespace vexmora;

namespace {

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
};

Size DecodedSize(const Bytes& picture) {
    if (picture.size() < 3) {
        return {};
    }
    const auto decoded = DecodeAnyImage(picture);
    return decoded ? Size{decoded->width, decoded->height} : Size{};
}

void CheckJoin(const Bytes& joined, const Size& a, const Size& b, bool vertical) {
    const Size expected = vertical ? Size{std::max(a.width, b.width), a.height + b.height}
                                   : Size{a.width + b.width, std::max(a.height, b.height)};
    if (joined.empty()) {
        // Only a canvas beyond the decoding limits is refused.
        FUZZ_CHECK(!platform::WithinDecodeLimits(expected.width, expected.height));
        return;
    }
    FUZZ_CHECK(joined.size() ==
               54 + 4 * static_cast<std::size_t>(expected.width * expected.height));
    if (expected.width > 0 && expected.height > 0) {
        const auto decoded = DecodeBmp(joined);
        FUZZ_CHECK(decoded && decoded->width == expected.width &&
                   decoded->height == expected.height);
    }
}

void CheckScale(const Bytes& scaled, const Bytes& source, std::int32_t width, std::int32_t height) {
    const auto decoded = DecodeBmp(scaled);
    FUZZ_CHECK(decoded);
    const Size size = DecodedSize(source);
    if (size.width > 0 && platform::WithinDecodeLimits(width, height)) {
        FUZZ_CHECK(decoded->width == width && decoded->height == height);
    } else {
        FUZZ_CHECK(decoded->width == 1 && decoded->height == 1);
    }
}

// Point sampling to the picture's own size keeps every pixel where it was.
void CheckSameSizeScale(const Bytes& picture) {
    const auto decoded = picture.size() < 3 ? std::nullopt : DecodeAnyImage(picture);
    if (!decoded || decoded->hasAlpha ||
        static_cast<std::int64_t>(decoded->width) * decoded->height > 512 * 512) {
        return;
    }
    const auto scaled = DecodeBmp(ScaleImage(picture, decoded->width, decoded->height, false));
    FUZZ_CHECK(scaled && scaled->width == decoded->width && scaled->height == decoded->height);
    for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            FUZZ_CHECK(scaled->pixels[i + c] == decoded->pixels[i + c]);
        }
    }
}

// The resampling functions on a colour array made from the input's bytes.
void FuzzResampling(const fuzz::PicturePair& pair) {
    const Bytes& bytes = pair.first;
    const std::int32_t sourceWidth = bytes.empty() ? 0 : bytes[0] % 40;
    const std::int32_t sourceHeight = bytes.size() < 2 ? 0 : bytes[1] % 40;
    ColorArray source;
    for (std::size_t i = 2; i + 2 < bytes.size(); i += 3) {
        source.push_back(bytes[i] | bytes[i + 1] << 8 |
                         static_cast<std::uint32_t>(bytes[i + 2]) << 16);
    }
    const std::int32_t targetWidth = pair.width % 300;
    const std::int32_t targetHeight = pair.height % 300;
    const PixelScaler scaler;
    for (const bool smooth : {false, true}) {
        ColorArray out{7};
        const bool scaled = smooth ? scaler.ScaleAverage(source, sourceWidth, sourceHeight,
                                                         targetWidth, targetHeight, out)
                                   : scaler.ScaleNearest(source, sourceWidth, sourceHeight,
                                                         targetWidth, targetHeight, out);
        if (scaled) {
            FUZZ_CHECK(out.size() == static_cast<std::size_t>(targetWidth) * targetHeight);
        } else {
            FUZZ_CHECK(out == ColorArray{7});
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::PicturePair pair = fuzz::ReadPicturePair(data, size);
    const Size a = DecodedSize(pair.first);
    const Size b = DecodedSize(pair.second);

    const Bytes joined = JoinImages(pair.first, pair.second, pair.vertical, pair.background);
    CheckJoin(joined, a, b, pair.vertical);

    // The one-canvas mosaic gives the bytes of the three joins it stands for, unless it is
    // beyond the limits (then it is refused whole, where a join of the halves is not).
    const Bytes tiles = JoinTiles(pair.first, pair.second, pair.second, pair.first);
    if (!tiles.empty()) {
        const Bytes threeJoins = JoinImages(JoinImages(pair.first, pair.second, false),
                                            JoinImages(pair.second, pair.first, false), true);
        FUZZ_CHECK(tiles == threeJoins);
    }

    const Bytes scaled = ScaleImage(pair.first, pair.width, pair.height, pair.smooth);
    CheckScale(scaled, pair.first, pair.width, pair.height);
    if (!joined.empty()) {
        CheckScale(ScaleImage(joined, pair.height, pair.width, !pair.smooth), joined, pair.height,
                   pair.width);
    }
    CheckSameSizeScale(pair.second);
    FuzzResampling(pair);
    return 0;
}
