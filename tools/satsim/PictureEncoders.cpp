// The encoders of the simulator's pictures (libpng, libjpeg), apart from the pixels so that a
// build without those libraries can still draw and read the pictures' colours.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "tools/satsim/Pictures.h"

namespace vexmora::satsim {

namespace {

// libpng's write callback: png_get_io_ptr returns the std::string that was given to
// png_set_write_fn, so each encoded chunk is appended to EncodePng's result.
void AppendPngData(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// libpng's error handler must not return to libpng, so it leaves by throwing; the caller of
// EncodePng sees the failure as std::runtime_error.
[[noreturn]] void PngFailed(png_structp, png_const_charp message) {
    throw std::runtime_error(std::string("png encoder: ") + message);
}

// Warnings are dropped, so they neither print nor stop the encoding.
void PngWarning(png_structp, png_const_charp) {}

// `base` comes first so that the jpeg_error_mgr pointer libjpeg hands back can be cast to the
// whole struct to reach `jump`.
struct JpegErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg's error_exit must not return: this jumps back to the setjmp in WriteJpeg with the value
// 1.
void JpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Encodes width x height RGB rows, each asked of `rowAt` (top first) when the encoder needs it.
std::string WriteJpeg(int width, int height, int quality,
                      const std::function<const std::uint8_t*(int y)>& rowAt) {
    jpeg_compress_struct info{};
    JpegErrorManager errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegFailed;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // setjmp returns 0 on the first pass. An error inside libjpeg comes back here with 1, where
    // the compressor and any output buffer are released before the throw.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        throw std::runtime_error("jpeg encoder failed");
    }
    jpeg_create_compress(&info);
    // libjpeg allocates `buffer` and sets `size` as it writes; the buffer is released with
    // std::free on both paths out.
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    // next_scanline goes up by one for each row written, so rowAt is asked for y = 0, 1, ...,
    // height - 1, in order and once each.
    while (info.next_scanline < info.image_height) {
        // The const_cast only satisfies libjpeg's non-const row type.
        JSAMPROW row = const_cast<JSAMPROW>(rowAt(static_cast<int>(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

} // namespace

std::string EncodePng(const RgbImage& image) {
    std::string out;
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarning);
    if (!png) {
        throw std::runtime_error("png encoder: no memory");
    }
    png_infop info = png_create_info_struct(png);
    // Declared after png_create_info_struct so that both structs are destroyed on every path out,
    // including a null info and a throw from PngFailed.
    struct Release {
        png_structp* png;
        png_infop* info;
        ~Release() { png_destroy_write_struct(png, info); }
    } release{&png, &info};
    if (!info) {
        throw std::runtime_error("png encoder: no memory");
    }
    png_set_write_fn(png, &out, AppendPngData, nullptr);
    // 8 bits per channel and RGB with no interlace, which matches RgbImage's 3 bytes per pixel
    // with rows starting at the top.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < image.height; ++y) {
        // Row y starts at y * width * 3. The size_t cast comes before the multiply so that large
        // pictures do not overflow int.
        png_write_row(png, &image.pixels[static_cast<size_t>(y) * image.width * 3]);
    }
    // Writes the last compressed data and the closing chunk into `out`, which is returned only
    // after this.
    png_write_end(png, nullptr);
    return out;
}

std::string EncodeJpeg(const RgbImage& image, int quality) {
    return WriteJpeg(image.width, image.height, quality, [&image](int y) {
        return &image.pixels[static_cast<size_t>(y) * image.width * 3];
    });
}

std::string EncodeLargeFengYun4bJpeg(int width, int quality) {
    // For example, width 10992 gives height 11912: rows 0 to 10991 hold the disk and rows from
    // 10992 on hold the logo strip.
    const int height = FengYun4bHeight(width);
    // One row buffer is reused: the pointer handed back is read by the encoder before it asks for
    // the next row.
    std::vector<std::uint8_t> row(static_cast<size_t>(width) * 3);
    const double centre = width / 2.0;
    const double radius = width * 0.49;
    // A fixed seed gives the same grain, and so the same bytes, on every run with the same width
    // and quality.
    std::uint32_t seed = 12345;
    // Drawn a row at a time as the encoder asks for it: the whole picture is never in memory.
    return WriteJpeg(width, height, quality, [&](int y) {
        for (int x = 0; x < width; ++x) {
            Rgb colour{0, 0, 0};
            // Rows below the square of the disk belong to the strip, where y - width is the row
            // within it.
            if (y < width) {
                double dx = x + 0.5 - centre;
                double dy = y + 0.5 - centre;
                if (dx * dx + dy * dy <= radius * radius) {
                    colour = QuadrantColours()[(dx < 0 ? 0 : 1) + (dy < 0 ? 0 : 2)];
                    // A linear congruential step. Its top 5 bits (seed >> 27) are 0 to 31, so
                    // subtracting 16 gives the grain range.
                    seed = seed * 1664525u + 1013904223u;
                    int grain = static_cast<int>(seed >> 27) - 16; // -16..15
                    auto add = [grain](std::uint8_t c) {
                        return static_cast<std::uint8_t>(std::clamp(c + grain, 0, 255));
                    };
                    colour = Rgb{add(colour.r), add(colour.g), add(colour.b)};
                }
            } else if (IsFengYun4bLogo(x, y - width, width, height - width)) {
                colour = Rgb{200, 200, 200};
            }
            row[static_cast<size_t>(x) * 3] = colour.r;
            row[static_cast<size_t>(x) * 3 + 1] = colour.g;
            row[static_cast<size_t>(x) * 3 + 2] = colour.b;
        }
        return static_cast<const std::uint8_t*>(row.data());
    });
}

} // namespace vexmora::satsim
