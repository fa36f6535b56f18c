#pragma once

#include <functional>
#include <vector>

#include "net/Text.h"

namespace vexmora {

// Downloads four tiles with `get`, one after the other (top left, top right, bottom left,
// bottom right), and joins them two by two into one BMP picture. Empty unless every tile
// decodes within kMaxTileSide, so a dead tile server, an error page or a tile far larger than
// any server sends never becomes part of a picture. With
// `stopAtBadTile` no tile is asked for after one that is not a picture (another server follows).
Bytes FetchTileMosaic(const std::vector<Text>& tileUrls,
                      const std::function<Bytes(const Text& url)>& get, bool stopAtBadTile = false);

} // namespace vexmora
