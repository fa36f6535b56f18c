#pragma once

#include <cstdint>
#include <mutex>

#include "imaging/BitmapSurface.h"
#include "net/Text.h"
#include "platform/ImageCodec.h"

namespace vexmora {

// Puts `second` to the right of `first` (vertical = false) or below it (vertical = true) and
// returns the picture as a 32-bit bottom-up BMP file image (54 + 4 * W * H bytes). The canvas is
// as long as both images along the joining axis and as wide as the larger across it; the smaller
// image is centred across it (an odd spare pixel goes after it) on `background`, a colour
// R | G<<8 | B<<16 where 0 means white. An input that cannot be decoded is left out; when neither
// can be decoded the result is a 54-byte BMP of 0 x 0 pixels; a canvas beyond the decoding
// limits (platform::WithinDecodeLimits) is not made and the result is empty.
Bytes JoinImages(const Bytes& first, const Bytes& second, bool vertical,
                 std::uint32_t background = 0);

// The 2 x 2 join of four tiles (top left, top right, bottom left, bottom right): the bytes of
// JoinImages(JoinImages(topLeft, topRight), JoinImages(bottomLeft, bottomRight), vertical), made
// in one canvas when the four are of one size. Empty when the joined picture would exceed the
// decoding limits.
Bytes JoinTiles(const Bytes& topLeft, const Bytes& topRight, const Bytes& bottomLeft,
                const Bytes& bottomRight);

// JoinTiles for four tiles of one size that come one at a time: each is placed into its quarter
// as soon as it is decoded, so the picture is joined when the last tile is, and no tile is kept.
// Two threads may place tiles at once (each writes its own quarter).
class TileCanvas {
public:
    // Quarters 0 to 3: top left, top right, bottom left, bottom right. False, and nothing placed,
    // for a tile of another size than the first one placed, or a first tile whose joined
    // picture would exceed the decoding limits (or find no memory): JoinTiles decides those.
    bool Place(int quarter, const platform::DecodedImage& tile);

    enum class Fit { NotAPicture, Placed, NotPlaced };
    // A PNG or JPEG download (within `maxSide`) decoded straight into its quarter: the bytes
    // Place gives for the decoded tile, without a copy of it. NotPlaced: a picture that Place
    // would refuse; it was decoded aside to tell.
    Fit Decode(int quarter, const Bytes& download, std::int64_t maxSide);

    // The bytes JoinTiles gives for the four tiles once all four quarters are placed; else
    // empty. Only once every Place and Decode has returned.
    Bytes TakeBmpBytes();

private:
    // The top-left pixel of the quarter for a tile of this size (the first one sizes the
    // canvas), or nothing when Place would refuse the tile.
    std::uint8_t* Quarter(int quarter, std::int32_t width, std::int32_t height);
    void MarkPlaced(int quarter);

    std::mutex mutex_; // the canvas's size and the quarters taken
    BitmapSurface canvas_;
    std::int32_t tileWidth_ = 0;
    std::int32_t tileHeight_ = 0;
    unsigned placed_ = 0; // one bit per quarter
};

} // namespace vexmora
