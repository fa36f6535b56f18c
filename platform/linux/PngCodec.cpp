// PNG through libpng. libpng reports errors by longjmp, so every function that calls into it
// under a setjmp holds only trivially destructible locals; C++ containers live in the callers'
// frames, which a longjmp never crosses.
#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>

#include <png.h>

#include "platform/ImageCodec.h"

namespace vexmora::platform {
namespace {

// Ancillary chunks libpng may keep, and the most one of them may take.
constexpr png_uint_32 kPngChunkCacheMax = 100;
// That is 1 MiB per chunk.
constexpr png_alloc_size_t kPngChunkMallocMax = 1 << 20;

// Invariant: position never exceeds size, because PngRead refuses any read that would pass the
// end.
struct PngSource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
};

// png_longjmp jumps to the jmpbuf armed by whichever helper is calling libpng, which then returns
// false.
void PngError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

// Given that invariant, size - position cannot underflow. png_error does not return, so a short
// file never reaches the memcpy.
void PngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->position) {
        png_error(png, "truncated");
    }
    std::memcpy(out, source->data + source->position, length);
    source->position += length;
}

struct PngHeader {
    png_uint_32 width;
    png_uint_32 height;
    bool hasAlpha;
};

// Reads up to the image data and sets the transformations to 8-bit BGRA.
bool ReadPngHeader(png_structp png, png_infop info, PngHeader* header) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_info(png, info);
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &header->width, &header->height, &bitDepth, &colorType, &interlace,
                 nullptr, nullptr);
    // Alpha comes either from the colour type or from a tRNS chunk; either way the placer is told
    // the picture is transparent.
    header->hasAlpha =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Taken together, these transforms turn every colour type and depth into 8-bit BGRA. A filler
    // byte of 0xFF is appended wherever no alpha channel exists.
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_gray_to_rgb(png);
    }
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_tRNS_to_alpha(png);
    }
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (bitDepth == 16) {
        png_set_strip_16(png);
    }
    png_set_bgr(png);
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    // Makes png_read_image run every interlace pass, so interlaced files need no extra handling.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The update must yield exactly four bytes per pixel. For example, width 100 must give 400 row
    // bytes, or the rows would not fit the placer's layout.
    return png_get_rowbytes(png, info) == static_cast<png_size_t>(header->width) * 4;
}

bool ReadPngRows(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

// Owns the libpng read structures.
class PngReader {
public:
    // info is created only when the read struct was. The destructor passes null for info if it
    // never was.
    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png) {
            info = png_create_info_struct(png);
        }
    }
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

struct PngSink {
    Bytes* out;
};

// Converts a bad_alloc into png_error only after the catch block has finished, because jumping out
// from inside a handler would skip the exception's cleanup.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        sink->out->insert(sink->out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) {
        png_error(png, "out of memory");
    }
}

// Output goes to memory, so there is nothing to flush.
void PngFlush(png_structp) {}

bool WritePngImage(png_structp png, png_infop info, const DecodedImage* image, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width),
                 static_cast<png_uint_32>(image->height), 8,
                 image->hasAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Both are set after png_write_info and take effect on the rows. On write, the filler setting
    // strips the unused fourth byte of each BGRA pixel when no alpha is stored.
    png_set_bgr(png);
    if (!image->hasAlpha) {
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

class PngWriter {
public:
    PngWriter() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (png) {
            info = png_create_info_struct(png);
        }
    }
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Checks that the buffer holds exactly four bytes for each pixel within the limits.
bool Consistent(const DecodedImage& image) {
    return WithinDecodeLimits(image.width, image.height) &&
           image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

} // namespace

bool DecodePngInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place) {
    // Checks the PNG signature before libpng is set up at all.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        return false;
    }
    PngReader reader;
    if (!reader.png || !reader.info) {
        return false;
    }
    // libpng's own guard, in case a header slips past ours.
    const auto side = static_cast<png_uint_32>(std::min(maxSide, kMaxImageSide));
    png_set_user_limits(reader.png, side, side);
    // Text and colour-profile chunks are compressed and kept in memory until the end: a few
    // kilobytes of each can inflate to megabytes, a thousand times over. Nothing here reads
    // them, so they are skipped unread; what other ancillary chunks may hold is bounded too.
    static constexpr png_byte kIgnored[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT";
    // The count of 5 matches the five NUL-separated four-letter names in kIgnored.
    png_set_keep_unknown_chunks(reader.png, PNG_HANDLE_CHUNK_NEVER, kIgnored, 5);
    png_set_chunk_cache_max(reader.png, kPngChunkCacheMax);
    png_set_chunk_malloc_max(reader.png, kPngChunkMallocMax);
    PngSource source{data.data(), data.size(), 0};
    png_set_read_fn(reader.png, &source, PngRead);

    PngHeader header{};
    if (!ReadPngHeader(reader.png, reader.info, &header) ||
        !WithinDecodeLimits(header.width, header.height, maxSide)) {
        return false;
    }
    const auto height = static_cast<std::int32_t>(header.height);
    std::vector<png_bytep> rows;
    try {
        // The row-pointer table is allocated before the placer is called, so a failed allocation
        // refuses the picture before any pixel memory is placed.
        rows.resize(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return false;
    }
    const PixelRowsOut out =
        place(static_cast<std::int32_t>(header.width), height, header.hasAlpha);
    if (!out.first) {
        return false;
    }
    for (std::int32_t y = 0; y < height; ++y) {
        // Each pointer lands at the placer's stride, so libpng writes every row, and every
        // interlace pass, straight into the caller's buffer.
        rows[static_cast<std::size_t>(y)] = out.first + y * out.stride;
    }
    return ReadPngRows(reader.png, reader.info, rows.data());
}

std::optional<DecodedImage> DecodePng(const Bytes& data, std::int64_t maxSide) {
    return DecodeToImage(
        [&](const PixelPlacer& place) { return DecodePngInto(data, maxSide, place); });
}

std::optional<Bytes> EncodePng(const DecodedImage& image) {
    if (!Consistent(image)) {
        return std::nullopt;
    }
    PngWriter writer;
    if (!writer.png || !writer.info) {
        return std::nullopt;
    }
    Bytes out;
    PngSink sink{&out};
    png_set_write_fn(writer.png, &sink, PngWrite, PngFlush);
    // Each pointer is set to a row of width*4 bytes in the image's own buffer. libpng only reads
    // through these pointers.
    std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
    for (std::int32_t y = 0; y < image.height; ++y) {
        rows[y] = const_cast<png_bytep>(image.pixels.data()) +
                  static_cast<std::size_t>(y) * image.width * 4;
    }
    if (!WritePngImage(writer.png, writer.info, &image, rows.data())) {
        return std::nullopt;
    }
    // On any failure the partial output is dropped along with the nullopt return.
    return out;
}

} // namespace vexmora::platform
