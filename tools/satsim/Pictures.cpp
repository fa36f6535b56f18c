/*
 * Draws the simulator's pictures in memory as 8-bit RGB. Solid fills a picture, RenderEarthDisk
 * paints the quadrant-coloured disk, RenderFengYun4bDisk puts the logo strip below it, and Crop
 * cuts blocks out of a larger picture. Each pixel is three bytes at (y * width + x) * 3, rows top
 * first, and At and Set both use that layout. The garbage builders return bytes that open like a
 * picture file but hold no picture.
 */
#include "tools/satsim/Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace vexmora::satsim {

// Nothing is checked here: callers keep x in [0, width) and y in [0, height).
Rgb RgbImage::At(int x, int y) const {
    const std::uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
}

void RgbImage::Set(int x, int y, Rgb colour) {
    std::uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 3];
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
}

const std::array<Rgb, 4>& QuadrantColours() {
    // Ocean blue, forest green, sand, rust.
    static const std::array<Rgb, 4> colours = {Rgb{30, 80, 200}, Rgb{40, 170, 60},
                                               Rgb{225, 190, 80}, Rgb{170, 50, 40}};
    return colours;
}

RgbImage Solid(int width, int height, Rgb colour) {
    RgbImage image;
    image.width = width;
    image.height = height;
    // Converts to size_t before multiplying, so that large pictures do not overflow int.
    image.pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.Set(x, y, colour);
        }
    }
    return image;
}

RgbImage RenderEarthDisk(int size) {
    RgbImage image = Solid(size, size, Rgb{0, 0, 0});
    const double centre = size / 2.0;
    const double radius = size * 0.49;
    const double quiet = size * 0.09; // cloud-free patch around each quadrant's middle
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            double dx = x + 0.5 - centre;
            double dy = y + 0.5 - centre;
            // r is the distance from the centre in units of the disk radius, which is 0.49 of the
            // size and leaves a black rim; r > 1 is sky.
            double r = std::sqrt(dx * dx + dy * dy) / radius;
            if (r > 1.0) {
                continue;
            }
            // dx < 0 means left and dy < 0 means top, which gives 0 top left, 1 top right, 2
            // bottom left and 3 bottom right, the order of QuadrantColours.
            int quadrant = (dx < 0 ? 0 : 1) + (dy < 0 ? 0 : 2);
            Rgb base = QuadrantColours()[quadrant];
            // The darkening grows with r to the fourth: the factor is 1.0 at the centre and 0.65
            // at the rim.
            double shade = 1.0 - 0.35 * std::pow(r, 4);
            // The middle of the quadrant. For size 400 and quadrant 3 it is (300, 300); within
            // `quiet` (36 pixels) there is no cloud, so that area keeps its plain shaded colour.
            double qx = (quadrant % 2 == 0 ? 0.25 : 0.75) * size;
            double qy = (quadrant < 2 ? 0.25 : 0.75) * size;
            double fromMiddle = std::hypot(x + 0.5 - qx, y + 0.5 - qy);
            double cloud = 0.0;
            if (fromMiddle > quiet) {
                double band = std::sin((dy / radius) * 19.0 + std::sin((dx / radius) * 7.0) * 1.7);
                // Only band values above 0.93 give cloud, rising linearly to 0.8 at band 1, which
                // keeps the bands thin.
                cloud = band > 0.93 ? (band - 0.93) / 0.07 * 0.8 : 0.0;
            }
            auto mix = [&](std::uint8_t channel) {
                // Blends the channel towards 245 by the cloud amount, then applies the rim shade.
                double value = (channel * (1.0 - cloud) + 245.0 * cloud) * shade;
                return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
            };
            image.Set(x, y, Rgb{mix(base.r), mix(base.g), mix(base.b)});
        }
    }
    return image;
}

int FengYun4bHeight(int width) {
    // For example, width 1000 gives lround(1083.70) = 1084.
    return static_cast<int>(std::lround(width * 11912.0 / 10992.0));
}

bool IsFengYun4bLogo(int x, int yInStrip, int width, int stripHeight) {
    // Blocks are width / 12 wide, at least 1. The odd blocks are grey, in rows strictly between a
    // quarter and three quarters of the strip. For width 1200, x from 100 to 199 and from 300 to
    // 399 is grey.
    int block = std::max(1, width / 12);
    return yInStrip > stripHeight / 4 && yInStrip < stripHeight * 3 / 4 && (x / block) % 2 == 1;
}

RgbImage RenderFengYun4bDisk(int width) {
    const int height = FengYun4bHeight(width);
    RgbImage disk = RenderEarthDisk(width);
    RgbImage image = Solid(width, height, Rgb{0, 0, 0});
    // Both pictures use rows of width * 3 bytes, so the disk's bytes fill exactly the first width
    // rows of the taller picture.
    std::copy(disk.pixels.begin(), disk.pixels.end(), image.pixels.begin());
    for (int y = width; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (IsFengYun4bLogo(x, y - width, width, height - width)) {
                image.Set(x, y, Rgb{200, 200, 200});
            }
        }
    }
    return image;
}

RgbImage Crop(const RgbImage& source, int x0, int y0, int width, int height) {
    // Parts of the block that fall outside `source` stay black.
    RgbImage image = Solid(width, height, Rgb{0, 0, 0});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int sx = x0 + x;
            int sy = y0 + y;
            if (sx >= 0 && sy >= 0 && sx < source.width && sy < source.height) {
                image.Set(x, y, source.At(sx, sy));
            }
        }
    }
    return image;
}

namespace {

std::string Repeat(std::string_view unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out.append(unit);
    }
    return out;
}

} // namespace

std::string GarbagePng() {
    // The signature, then text where the first chunk should be: its length and CRC are wrong.
    return std::string("\x89PNG\r\n\x1a\n", 8) + Repeat("this is not a picture; ", 40);
}

std::string GarbageJpeg() {
    // Start of image, then no marker at all: a decoder finds no frame header.
    return std::string("\xFF\xD8", 2) + Repeat("this is not a picture; ", 40);
}

} // namespace vexmora::satsim
