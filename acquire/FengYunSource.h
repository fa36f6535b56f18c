#pragma once

#include <cstddef>
#include <vector>

#include "acquire/Endpoints.h"
#include "acquire/ServerFailover.h"
#include "net/Text.h"

// The FengYun-4A full disk: a ready-made JPEG thumbnail, or four 256 x 256 map tiles of the
// newest scan joined two by two. Both block the calling thread (the refresh worker). Each server
// role has a list of bases: a fetch that ends without a picture on one is made again on the
// next, within `limits`; `last` (when given) remembers the base that served for the next call.
namespace vexmora {

// The body of one GET of the thumbnail, as delivered by the first base whose answer is a
// picture within kMaxThumbnailSide; otherwise the last base's answer (empty when nothing
// arrived, or when it looked like a picture that KeepThumbnail refuses).
Bytes FetchFengYunThumbnail(const Endpoints& endpoints = CompiledEndpoints(),
                            LastServers* last = nullptr, const FetchLimits& limits = {});

// The four tiles of the newest time in the data-time answer, joined into one BMP picture
// (512 x 512 for 256-pixel tiles; a tile beyond kMaxTileSide is no picture). The query is asked of
// its bases until one names a date and a time, then the tiles of the tile bases until one gives all
// four. Empty when no query base names a date and a time, or when no tile base gives four pictures:
// a partial mosaic is not the Earth.
Bytes FetchFengYunHd(const Endpoints& endpoints = CompiledEndpoints(), LastServers* last = nullptr,
                     const FetchLimits& limits = {});

// The addresses it requests on one base, for callers that want to show or test them.
Text FengYunThumbnailUrl(const Text& base);
Text FengYunQueryUrl(const Text& base);
// The tile template with the date and the time put in, "位置" still in it.
Text FengYunTileTemplate(const Text& date, const Text& time, const Text& base);
// The four tile addresses in fetch order: top left, top right, bottom left, bottom right.
std::vector<Text> FengYunTileUrls(const Text& date, const Text& time, const Text& base);

// Reads the data-time answer (GBK): the last date and the first four characters of the last
// time, each list on its own. False when either list is empty, or when the date is longer than
// kMaxFengYunDateLength.
bool ReadFengYunDataTime(const Text& answer, Text& date, Text& time);

// The service writes eight digits ("20190812"). A longer value is an answer no server gives,
// and it would grow each of the four tile addresses by as much.
inline constexpr std::size_t kMaxFengYunDateLength = 64;

} // namespace vexmora
