// JPEG through libjpeg-turbo. Its error handler must not return, so it longjmps back into the
// one function that called libjpeg; those functions hold only trivially destructible locals and
// C++ containers live in the callers' frames.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/ImageCodec.h"

namespace vexmora::platform {
namespace {

// The manager must stay the first member: libjpeg hands back a pointer to it as info->err, and
// every handler here casts that pointer to the whole struct to reach the jump buffer.
struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Installed as error_exit in place of libjpeg's default, which prints and exits. It jumps to the
// setjmp of whichever helper is calling libjpeg at that moment, so that helper returns false.
[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// A file that ends early is damaged, not a picture with a grey bottom.
void JpegMessage(j_common_ptr info, int level) {
    // This replaces emit_message, so trace messages and all other warnings (level -1) are dropped.
    // Only the premature-end warning is turned into a failure, through the same jump an error
    // takes.
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
    }
}

// Called as the decoder works through the file: a file with too many scans ends there.
void JpegProgress(j_common_ptr info) {
    // input_scan_number counts the scans read so far. Once it passes kMaxJpegScans the decode is
    // abandoned as if libjpeg had reported an error.
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
        std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
    }
}

// The dimensions as the header states them. cmyk covers both CMYK and YCCK files, since both are
// decoded as four CMYK channels.
struct JpegHeader {
    JDIMENSION width;
    JDIMENSION height;
    bool cmyk;
};

// The memory source reads straight from the caller's bytes, so data must outlive every later
// libjpeg call on info. Passing TRUE makes a tables-only stream an error rather than
// JPEG_HEADER_TABLES_ONLY, and anything else is refused.
bool ReadJpegHeader(jpeg_decompress_struct* info, const Bytes* data, JpegHeader* header) {
    // A jump may only land in a frame that is still active, so each helper that calls libjpeg arms
    // its own buffer before its first call.
    if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
        return false;
    }
    jpeg_mem_src(info, data->data(), static_cast<unsigned long>(data->size()));
    if (jpeg_read_header(info, TRUE) != JPEG_HEADER_OK) {
        return false;
    }
    header->width = info->image_width;
    header->height = info->image_height;
    // Asking for JCS_CMYK output makes libjpeg turn YCCK into CMYK, so one conversion below serves
    // both.
    header->cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    return true;
}

// Converts four-byte CMYK pixels in place to BGRA. Plain CMYK stores ink, so each value is
// complemented first; files with an Adobe marker store it already complemented. For example,
// non-inverted c=0, m=255, y=255, k=0 becomes 255, 0, 0, 255, giving B=0, G=0, R=255*255/255=255,
// which is pure red. Alpha is always 255.
void CmykToBgra(std::uint8_t* row, JDIMENSION width, bool inverted) {
    for (JDIMENSION x = 0; x < width; ++x) {
        std::uint8_t* p = row + x * 4;
        unsigned c = p[0], m = p[1], yl = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c, m = 255 - m, yl = 255 - yl, k = 255 - k;
        }
        p[0] = static_cast<std::uint8_t>(yl * k / 255);
        p[1] = static_cast<std::uint8_t>(m * k / 255);
        p[2] = static_cast<std::uint8_t>(c * k / 255);
        p[3] = 255;
    }
}

bool ReadJpegPixels(jpeg_decompress_struct* info, const JpegHeader* header, PixelRowsOut pixels) {
    if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
        return false;
    }
    // JCS_EXT_BGRA gives four bytes per pixel straight from YCbCr or grey data. libjpeg offers no
    // CMYK-to-RGB conversion, so CMYK is asked for raw and converted row by row.
    info->out_color_space = header->cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    // Each row is written at the placer's stride for the header width, so an output of any other
    // shape or component count would overrun or misplace rows.
    if (info->output_width != header->width || info->output_height != header->height ||
        info->output_components != 4) {
        return false;
    }
    // Read only after jpeg_start_decompress, by which point the markers before the first scan have
    // been parsed.
    const bool inverted = header->cmyk && info->saw_Adobe_marker;
    // output_scanline advances by one for each row read, so it also gives the row's offset in the
    // destination.
    while (info->output_scanline < info->output_height) {
        std::uint8_t* row =
            pixels.first + static_cast<std::ptrdiff_t>(info->output_scanline) * pixels.stride;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(info, rows, 1) != 1) {
            return false;
        }
        if (header->cmyk) {
            CmykToBgra(row, header->width, inverted);
        }
    }
    jpeg_finish_decompress(info);
    return true;
}

// The output size at scale num/8 (after jpeg_read_header).
bool ScaledJpegSize(jpeg_decompress_struct* info, unsigned num, JDIMENSION* width,
                    JDIMENSION* height) {
    // jpeg_calc_output_dimensions computes the size libjpeg would output at num/8 without decoding
    // anything, rounding up. For example, a width of 4000 at num=1 gives 500, and 4001 gives 501.
    // The jump catches a scale libjpeg rejects.
    if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
        return false;
    }
    info->scale_num = num;
    info->scale_denom = 8;
    jpeg_calc_output_dimensions(info);
    *width = info->output_width;
    *height = info->output_height;
    return true;
}

// The first `rows` rows at the scale set before, `width` pixels each; the rest of the file is
// not decoded.
bool ReadJpegTopRows(jpeg_decompress_struct* info, const JpegHeader* header, JDIMENSION width,
                     JDIMENSION rows, std::uint8_t* pixels) {
    // Unlike ReadJpegPixels, the destination is tightly packed at width*4 bytes per row.
    if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
        return false;
    }
    info->out_color_space = header->cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(info);
    // Only `rows` rows are wanted, so the output may be taller than that but not shorter.
    if (info->output_width != width || info->output_height < rows || info->output_components != 4) {
        return false;
    }
    const bool inverted = header->cmyk && info->saw_Adobe_marker;
    while (info->output_scanline < rows) {
        std::uint8_t* row = pixels + static_cast<std::size_t>(info->output_scanline) * width * 4;
        JSAMPROW rowPointers[1] = {row};
        if (jpeg_read_scanlines(info, rowPointers, 1) != 1) {
            return false;
        }
        if (header->cmyk) {
            CmykToBgra(row, width, inverted);
        }
    }
    // jpeg_finish_decompress raises an error while scanlines remain unread, so a partial read is
    // ended with jpeg_abort_decompress instead, which skips the rest of the file.
    if (info->output_scanline < info->output_height) {
        jpeg_abort_decompress(info);
    } else {
        jpeg_finish_decompress(info);
    }
    return true;
}

// Enough for a baseline picture of any size at any scale (the decoder keeps a few rows of
// blocks); a progressive file of the largest sizes would need its every coefficient at once,
// hundreds of megabytes, and is refused instead.
constexpr long kScaledDecodeMemoryBytes = 32L << 20;

// Holds the error manager, the decompressor and the progress monitor in one object, because
// info.err and info.progress point into it. That is also why it cannot be copied. Callers must
// check created before using info.
class JpegReader {
public:
    JpegReader() {
        // err must be set before jpeg_create_decompress, which can itself fail through error_exit.
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = JpegErrorExit;
        error.manager.emit_message = JpegMessage;
        created = CreateDecompress(&info);
        if (created) {
            // Applied only once creation has succeeded, because info.mem does not exist before
            // then. DecodeJpegTopSquare lowers this cap later for its scaled decode.
            info.mem->max_memory_to_use = kJpegDecodeMemoryBytes;
            progress.progress_monitor = JpegProgress;
            info.progress = &progress;
        }
    }
    ~JpegReader() {
        if (created) {
            jpeg_destroy_decompress(&info);
        }
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;

    // Static and separate so that its setjmp lives in a frame of its own that holds nothing
    // needing destruction.
    static bool CreateDecompress(jpeg_decompress_struct* info) {
        if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
            return false;
        }
        jpeg_create_decompress(info);
        return true;
    }

    JpegError error{};
    jpeg_decompress_struct info{};
    jpeg_progress_mgr progress{};
    bool created = false;
};

// jpeg_mem_dest allocates and grows *buffer with malloc and updates *size. On an error partway
// through, the buffer is left for JpegWriter's destructor to free. in_color_space is set before
// jpeg_set_defaults, which chooses the JPEG colour space from it.
bool WriteJpeg(jpeg_compress_struct* info, const DecodedImage* image, int quality,
               unsigned char** buffer, unsigned long* size) {
    if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
        return false;
    }
    jpeg_mem_dest(info, buffer, size);
    info->image_width = static_cast<JDIMENSION>(image->width);
    info->image_height = static_cast<JDIMENSION>(image->height);
    info->input_components = 4;
    info->in_color_space = JCS_EXT_BGRA;
    jpeg_set_defaults(info);
    // TRUE restricts the quantisation tables to baseline-compatible values.
    jpeg_set_quality(info, quality, TRUE);
    jpeg_start_compress(info, TRUE);
    while (info->next_scanline < info->image_height) {
        // JSAMPROW is a non-const pointer, but compression only reads the rows, each of which is
        // width*4 bytes of BGRA.
        JSAMPROW rows[1] = {const_cast<JSAMPROW>(image->pixels.data()) +
                            static_cast<std::size_t>(info->next_scanline) * image->width * 4};
        jpeg_write_scanlines(info, rows, 1);
    }
    jpeg_finish_compress(info);
    return true;
}

class JpegWriter {
public:
    JpegWriter() {
        info.err = jpeg_std_error(&error.manager);
        error.manager.error_exit = JpegErrorExit;
        // Silences all messages. A lambda with no captures converts to the plain function pointer
        // libjpeg expects.
        error.manager.emit_message = [](j_common_ptr, int) {};
        created = CreateCompress(&info);
    }
    ~JpegWriter() {
        if (created) {
            jpeg_destroy_compress(&info);
        }
        // buffer is still null if compression never started.
        std::free(buffer);
    }
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    static bool CreateCompress(jpeg_compress_struct* info) {
        if (setjmp(reinterpret_cast<JpegError*>(info->err)->jump)) {
            return false;
        }
        jpeg_create_compress(info);
        return true;
    }

    JpegError error{};
    jpeg_compress_struct info{};
    bool created = false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

} // namespace

// The first two bytes must be the JPEG start-of-image marker. The order of steps matters: the
// header is read, its limits are checked, and only then is the placer asked for rows (with no
// alpha). A null out.first means the placer refused the size.
bool DecodeJpegInto(const Bytes& data, std::int64_t maxSide, const PixelPlacer& place) {
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) {
        return false;
    }
    JpegReader reader;
    if (!reader.created) {
        return false;
    }
    JpegHeader header{};
    if (!ReadJpegHeader(&reader.info, &data, &header) ||
        !WithinDecodeLimits(header.width, header.height, maxSide)) {
        return false;
    }
    const PixelRowsOut out = place(static_cast<std::int32_t>(header.width),
                                   static_cast<std::int32_t>(header.height), false);
    return out.first && ReadJpegPixels(&reader.info, &header, out);
}

// DecodeToImage provides the placer into which DecodeJpegInto writes.
std::optional<DecodedImage> DecodeJpeg(const Bytes& data, std::int64_t maxSide) {
    return DecodeToImage(
        [&](const PixelPlacer& place) { return DecodeJpegInto(data, maxSide, place); });
}

// Picks the smallest eighth-scale whose width reaches minSide, or full scale if none does, then
// decodes only the top min(width,height) rows. For example, a 3000x4000 portrait with minSide 300
// stops at num=1, giving 375x500, and yields a 375x375 square. A landscape picture gives a strip
// as wide as the scaled width.
std::optional<DecodedImage> DecodeJpegTopSquare(const Bytes& data, int minSide) {
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) {
        return std::nullopt;
    }
    JpegReader reader;
    if (!reader.created) {
        return std::nullopt;
    }
    JpegHeader header{};
    if (!ReadJpegHeader(&reader.info, &data, &header) || header.width < 1 || header.height < 1 ||
        header.width > kMaxImageSide || header.height > kMaxImageSide) {
        return std::nullopt;
    }
    // Lowered after the header is read, so it bounds the scaled decode that follows.
    reader.info.mem->max_memory_to_use = kScaledDecodeMemoryBytes;
    JDIMENSION width = 0;
    JDIMENSION height = 0;
    for (unsigned num = 1; num <= 8; ++num) {
        if (!ScaledJpegSize(&reader.info, num, &width, &height)) {
            return std::nullopt;
        }
        // max(minSide, 1) makes a zero or negative minSide stop at num=1. If no scale reaches
        // minSide, the loop finishes with num=8, the full size.
        if (width >= static_cast<JDIMENSION>(std::max(minSide, 1))) {
            break;
        }
    }
    const JDIMENSION rows = std::min(width, height);
    if (!WithinDecodeLimits(width, rows)) {
        return std::nullopt;
    }
    DecodedImage image;
    image.width = static_cast<std::int32_t>(width);
    image.height = static_cast<std::int32_t>(rows);
    // Allocation failure must be caught here, outside every setjmp helper, and turned into an
    // empty result.
    try {
        image.pixels.resize(static_cast<std::size_t>(width) * rows * 4);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (!ReadJpegTopRows(&reader.info, &header, width, rows, image.pixels.data())) {
        return std::nullopt;
    }
    return image;
}

// The buffer must hold exactly width*height*4 bytes, and both sides must fit JPEG's dimension
// limit, before libjpeg sees them.
std::optional<Bytes> EncodeJpeg(const DecodedImage& image, int quality) {
    if (!WithinDecodeLimits(image.width, image.height) ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4 ||
        image.width > JPEG_MAX_DIMENSION || image.height > JPEG_MAX_DIMENSION) {
        return std::nullopt;
    }
    JpegWriter writer;
    if (!writer.created ||
        !WriteJpeg(&writer.info, &image, quality, &writer.buffer, &writer.size)) {
        return std::nullopt;
    }
    // Copied out before the writer's destructor frees the libjpeg buffer.
    return Bytes(writer.buffer, writer.buffer + writer.size);
}

} // namespace vexmora::platform
