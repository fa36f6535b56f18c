// The checks every downloaded picture passes before anything else decodes it, and the tile
// mosaic that joins four downloaded tiles, on arbitrary pairs of pictures (the layout of
// PicturePair.h; its "smooth" flag stands for stopAtBadTile here).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "acquire/PictureCheck.h"
#include "acquire/TileMosaic.h"
#include "fuzz/FuzzCheck.h"
#include "fuzz/PicturePair.h"
#include "imaging/BmpCodec.h"
#include "imaging/JoinImages.h"
#include "platform/ImageCodec.h"

using namespace vexmora;

namespace {

void CheckDownloaded(const Bytes& picture) {
    const platform::CodecFormat format = platform::SniffCodecFormat(picture);
    const bool neverFromNetwork =
        format == platform::CodecFormat::Gif || format == platform::CodecFormat::Tiff;
    for (const std::int64_t maxSide : {kMaxTileSide, kMaxThumbnailSide}) {
        const auto decoded = DecodeDownloadedPicture(picture, maxSide);
        FUZZ_CHECK(decoded.has_value() == IsDecodableImage(picture, maxSide));
        if (!decoded) {
            FUZZ_CHECK(!DecodeToBmp(picture, maxSide));
            continue;
        }
        FUZZ_CHECK(!neverFromNetwork);
        FUZZ_CHECK(platform::WithinDecodeLimits(decoded->width, decoded->height, maxSide));
        // The BMP form holds the same pixels.
        const auto bmp = DecodeToBmp(picture, maxSide);
        FUZZ_CHECK(bmp);
        const auto again = DecodeBmp(*bmp);
        FUZZ_CHECK(again && again->width == decoded->width && again->height == decoded->height);
        for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
            for (std::size_t c = 0; c < 3; ++c) {
                FUZZ_CHECK(again->pixels[i + c] == decoded->pixels[i + c]);
            }
        }
    }
    FUZZ_CHECK(!neverFromNetwork ||
               !platform::DecodeDownloadedImage(picture, platform::kMaxImageSide));

    // A thumbnail answer is kept as it came, emptied, or left for the cycle to judge.
    Bytes answer = picture;
    if (KeepThumbnail(answer)) {
        FUZZ_CHECK(answer == picture && IsDecodableImage(picture, kMaxThumbnailSide));
    } else {
        FUZZ_CHECK(answer.empty() || answer == picture);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::PicturePair pair = fuzz::ReadPicturePair(data, size);
    CheckDownloaded(pair.first);
    CheckDownloaded(pair.second);

    // A server that answers the four tile requests with first, second, second, first.
    const std::vector<Text> urls = {"tile-0", "tile-1", "tile-2", "tile-3"};
    int asked = 0;
    const Bytes mosaic = FetchTileMosaic(
        urls,
        [&](const Text& url) {
            ++asked;
            return url == "tile-0" || url == "tile-3" ? pair.first : pair.second;
        },
        pair.smooth);
    const bool tilesGood =
        IsDecodableImage(pair.first, kMaxTileSide) && IsDecodableImage(pair.second, kMaxTileSide);
    FUZZ_CHECK(mosaic.empty() != tilesGood);
    if (tilesGood) {
        FUZZ_CHECK(asked == 4 && DecodeBmp(mosaic));
        // Placed as they come or joined on a background: the one join's bytes.
        const Bytes first = *DecodeToBmp(pair.first, kMaxTileSide);
        const Bytes second = *DecodeToBmp(pair.second, kMaxTileSide);
        FUZZ_CHECK(mosaic == JoinTiles(first, second, second, first));
    }
    if (pair.smooth && !PictureHeaderWithin(pair.first, kMaxTileSide)) {
        FUZZ_CHECK(asked == 1); // no tile is asked for after one that is no tile
    } else if (pair.smooth && !IsDecodableImage(pair.first, kMaxTileSide)) {
        FUZZ_CHECK(asked <= 2); // damaged: found while the next one downloads
    }
    // A header within the bound is what every tile that decodes has.
    FUZZ_CHECK(!IsDecodableImage(pair.first, kMaxTileSide) ||
               PictureHeaderWithin(pair.first, kMaxTileSide));
    return 0;
}
