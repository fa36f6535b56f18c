#include "acquire/TileMosaic.h"

#include "acquire/PictureCheck.h"
#include "imaging/JoinImages.h"

namespace vexmora {

Bytes FetchTileMosaic(const std::vector<Text>& tileUrls,
                      const std::function<Bytes(const Text& url)>& get, bool stopAtBadTile) {
    if (tileUrls.size() != 4) {
        return {};
    }
    std::vector<Bytes> tiles;
    bool whole = true;
    for (const Text& url : tileUrls) {
        std::optional<Bytes> decoded = DecodeToBmp(get(url), kMaxTileSide);
        whole = whole && decoded.has_value();
        if (!whole && stopAtBadTile) {
            return {};
        }
        tiles.push_back(decoded ? std::move(*decoded) : Bytes());
    }
    if (!whole) {
        return {};
    }
    return JoinTiles(tiles[0], tiles[1], tiles[2], tiles[3]);
}

} // namespace vexmora
