#pragma once

#include <cstdint>

#include "net/Text.h"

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

} // namespace vexmora
