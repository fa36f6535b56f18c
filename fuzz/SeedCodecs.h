#pragma once

#include <vector>

#include "net/Text.h"

// Seed pictures in layouts our own encoders never write, made with libpng and libjpeg directly:
// palette, grey and 16-bit PNGs, interlaced ones; progressive, grey and restart-marked JPEGs.
namespace vexmora::fuzz {

std::vector<Bytes> PngLayoutSeeds();
std::vector<Bytes> JpegLayoutSeeds();

} // namespace vexmora::fuzz
