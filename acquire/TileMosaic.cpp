#include "acquire/TileMosaic.h"

#include "acquire/PictureCheck.h"
#include "imaging/JoinImages.h"

namespace vexmora {
namespace {

// Tiles of different sizes leave background between them, which the general join paints: it
// gets the downloads decoded again. No server sends such tiles, so speed does not matter here.
Bytes JoinDownloads(const std::vector<Bytes>& downloads) {
    std::vector<Bytes> tiles;
    for (const Bytes& download : downloads) {
        tiles.push_back(DecodeToBmp(download, kMaxTileSide).value_or(Bytes()));
    }
    return JoinTiles(tiles[0], tiles[1], tiles[2], tiles[3]);
}

} // namespace

Bytes FetchTileMosaic(const std::vector<Text>& tileUrls,
                      const std::function<Bytes(const Text& url)>& get, bool stopAtBadTile) {
    if (tileUrls.size() != 4) {
        return {};
    }
    // Each tile goes into its quarter as soon as it is decoded, while the next one is asked
    // for: the picture is whole when the last tile is decoded.
    TileCanvas canvas;
    bool oneSize = true;
    bool whole = true;
    std::vector<Bytes> downloads;
    for (int quarter = 0; quarter < 4; ++quarter) {
        Bytes download = get(tileUrls[static_cast<std::size_t>(quarter)]);
        const std::optional<platform::DecodedImage> tile =
            DecodeDownloadedPicture(download, kMaxTileSide);
        whole = whole && tile.has_value();
        if (!whole && stopAtBadTile) {
            return {};
        }
        if (whole && oneSize) {
            oneSize = canvas.Place(quarter, *tile);
        }
        downloads.push_back(std::move(download));
    }
    if (!whole) {
        return {};
    }
    return oneSize ? canvas.TakeBmpBytes() : JoinDownloads(downloads);
}

} // namespace vexmora
