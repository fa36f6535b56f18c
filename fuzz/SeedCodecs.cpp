/*
 * Builds PNG and JPEG seed files in memory by calling libpng and libjpeg directly, each from a
 * small table of fixed layouts. PngLayoutSeeds passes six layouts through MakePng and drops any
 * that come back empty. JpegLayoutSeeds passes four layouts through MakeJpeg. MakePng keeps its
 * libpng structures in a PngWriter and collects the output through AppendToBytes. Pixel bytes,
 * palettes and alpha tables are arithmetic patterns, so every run produces the same bytes.
 */
#include "fuzz/SeedCodecs.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace vexmora::fuzz {
namespace {

// One libpng write structure, destroyed with the object.
class PngWriter {
public:
    // The info structure is only created when the write structure was, so a null info_ stands for
    // either failure; MakePng checks it before any libpng call.
    PngWriter()
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)),
          info_(png_ ? png_create_info_struct(png_) : nullptr) {}
    // libpng takes the addresses so it can free both structures and null the pointers; this runs
    // even when creation failed.
    ~PngWriter() { png_destroy_write_struct(&png_, &info_); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    png_structp png_;
    png_infop info_;
};

// libpng calls this for each piece of output; the io pointer is the Bytes handed to
// png_set_write_fn, so that vector must outlive png_write_end.
void AppendToBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

struct PngLayout {
    int width;
    int height;
    int bitDepth;
    int colorType;
    bool interlaced;
};

// Samples per pixel for a libpng colour type; palette and grey fall through to 1.
int Channels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

Bytes MakePng(const PngLayout& layout) {
    // Everything that owns memory exists before the jump point, so an error unwinds nothing.
    PngWriter writer;
    Bytes out;
    // Bytes per packed row, with bits rounded up: 5 palette pixels at 4 bits give 20 bits, so (20
    // + 7) / 8 = 3 bytes; 6 RGBA pixels at 16 bits give 384 bits, so 48 bytes.
    const std::size_t rowBytes =
        (static_cast<std::size_t>(layout.width) * Channels(layout.colorType) * layout.bitDepth +
         7) /
        8;
    std::vector<png_byte> image(rowBytes * layout.height);
    for (std::size_t i = 0; i < image.size(); ++i) {
        // Palette indexes stay below the 16 entries written.
        image[i] = static_cast<png_byte>(layout.colorType == PNG_COLOR_TYPE_PALETTE
                                             ? (i * 3) & (layout.bitDepth >= 4 ? 0x0F : 0xFF)
                                             : i * 29);
    }
    // png_write_image takes one pointer per row, and each points into the single image buffer.
    std::vector<png_bytep> rows(layout.height);
    for (int y = 0; y < layout.height; ++y) {
        rows[y] = image.data() + y * rowBytes;
    }
    png_color palette[16];
    png_byte alpha[16];
    for (int i = 0; i < 16; ++i) {
        palette[i] = {static_cast<png_byte>(i * 16), static_cast<png_byte>(255 - i * 16),
                      static_cast<png_byte>(i * 7)};
        alpha[i] = static_cast<png_byte>(i * 17);
    }
    // setjmp returns nonzero when libpng jumps back on an error, and the partial output is then
    // dropped. The || lets setjmp run only once the info structure exists.
    if (!writer.info_ || setjmp(png_jmpbuf(writer.png_))) {
        return {};
    }
    png_set_write_fn(writer.png_, &out, AppendToBytes, nullptr);
    png_set_IHDR(writer.png_, writer.info_, layout.width, layout.height, layout.bitDepth,
                 layout.colorType, layout.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (layout.colorType == PNG_COLOR_TYPE_PALETTE) {
        // The palette has 2^bitDepth entries, capped at 16, so 4-bit and 8-bit layouts both get
        // 16.
        png_set_PLTE(writer.png_, writer.info_, palette, 1 << std::min(layout.bitDepth, 4));
        // Only the first four palette entries get alpha values; by the PNG rules the remaining
        // entries are opaque.
        png_set_tRNS(writer.png_, writer.info_, alpha, 4, nullptr);
    }
    png_write_info(writer.png_, writer.info_);
    png_write_image(writer.png_, rows.data());
    png_write_end(writer.png_, nullptr);
    return out;
}

struct JpegLayout {
    int width;
    int height;
    bool grey;
    bool progressive;
    int restartRows;
};

// jpeg_mem_dest lets libjpeg allocate the output buffer and report its size at finish; the bytes
// are copied out and the buffer is released with free.
Bytes MakeJpeg(const JpegLayout& layout) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors); // exits on error: these layouts are all valid
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = layout.width;
    cinfo.image_height = layout.height;
    cinfo.input_components = layout.grey ? 1 : 3;
    cinfo.in_color_space = layout.grey ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space, so that field is set first; quality and progression
    // come after because the defaults would reset them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 80, TRUE);
    if (layout.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    // 1 puts a restart marker after every MCU row and 0 puts none; it is set after
    // jpeg_set_defaults, which would otherwise clear it.
    cinfo.restart_in_rows = layout.restartRows;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(layout.width) * cinfo.input_components);
    // jpeg_write_scanlines advances next_scanline by one each pass, so the pattern shifts by 5 per
    // row.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<JSAMPLE>(i * 11 + cinfo.next_scanline * 5);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

} // namespace

// The fields are width, height, bit depth, colour type and interlacing.
std::vector<Bytes> PngLayoutSeeds() {
    std::vector<Bytes> seeds;
    for (const PngLayout& layout : {
             PngLayout{5, 3, 4, PNG_COLOR_TYPE_PALETTE, false},
             PngLayout{9, 9, 8, PNG_COLOR_TYPE_PALETTE, true},
             PngLayout{9, 9, 16, PNG_COLOR_TYPE_GRAY, true},
             PngLayout{7, 2, 1, PNG_COLOR_TYPE_GRAY, false},
             PngLayout{4, 4, 8, PNG_COLOR_TYPE_GRAY_ALPHA, false},
             PngLayout{6, 5, 16, PNG_COLOR_TYPE_RGB_ALPHA, true},
         }) {
        if (Bytes png = MakePng(layout); !png.empty()) {
            seeds.push_back(std::move(png));
        }
    }
    return seeds;
}

// The fields are width, height, grey, progressive and restart rows. No result is checked, because
// the standard error manager exits the process on an error.
std::vector<Bytes> JpegLayoutSeeds() {
    return {
        MakeJpeg({40, 24, false, true, 0}),
        MakeJpeg({16, 40, false, true, 1}), // taller than wide: the top square is cut
        MakeJpeg({16, 16, true, false, 0}),
        MakeJpeg({24, 16, true, true, 1}),
    };
}

} // namespace vexmora::fuzz
