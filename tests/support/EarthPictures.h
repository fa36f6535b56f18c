#pragma once

#include "net/Text.h"
#include "platform/ImageCodec.h"

namespace vexmora::test {

// A full-disk Earth picture that compresses like a photograph: fractal land, sea and cloud,
// limb darkening and sensor noise, on black space. Made from fixed seeds, so every run gets the
// same pixels. The disk is `2 * side` pixels across; one quarter of it (`column` and `row` 0 or
// 1, from the top left) is `side` x `side` pixels, opaque.
platform::DecodedImage EarthQuarter(int column, int row, int side = 550);

// The same quarter as a PNG, as the Himawari-8 servers send a tile: a few hundred kilobytes at
// 550 x 550.
Bytes EarthQuarterPng(int column, int row, int side = 550);

} // namespace vexmora::test
