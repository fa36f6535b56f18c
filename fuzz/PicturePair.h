#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "net/Text.h"

// The input of the join and scale target: a small header, then two encoded pictures.
//
//   byte 0      flags: bit 0 joins vertically, bit 1 scales smoothly
//   bytes 1-4   the join's background colour (little-endian)
//   bytes 5-6   the scale's target width, bytes 7-8 its height (little-endian, see TargetSide)
//   bytes 9-12  the length of the first picture (little-endian, cut to what follows)
//   then the first picture, and the second picture up to the end
namespace vexmora::fuzz {

inline constexpr std::size_t kPairHeaderSize = 13;

struct PicturePair {
    bool vertical = false;
    bool smooth = false;
    std::uint32_t background = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    Bytes first;
    Bytes second;
};

// A scale target side from its two bytes: -4 to 2047, so that empty and negative targets come
// up while the result stays small.
inline std::int32_t TargetSide(std::uint16_t raw) {
    return static_cast<std::int32_t>(raw % 2052) - 4;
}

inline std::uint32_t ReadLe(const std::uint8_t* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
        value = value << 8 | at[i];
    }
    return value;
}

inline PicturePair ReadPicturePair(const std::uint8_t* data, std::size_t size) {
    PicturePair pair;
    if (size < kPairHeaderSize) {
        return pair;
    }
    pair.vertical = (data[0] & 1) != 0;
    pair.smooth = (data[0] & 2) != 0;
    pair.background = ReadLe(data + 1, 4);
    pair.width = TargetSide(static_cast<std::uint16_t>(ReadLe(data + 5, 2)));
    pair.height = TargetSide(static_cast<std::uint16_t>(ReadLe(data + 7, 2)));
    const std::size_t rest = size - kPairHeaderSize;
    const std::size_t firstLength = std::min<std::size_t>(ReadLe(data + 9, 4), rest);
    const std::uint8_t* pictures = data + kPairHeaderSize;
    pair.first.assign(pictures, pictures + firstLength);
    pair.second.assign(pictures + firstLength, pictures + rest);
    return pair;
}

// The bytes ReadPicturePair reads back as `pair` (the sides given as raw values 4 above them).
inline Bytes WritePicturePair(const PicturePair& pair) {
    Bytes out(kPairHeaderSize);
    out[0] = static_cast<std::uint8_t>((pair.vertical ? 1 : 0) | (pair.smooth ? 2 : 0));
    const auto put = [&out](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(1, pair.background, 4);
    put(5, static_cast<std::uint32_t>(pair.width + 4), 2);
    put(7, static_cast<std::uint32_t>(pair.height + 4), 2);
    put(9, static_cast<std::uint32_t>(pair.first.size()), 4);
    out.insert(out.end(), pair.first.begin(), pair.first.end());
    out.insert(out.end(), pair.second.begin(), pair.second.end());
    return out;
}

} // namespace vexmora::fuzz
