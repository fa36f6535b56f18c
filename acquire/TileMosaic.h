#pragma once

#include <functional>
#include <vector>

#include "net/Text.h"

namespace vexmora {

// Downloads four tiles with `get`, one after the other (top left, top right, bottom left,
// bottom right), and joins them two by two into one BMP picture; tiles are decoded on two cores
// while the next ones download. Empty unless every tile decodes within kMaxTileSide, so a dead
// tile server, an error page or a tile far larger than any server sends never becomes part of a
// picture. With `stopAtBadTile` (another server follows) no tile is asked for after one whose
// header is no tile's (PictureHeaderWithin), nor more than one after a damaged one.
Bytes FetchTileMosaic(const std::vector<Text>& tileUrls,
                      const std::function<Bytes(const Text& url)>& get, bool stopAtBadTile = false);

} // namespace vexmora
