/*
 * Keeps a picture as one BMP file image in memory and reads and writes its pixels in place.
 * Create, the three Load methods and BuildDib lay out the buffer as a 14-byte file header, the
 * 40-byte information header, an optional colour table and bottom-up pixel rows, using the default
 * palettes for palette depths. Every accessor reads its size and depth back from the stored header
 * bytes rather than from separate fields, so the buffer is the single state they share. ReadPixel,
 * WritePixel and DrawOnto convert between stored pixels and R | G<<8 | B<<16 colours through
 * StoredToColor and ColorToStored. ToBmpBytes and TakeBmpBytes fill in the file header as the
 * picture is handed out.
 */
#include "imaging/BitmapSurface.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "imaging/BmpCodec.h"
#include "imaging/LittleEndian.h"
#include "platform/FileSystem.h"

namespace vexmora {
namespace {

constexpr std::size_t kHeaderSize = 40;

using little_endian::Get32;
using little_endian::Put16;
using little_endian::Put32;

// Table entries are stored blue, green, red, then a zero byte, the reverse of the argument order.
void AddEntry(Bytes& table, int red, int green, int blue) {
    table.push_back(static_cast<std::uint8_t>(blue));
    table.push_back(static_cast<std::uint8_t>(green));
    table.push_back(static_cast<std::uint8_t>(red));
    table.push_back(0);
}

bool ValidBitCount(std::int32_t bits) {
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Widens a 5-bit channel to 8 bits by repeating its top bits in the low three: 31 gives 248 | 7 =
// 255 and 16 gives 128 | 4 = 132, so full intensity stays full.
std::uint8_t Expand5(std::uint32_t v) {
    return static_cast<std::uint8_t>((v << 3) | (v >> 2));
}

} // namespace

BitmapSurface::BitmapSurface() {
    InitPalettes();
}

// Builds the 2-, 16- and 256-entry tables that BmpStart copies into new palette pictures; each is
// cleared first, so a second call does not append to them.
void BitmapSurface::InitPalettes() {
    palette2.clear();
    AddEntry(palette2, 0, 0, 0);
    AddEntry(palette2, 255, 255, 255);

    static constexpr int k16[16][3] = {
        {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},  {0, 0, 128}, {128, 0, 128},
        {0, 128, 128}, {128, 128, 128}, {192, 192, 192}, {255, 0, 0},    {0, 255, 0}, {255, 255, 0},
        {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255}};
    palette16.clear();
    for (const auto& c : k16) {
        AddEntry(palette16, c[0], c[1], c[2]);
    }

    static constexpr int kFirst[10][3] = {
        {0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},   {0, 0, 128},
        {128, 0, 128}, {0, 128, 128}, {192, 192, 192}, {192, 220, 192}, {166, 202, 240}};
    static constexpr int kLast[10][3] = {
        {255, 251, 240}, {160, 160, 164}, {128, 128, 128}, {255, 0, 0},   {0, 255, 0},
        {255, 255, 0},   {0, 0, 255},     {255, 0, 255},   {0, 255, 255}, {255, 255, 255}};
    palette256.clear();
    for (const auto& c : kFirst) {
        AddEntry(palette256, c[0], c[1], c[2]);
    }
    // Fills entries 10 to 245 (236 entries) from the index bits, so the table totals 10 + 236 + 10
    // = 256 entries; e.g. i = 10 gives red 64, green 32, blue 0.
    for (int i = 10; i < 246; ++i) {
        AddEntry(palette256, (i & 7) * 32, ((i >> 3) & 7) * 32, (i >> 6) * 64);
    }
    for (const auto& c : kLast) {
        AddEntry(palette256, c[0], c[1], c[2]);
    }
}

void BitmapSurface::Reset() {
    Bytes().swap(fileImage);
}

// Writes each field little-endian at its offset in the 40-byte information header; signed fields
// keep their bit pattern.
std::array<std::uint8_t, 40> BitmapSurface::HeaderBytes(const Header& h) {
    std::array<std::uint8_t, 40> out{};
    Put32(&out[0], h.headerSize);
    Put32(&out[4], static_cast<std::uint32_t>(h.width));
    Put32(&out[8], static_cast<std::uint32_t>(h.height));
    Put16(&out[12], h.planes);
    Put16(&out[14], h.bitCount);
    Put32(&out[16], h.compression);
    Put32(&out[20], h.imageSize);
    Put32(&out[24], static_cast<std::uint32_t>(h.xPelsPerMeter));
    Put32(&out[28], static_cast<std::uint32_t>(h.yPelsPerMeter));
    Put32(&out[32], h.colorsUsed);
    Put32(&out[36], h.colorsImportant);
    return out;
}

std::int32_t BitmapSurface::ColorCount(const std::uint8_t* header) {
    // Bytes 14 and 15 of the information header are the little-endian bit count.
    switch (header[14] | header[15] << 8) {
    case 1:
        return 2;
    case 4:
        return 16;
    case 8:
        return 256;
    default:
        return 0;
    }
}

// Rounds the bit length up to whole 32-bit words: 3 pixels at 24 bits is 72 bits, giving (103 >>
// 5) << 2 = 12 bytes; 10 pixels at 1 bit give 4 bytes.
std::int64_t BitmapSurface::StrideFor(std::int64_t bits) {
    return ((bits + 31) >> 5) << 2;
}

Bytes BitmapSurface::BmpStart(std::int32_t width, std::int32_t height,
                              std::int32_t bitCount) const {
    if (!ValidBitCount(bitCount) || width < 0 || height < 0) {
        return {};
    }
    // Only 1, 4 and 8 bits have a table, with 2, 16 or 256 entries.
    const std::size_t entries = bitCount <= 8 ? std::size_t{1} << bitCount : 0;
    const std::int64_t stride = StrideFor(std::int64_t{width} * bitCount);
    // Computed in 64 bits so a large width times height cannot wrap; e.g. 2 x 2 at 8 bits gives 40
    // + 1024 + 2 * 4 = 1072, and a file size of 1086.
    const std::int64_t total =
        static_cast<std::int64_t>(kHeaderSize + entries * 4) + stride * height;
    // The file header's size field is 32 bits wide.
    if (total + 14 > std::numeric_limits<std::uint32_t>::max()) {
        return {};
    }
    Header header;
    header.width = width;
    header.height = height;
    header.bitCount = static_cast<std::uint16_t>(bitCount);
    Bytes start(14 + kHeaderSize + entries * 4, 0);
    start[0] = 'B';
    start[1] = 'M';
    Put32(&start[2], static_cast<std::uint32_t>(total + 14));
    // The pixel offset equals the header size: 14 + 40 + the table bytes, 1078 in the example
    // above.
    Put32(&start[10], static_cast<std::uint32_t>(start.size()));
    const auto headerBytes = HeaderBytes(header);
    std::memcpy(start.data() + 14, headerBytes.data(), headerBytes.size());
    // For 16 bits and more this still picks palette256, but nothing is copied because entries is
    // 0.
    const Bytes* table = bitCount == 1 ? &palette2 : bitCount == 4 ? &palette16 : &palette256;
    if (entries != 0) {
        std::memcpy(start.data() + 14 + kHeaderSize, table->data(), entries * 4);
    }
    return start;
}

bool BitmapSurface::BuildDib(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
    try {
        Bytes image = BmpStart(width, height, bitCount);
        if (image.empty()) {
            return false;
        }
        // Grows the buffer to the file size written at bytes 2 to 5, so the zero-filled pixel rows
        // start black, or at table entry 0.
        image.resize(Get32(&image[2]), 0);
        // The surface changes only after every allocation has succeeded; on bad_alloc or bad
        // arguments fileImage keeps its previous contents.
        fileImage.swap(image);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool BitmapSurface::Create(std::int32_t width, std::int32_t height, std::int32_t bitCount) {
    // Emptying first means a failed BuildDib leaves no picture, even though the result is always
    // true.
    Reset();
    BuildDib(width, height, bitCount);
    return true;
}

std::int32_t BitmapSurface::Width() const {
    return fileImage.empty() ? 0 : static_cast<std::int32_t>(Get32(Dib() + 4));
}

std::int32_t BitmapSurface::Height() const {
    return fileImage.empty() ? 0 : static_cast<std::int32_t>(Get32(Dib() + 8));
}

std::int32_t BitmapSurface::BitCount() const {
    return fileImage.empty() ? 0 : Dib()[14] | Dib()[15] << 8;
}

std::size_t BitmapSurface::ColorTableSize() const {
    return fileImage.empty() ? 0 : static_cast<std::size_t>(ColorCount(Dib())) * 4;
}

const std::uint8_t* BitmapSurface::ColorTable() const {
    return ColorTableSize() == 0 ? nullptr : Dib() + kHeaderSize;
}

std::int32_t BitmapSurface::Stride() const {
    return fileImage.empty()
               ? 0
               : static_cast<std::int32_t>(
                     StrideFor(std::int64_t{Width()} * (Dib()[12] | Dib()[13] << 8) * BitCount()));
}

std::size_t BitmapSurface::PixelAreaSize() const {
    return static_cast<std::size_t>(Height()) * static_cast<std::size_t>(Stride());
}

std::uint8_t* BitmapSurface::PixelArea() {
    return fileImage.empty() ? nullptr : Dib() + kHeaderSize + ColorTableSize();
}

const std::uint8_t* BitmapSurface::PixelArea() const {
    return fileImage.empty() ? nullptr : Dib() + kHeaderSize + ColorTableSize();
}

std::uint8_t* BitmapSurface::RowPointer(std::int32_t y) {
    // Rows are stored bottom row first, so y counts from the last stored row: with height 4, y = 0
    // lands at 3 * Stride().
    return PixelArea() + static_cast<std::size_t>(Height() - 1 - y) * Stride();
}

const std::uint8_t* BitmapSurface::RowPointer(std::int32_t y) const {
    return PixelArea() + static_cast<std::size_t>(Height() - 1 - y) * Stride();
}

void BitmapSurface::FillFileHeader() {
    fileImage[0] = 'B';
    fileImage[1] = 'M';
    Put32(&fileImage[2], static_cast<std::uint32_t>(fileImage.size()));
    Put32(&fileImage[6], 0);
    // 54 is the 14-byte file header plus the 40-byte information header; the colour table follows
    // before the pixels.
    Put32(&fileImage[10], static_cast<std::uint32_t>(54 + ColorTableSize()));
}

Bytes BitmapSurface::ToBmpBytes() const {
    if (fileImage.empty()) {
        return {};
    }
    // Works on a copy, so the surface keeps its picture; TakeBmpBytes moves the buffer out
    // instead.
    Bytes out(fileImage);
    out[0] = 'B';
    out[1] = 'M';
    Put32(&out[2], static_cast<std::uint32_t>(out.size()));
    Put32(&out[10], static_cast<std::uint32_t>(54 + ColorTableSize()));
    return out;
}

Bytes BitmapSurface::TakeBmpBytes() {
    if (fileImage.empty()) {
        return {};
    }
    FillFileHeader();
    Bytes out;
    out.swap(fileImage);
    return out;
}

std::uint32_t BitmapSurface::StoredToColor(const std::uint8_t* row, std::int32_t x) const {
    const std::int32_t bits = BitCount();
    auto entry = [&](unsigned index) {
        // Reads a table entry stored as blue, green, red and returns it as R | G<<8 | B<<16.
        const std::uint8_t* e = Dib() + kHeaderSize + index * 4;
        return static_cast<std::uint32_t>(e[2]) | static_cast<std::uint32_t>(e[1]) << 8 |
               static_cast<std::uint32_t>(e[0]) << 16;
    };
    switch (bits) {
    case 1:
        // 1-bit rows keep the leftmost pixel in the top bit: x = 10 reads byte 1 at shift 5.
        return entry((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
        // 4-bit rows keep even x in the high nibble and odd x in the low one.
        return entry((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8:
        return entry(row[x]);
    case 16: {
        // 16 bits are read as 5-5-5, with red in bits 10 to 14.
        const std::uint32_t v = row[x * 2] | row[x * 2 + 1] << 8;
        return Expand5((v >> 10) & 31) | Expand5((v >> 5) & 31) << 8 |
               static_cast<std::uint32_t>(Expand5(v & 31)) << 16;
    }
    case 24:
        return row[x * 3 + 2] | row[x * 3 + 1] << 8 | static_cast<std::uint32_t>(row[x * 3]) << 16;
    // 32 bits; the fourth stored byte is ignored.
    default:
        return row[x * 4 + 2] | row[x * 4 + 1] << 8 | static_cast<std::uint32_t>(row[x * 4]) << 16;
    }
}

// Picks the table entry with the smallest squared RGB distance. Ties go to the lower index, since
// only a strictly smaller distance replaces the best, and an exact match ends the search early.
std::uint8_t BitmapSurface::NearestTableEntry(std::uint32_t color) const {
    const int red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    const std::size_t entries = ColorTableSize() / 4;
    const std::uint8_t* table = Dib() + kHeaderSize;
    std::size_t best = 0;
    int bestDistance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < entries; ++i) {
        const int db = table[i * 4] - blue, dg = table[i * 4 + 1] - green,
                  dr = table[i * 4 + 2] - red;
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
            if (distance == 0) {
                break;
            }
        }
    }
    return static_cast<std::uint8_t>(best);
}

void BitmapSurface::ColorToStored(std::uint8_t* row, std::int32_t x, std::uint32_t color) {
    const std::uint8_t red = color & 0xFF, green = (color >> 8) & 0xFF, blue = (color >> 16) & 0xFF;
    switch (BitCount()) {
    case 1: {
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        // In 1-bit pictures any nearest index other than 0 sets the bit.
        row[x >> 3] = NearestTableEntry(color) ? row[x >> 3] | bit : row[x >> 3] & ~bit;
        break;
    }
    case 4: {
        const std::uint8_t index = NearestTableEntry(color);
        std::uint8_t& byte = row[x >> 1];
        byte = (x & 1) ? (byte & 0xF0) | index : (byte & 0x0F) | index << 4;
        break;
    }
    case 8:
        row[x] = NearestTableEntry(color);
        break;
    case 16:
        // Keeps only the top 5 bits of each channel, so red 255 stores as 31 and reads back as
        // 255, while red 7 becomes 0.
        Put16(row + x * 2, (red >> 3) << 10 | (green >> 3) << 5 | (blue >> 3));
        break;
    case 24:
        row[x * 3] = blue;
        row[x * 3 + 1] = green;
        row[x * 3 + 2] = red;
        break;
    default:
        row[x * 4] = blue;
        row[x * 4 + 1] = green;
        row[x * 4 + 2] = red;
        // The fourth byte is always written as zero.
        row[x * 4 + 3] = 0;
        break;
    }
}

std::uint32_t BitmapSurface::ReadPixel(std::int32_t x, std::int32_t y) const {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
        // No colour read from a pixel has a nonzero top byte, so this value cannot be mistaken for
        // one.
        return 0xFFFFFFFF;
    }
    return StoredToColor(RowPointer(y), x);
}

bool BitmapSurface::WritePixel(std::int32_t x, std::int32_t y, std::uint32_t color) {
    if (x < 0 || y < 0 || x >= Width() || y >= Height()) {
        return false;
    }
    ColorToStored(RowPointer(y), x, color);
    return true;
}

bool BitmapSurface::LoadFromBitmap(const platform::DecodedImage& image, std::int32_t bitCount) {
    Reset();
    if (bitCount == 0) {
        bitCount = 32;
    }
    // The pixel buffer must hold exactly width * height 4-byte pixels before anything is built.
    if (!ValidBitCount(bitCount) || !platform::WithinDecodeLimits(image.width, image.height) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4 ||
        !BuildDib(image.width, image.height, bitCount)) {
        Reset();
        return false;
    }
    const std::int32_t width = image.width;
    for (std::int32_t y = 0; y < image.height; ++y) {
        // Source rows run top-down with blue, green, red and alpha bytes; RowPointer maps each one
        // to its bottom-up stored row.
        const std::uint8_t* source = image.pixels.data() + static_cast<std::size_t>(y) * width * 4;
        std::uint8_t* row = RowPointer(y);
        if (bitCount == 32) {
            for (std::int32_t x = 0; x < width; ++x) {
                // Copies blue, green and red only; the fourth byte stays zero from BuildDib.
                std::memcpy(row + x * 4, source + x * 4, 3);
            }
        } else if (bitCount == 24) {
            for (std::int32_t x = 0; x < width; ++x) {
                std::memcpy(row + x * 3, source + x * 4, 3);
            }
        } else {
            for (std::int32_t x = 0; x < width; ++x) {
                const std::uint8_t* p = source + x * 4;
                ColorToStored(row, x, p[2] | p[1] << 8 | static_cast<std::uint32_t>(p[0]) << 16);
            }
        }
    }
    return true;
}

bool BitmapSurface::LoadFromBytes(const Bytes& bmp, std::int32_t bitCount) {
    // Emptied first so that a decode failure also leaves no picture.
    Reset();
    const auto image = DecodeBmp(bmp);
    return image && LoadFromBitmap(*image, bitCount);
}

bool BitmapSurface::LoadFromFile(const Text& path, std::int32_t bitCount) {
    Reset();
    const auto bytes = platform::ReadWholeFile(path);
    return bytes && LoadFromBytes(*bytes, bitCount);
}

bool BitmapSurface::DrawOnto(BitmapSurface& target, std::int32_t sourceX, std::int32_t sourceY,
                             std::optional<std::int32_t> width, std::optional<std::int32_t> height,
                             std::int32_t destX, std::int32_t destY) const {
    if (fileImage.empty()) {
        return false;
    }
    // Clip in 64 bits so that no argument can overflow the arithmetic.
    std::int64_t sx = sourceX, sy = sourceY, dx = destX, dy = destY;
    std::int64_t w = width.value_or(Width());
    std::int64_t h = height.value_or(Height());
    // Moves a negative start on either side onto both positions and shrinks the extent by the same
    // amount: sx = -3, dx = 5, w = 10 become sx = 0, dx = 8, w = 7. The extent is then cut to what
    // remains of both pictures.
    auto clip = [](std::int64_t& s, std::int64_t& d, std::int64_t& extent, std::int64_t sourceSize,
                   std::int64_t targetSize) {
        if (s < 0) {
            d -= s, extent += s, s = 0;
        }
        if (d < 0) {
            s -= d, extent += d, d = 0;
        }
        extent = std::min({extent, sourceSize - s, targetSize - d});
    };
    clip(sx, dx, w, Width(), target.Width());
    clip(sy, dy, h, Height(), target.Height());
    // An empty target has zero size, so the clip gives w = 0 here. Drawing onto itself reports
    // success without copying anything.
    if (w <= 0 || h <= 0 || &target == this) {
        return true;
    }
    const std::int32_t bits = BitCount();
    const bool sameDepth = bits == target.BitCount();
    // When neither picture has a table, ColorTableSize is 0 and the comparison of zero bytes
    // counts as equal, so equal depths of 16 bits and more always take the memcpy path.
    const bool sameTable = sameDepth && ColorTableSize() == target.ColorTableSize() &&
                           std::memcmp(ColorTable() ? ColorTable() : Dib(),
                                       target.ColorTable() ? target.ColorTable() : target.Dib(),
                                       ColorTableSize()) == 0;
    for (std::int64_t row = 0; row < h; ++row) {
        const std::uint8_t* from = RowPointer(static_cast<std::int32_t>(sy + row));
        std::uint8_t* to = target.RowPointer(static_cast<std::int32_t>(dy + row));
        if (sameDepth && bits >= 8 && sameTable) {
            const std::size_t pixelBytes = static_cast<std::size_t>(bits / 8);
            std::memcpy(to + dx * pixelBytes, from + sx * pixelBytes,
                        static_cast<std::size_t>(w) * pixelBytes);
        } else if (sameTable && bits < 8) {
            // Same table: copy the indexes themselves, as duplicates in a table must survive.
            const unsigned mask = (1u << bits) - 1, perByte = 8 / bits;
            for (std::int64_t x = 0; x < w; ++x) {
                const std::int64_t fx = sx + x, tx = dx + x;
                // The shift puts the pixel at the top of its byte first: at 4 bits, x = 3 has
                // shift 0 (the low nibble) and x = 2 has shift 4, matching StoredToColor.
                const unsigned fromShift = 8 - bits * (1 + fx % perByte);
                const unsigned toShift = 8 - bits * (1 + tx % perByte);
                const unsigned index = (from[fx / perByte] >> fromShift) & mask;
                std::uint8_t& byte = to[tx / perByte];
                byte = static_cast<std::uint8_t>((byte & ~(mask << toShift)) | index << toShift);
            }
        } else {
            // Differing depths or tables go through a full colour, so a palette target receives
            // the nearest entry of its own table.
            for (std::int64_t x = 0; x < w; ++x) {
                target.ColorToStored(to, static_cast<std::int32_t>(dx + x),
                                     StoredToColor(from, static_cast<std::int32_t>(sx + x)));
            }
        }
    }
    return true;
}

} // namespace vexmora
