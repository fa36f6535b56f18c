/*
 * Builds picture bytes that are small to send but costly or broken to decode. PNGs are assembled
 * from a signature, an IHDR chunk and deflated rows of zeros; the JPEG is cut from the simulator's
 * own Earth rendering. Every chunk passes through AppendChunk, which adds the big-endian length
 * and the zlib CRC-32. As a result, each chunk checks out even when the picture as a whole is
 * incomplete.
 */
#include "tools/satsim/HostilePictures.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tools/satsim/Pictures.h"

namespace vexmora::satsim {
namespace {

void AppendBigEndian(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value >> 24);
    out += static_cast<char>(value >> 16);
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void AppendChunk(std::string& out, const char type[4], const std::string& data) {
    AppendBigEndian(out, static_cast<std::uint32_t>(data.size()));
    std::string typed(type, 4);
    typed += data;
    out += typed;
    // The CRC covers the four type bytes and the data but not the length, which is why type and
    // data are joined before hashing.
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    AppendBigEndian(out, static_cast<std::uint32_t>(crc));
}

// Signature and IHDR of an 8-bit RGB, non-interlaced picture.
std::string PngHead(std::uint32_t width, std::uint32_t height) {
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    AppendBigEndian(header, width);
    AppendBigEndian(header, height);
    header += std::string("\x08\x02\x00\x00\x00", 5); // depth 8, RGB, deflate, filter 0, no lace
    AppendChunk(png, "IHDR", header);
    return png;
}

// `rows` scanlines of filter byte 0 and black pixels, deflated; `finish` ends the stream.
std::string DeflatedBlackRows(std::uint32_t width, std::uint32_t rows, bool finish) {
    z_stream stream{};
    // Level 9 with zlib's largest window and memory level gives the smallest output for long runs
    // of zeros.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    // A scanline is one filter byte plus three bytes per pixel, e.g. width 16384 gives 49153
    // bytes; only this one row is ever held in memory.
    const std::vector<unsigned char> row(std::size_t(width) * 3 + 1, 0);
    std::string out;
    std::vector<unsigned char> buffer(1 << 16);
    auto drain = [&](int flush) {
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()),
                       buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (std::uint32_t y = 0; y < rows; ++y) {
        stream.next_in = const_cast<unsigned char*>(row.data());
        stream.avail_in = static_cast<uInt>(row.size());
        drain(Z_NO_FLUSH);
    }
    // Z_SYNC_FLUSH writes out everything fed so far without ending the stream, so no final block
    // or checksum follows.
    drain(finish ? Z_FINISH : Z_SYNC_FLUSH);
    deflateEnd(&stream);
    return out;
}

} // namespace

std::string EncodeBlackPng(int width, int height) {
    std::string png =
        PngHead(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    AppendChunk(png, "IDAT",
                DeflatedBlackRows(static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height), true));
    AppendChunk(png, "IEND", std::string());
    return png;
}

std::string PngClaiming(int width, int height) {
    std::string png =
        PngHead(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    // Only four rows are deflated whatever height is claimed, and no IEND chunk is added.
    AppendChunk(png, "IDAT", DeflatedBlackRows(static_cast<std::uint32_t>(width), 4, false));
    return png;
}

std::string TruncatedJpeg(int size) {
    const std::string whole = EncodeJpeg(RenderEarthDisk(size));
    return whole.substr(0, whole.size() / 2);
}

} // namespace vexmora::satsim
