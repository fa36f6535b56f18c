#pragma once

#include <cstdint>

#include "acquire/Endpoints.h"
#include "acquire/ServerFailover.h"
#include "net/Text.h"

// The FengYun-4B full disk, which the FengYun-4A requests fall back to: FengYun-4A stopped its
// real-time service when FengYun-4B took over its place in March 2024. Its pictures are a square
// disk with a strip of logos below it; both operations cut them to that square, so the Earth stays
// round when the picture is scaled to a square or framed. Both block the calling thread. With no
// FengYun-4B base configured they return empty bytes at once and make no request.
namespace vexmora {

// The smallest side of the high-definition picture: the JPEG is decoded at the smallest of the
// codec's scales that gives at least this, which for the full-size disk is one eighth.
inline constexpr int kFengYun4bHdMinSide = 1024;

Text FengYun4bThumbnailUrl(const Text& base);
Text FengYun4bListUrl(const Text& base);

// The fixed thumbnail of the latest scan, cut to its top square when taller than wide, as a BMP
// picture; empty when no base gives a picture within kMaxThumbnailSide.
Bytes FetchFengYun4bThumbnail(const Endpoints& endpoints, LastServers* last = nullptr,
                              const FetchLimits& limits = {});

// The newest picture of the image list (seconds since 1970 UTC `now` judge its age), decoded
// down to at least kFengYun4bHdMinSide a side and cut to its top square, as a BMP picture; empty
// when no base gives one (no list, no fresh entry, an address off the list's host, a picture
// that does not decode). The picture has a bound of its own, larger than a thumbnail's
// (10992 x 11912 at full size): a JPEG of at most 16384 pixels a side, decoded by
// platform::DecodeJpegTopSquare within 32 MiB of decoder memory and kMaxJpegScans scans, to at
// most 2048 pixels a side.
Bytes FetchFengYun4bHd(const Endpoints& endpoints, std::int64_t now, LastServers* last = nullptr,
                       const FetchLimits& limits = {});

} // namespace vexmora
