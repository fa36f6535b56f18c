#pragma once

#include <cstddef>
#include <vector>

#include "acquire/Endpoints.h"
#include "acquire/ServerFailover.h"
#include "net/Text.h"

// The Himawari-8 full disk: one 550-pixel PNG thumbnail, or the four 550-pixel tiles of the
// two-by-two level joined into one picture. Each operation reads the latest-image index itself;
// nothing is cached. Both block the calling thread.
//
// The server has a list of bases, each the folder that holds "img/". A fetch (index and
// thumbnail, or index and four tiles) that ends without a picture on one base is made again,
// whole, on the next, within `limits`; `last` (when given) remembers the base that served.
namespace vexmora {

// The date text turned into a path: every "-" and " " becomes "/", every ":" goes
// ("2019-08-12 03:40:00" gives "2019/08/12/034000").
Text HimawariDatePath(const Text& date);

// The first quoted value after a colon in the index body, read up to its first zero byte with
// no character-set conversion; empty when there is none, or when it is longer than
// kMaxHimawariDateLength.
Text ReadHimawariDate(const Bytes& index);

// The server writes 19 characters ("2019-08-12 03:40:00"). A longer value is an answer no
// server gives, and it would grow every following address (the tiles, the thumbnail) by as
// much: a hostile index of megabytes would be sent back as megabyte-long requests.
inline constexpr std::size_t kMaxHimawariDateLength = 64;

// HimawariDatePath of the latest date on `base` followed by "_0_0.png"; "_0_0.png" alone when
// the index gives no date.
Text HimawariThumbnailPath(const Text& base);

// The thumbnail of the first base that gives a picture within kMaxThumbnailSide; otherwise the
// last base's answer (empty when nothing arrived, or when it looked like a picture that
// KeepThumbnail refuses). On each base the thumbnail is requested even when the index
// gave no date.
Bytes FetchHimawariThumbnail(const Endpoints& endpoints = CompiledEndpoints(),
                             LastServers* last = nullptr, const FetchLimits& limits = {});

// The tile base address on `base` with the date path, without ending; empty when the index
// gives no date.
Text HimawariTileBase(const Text& base);

// The four tiles of the first base that gives all four, joined into one BMP picture
// (1100 x 1100; a tile beyond kMaxTileSide is no picture). Empty when no base does; a base whose
// index gives no date is asked for no tile.
Bytes FetchHimawariHd(const Endpoints& endpoints = CompiledEndpoints(), LastServers* last = nullptr,
                      const FetchLimits& limits = {});

// The four tile addresses for a tile base, in fetch order: top left, top right, bottom left,
// bottom right.
std::vector<Text> HimawariTileUrls(const Text& tileBase);

Text HimawariIndexUrl(const Text& base);

} // namespace vexmora
