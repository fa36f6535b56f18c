#pragma once

#include <cstdint>
#include <optional>

#include "net/Text.h"
#include "platform/ImageCodec.h"

// Every picture that comes from a server is judged here before anything else decodes it. A
// download is read only as PNG, JPEG or BMP (what the servers send), and a picture whose header
// claims sides far beyond what its server serves is a failed download, refused before any pixel
// memory is taken: on a path without TLS checks anyone can answer in a server's place.
namespace vexmora {

// Tiles are 256 (FengYun-4A) or 550 (Himawari-8) pixels a side. Four tiles at this bound join
// into 4096 x 4096, 64 MiB of pixels.
inline constexpr std::int64_t kMaxTileSide = 2048;
// Thumbnails are 550 pixels a side (Himawari-8) or about a thousand (FengYun-4A and -4B, whose
// sizes the operators do not publish); one at this bound decodes to 64 MiB.
inline constexpr std::int64_t kMaxThumbnailSide = 4096;

// The downloaded picture decoded, or nothing when it is no PNG, JPEG or BMP, a side is longer
// than `maxSide` (or the decoding limits), or it is damaged.
std::optional<platform::DecodedImage> DecodeDownloadedPicture(const Bytes& image,
                                                              std::int64_t maxSide);

// True when the bytes are a downloaded picture (PNG, JPEG or BMP, recognised by their
// signature) that decodes to at least one pixel within `maxSide`. An error page, an empty body
// or a damaged download is not a picture, however long it is.
bool IsDecodableImage(const Bytes& image, std::int64_t maxSide = platform::kMaxImageSide);

// Whether the file's header claims a PNG, JPEG or BMP picture with sides within `maxSide`,
// read from the first bytes only: what a download must be before anything else is asked of its
// server. A picture with such a header may still be damaged further on.
bool PictureHeaderWithin(const Bytes& image, std::int64_t maxSide);

// The picture decoded once and written as an uncompressed BMP file image with the same pixels,
// or nothing when IsDecodableImage would be false. Joining tiles in this form spares the join a
// second decode of every compressed tile.
std::optional<Bytes> DecodeToBmp(const Bytes& image,
                                 std::int64_t maxSide = platform::kMaxImageSide);

// Judges one thumbnail answer that is handed on as it arrived: true when it is a picture within
// kMaxThumbnailSide. Otherwise an answer that looks like a picture (a kind not read from the
// network, too large, or damaged) is emptied, so that its bytes never reach a decoder later; an
// answer that is no picture at all (an error page) stays as it is, for the cycle to judge.
bool KeepThumbnail(Bytes& answer);

} // namespace vexmora
