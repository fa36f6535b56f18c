/*
 * Generates full-disk Earth quarters procedurally from fixed seeds. An integer hash gives each
 * lattice point a fixed value, and value noise blends those values smoothly. Summed octaves of
 * that noise shape the land and the cloud. EarthQuarter maps every pixel into the full picture,
 * colours it and stores it as blue, green, red, alpha bytes; EarthQuarterPng encodes the result.
 */
#include "tests/support/EarthPictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vexmora::test {
namespace {

// Mixes the coordinates and seed into 32 bits by xor-shifts and multiplications. Unsigned
// arithmetic makes the wraparound defined, so negative coordinates work too.
std::uint32_t Hash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h = seed ^ static_cast<std::uint32_t>(x) * 0x27D4EB2Du ^
                      static_cast<std::uint32_t>(y) * 0x165667B1u;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
}

double Lattice(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    // The low 16 bits, scaled so that 0 maps to 0.0 and 65535 to 1.0.
    return (Hash(x, y, seed) & 0xFFFF) / 65535.0;
}

// Smoothly interpolated lattice noise in 0..1.
double ValueNoise(double x, double y, std::uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto ix = static_cast<std::int32_t>(fx), iy = static_cast<std::int32_t>(fy);
    const double tx = x - fx, ty = y - fy;
    // The smoothstep weight 3t² − 2t³ has zero slope at each lattice point, so no creases show
    // between cells; t = 0.5 gives 0.5.
    const double sx = tx * tx * (3 - 2 * tx), sy = ty * ty * (3 - 2 * ty);
    const double top = Lattice(ix, iy, seed) * (1 - sx) + Lattice(ix + 1, iy, seed) * sx;
    const double bottom = Lattice(ix, iy + 1, seed) * (1 - sx) + Lattice(ix + 1, iy + 1, seed) * sx;
    return top * (1 - sy) + bottom * sy;
}

// Octaves of noise, from continents down to a few pixels.
double Fractal(double x, double y, std::uint32_t seed, int octaves) {
    // Each octave multiplies the frequency by 2.03 and the weight by 0.55, and offsets the seed by
    // 101 so the octaves are uncorrelated. Dividing by the summed weights (about 1.094 for seven
    // octaves) keeps the result in 0..1.
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += ValueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 101u) * amplitude;
        norm += amplitude;
        x *= 2.03;
        y *= 2.03;
        amplitude *= 0.55;
    }
    return sum / norm;
}

std::uint8_t Channel(double value) {
    // Clamps before the cast, because converting an out-of-range double to uint8_t is undefined.
    return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

} // namespace

platform::DecodedImage EarthQuarter(int column, int row, int side) {
    platform::DecodedImage image;
    image.width = image.height = side;
    image.pixels.resize(static_cast<std::size_t>(side) * side * 4);
    // The disk sits just inside the full picture's half-width of side, leaving a black rim; at
    // side 550 the radius is 541.75 pixels.
    const double radius = side * 0.985;
    const double scale = 6.0 / side; // about six continents across the disk
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // gx and gy are coordinates in the full 2·side picture, and dx and dy run from its
            // centre (side, side) to the pixel's centre. For column 1, row 0, x 0 at side 550: gx
            // = 550, so dx = 0.5.
            const int gx = column * side + x, gy = row * side + y;
            const double dx = gx + 0.5 - side, dy = gy + 0.5 - side;
            const double r = std::sqrt(dx * dx + dy * dy) / radius;
            // Seeded by full-picture coordinates, so the grain is the same wherever a quarter
            // boundary falls.
            const double grain = (Hash(gx, gy, 7u) & 0xFF) / 255.0 - 0.5; // sensor noise
            std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * side + x) * 4;
            p[3] = 255;
            // Outside the disk: near-black space, 3 ± 3 from the grain.
            if (r >= 1.0) {
                const std::uint8_t dark = Channel(3 + grain * 6);
                p[0] = p[1] = p[2] = dark;
                continue;
            }
            const double u = gx * scale, v = gy * scale;
            const double land = Fractal(u, v, 11u, 7);
            const double cloud = Fractal(u * 1.7 + 3.1, v * 1.7 - 1.3, 29u, 7);
            double red, green, blue;
            // Noise above 0.53 is land, brightened by relief; below it is sea, darker the deeper
            // the value falls.
            if (land > 0.53) {
                const double relief = (land - 0.53) * 4;
                red = 95 + relief * 80;
                green = 90 + relief * 40;
                blue = 55 + relief * 20;
            } else {
                const double depth = (0.53 - land) * 3;
                red = 15 + 10 * (1 - depth);
                green = 45 + 30 * (1 - depth);
                blue = 95 + 40 * (1 - depth);
            }
            // Cloud noise of 0.5 or less leaves the surface clear, 0.75 or more covers it fully,
            // and values between blend linearly.
            const double cover = std::clamp((cloud - 0.5) * 4.0, 0.0, 1.0);
            red = red * (1 - cover) + 235 * cover;
            green = green * (1 - cover) + 238 * cover;
            blue = blue * (1 - cover) + 242 * cover;
            // Limb darkening: full brightness at the centre (r = 0), falling to 0.25 at the edge
            // (r = 1).
            const double shade = 0.25 + 0.75 * std::sqrt(1.0 - r * r);
            p[0] = Channel(blue * shade + grain * 10);
            p[1] = Channel(green * shade + grain * 10);
            p[2] = Channel(red * shade + grain * 10);
        }
    }
    return image;
}

Bytes EarthQuarterPng(int column, int row, int side) {
    // An encoding failure yields empty Bytes instead of an error.
    return platform::EncodePng(EarthQuarter(column, row, side)).value_or(Bytes{});
}

} // namespace vexmora::test
