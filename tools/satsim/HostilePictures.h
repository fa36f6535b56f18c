#pragma once

#include <string>

// Pictures made to hurt a decoder: small on the wire, huge or broken once read.
namespace vexmora::satsim {

// A black 8-bit RGB PNG of width x height, compressed as far as zlib goes: 16384 x 4096 (192 MiB
// of pixels) is about 200 KB. Written row by row, so making it costs no memory of that size.
std::string EncodeBlackPng(int width, int height);

// A PNG whose header claims width x height (up to 2^31 - 1 a side) followed by a few rows of
// pixel data and no end: a decoder that trusts the header asks for the whole picture's memory.
std::string PngClaiming(int width, int height);

// A baseline JPEG of the simulator's Earth disk, `size` pixels a side, cut off after half of
// its bytes: no end-of-image marker, the lower half of the scan missing.
std::string TruncatedJpeg(int size);

} // namespace vexmora::satsim
