// Our own BMP reader on arbitrary bytes: the decoder, the row view the scaler reads in place,
// and the writer on whatever the reader returns.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "imaging/BmpCodec.h"

using namespace vexmora;

namespace {

// Touches the first and the last byte of every row the view claims, so that a view reaching
// outside the file is reported by AddressSanitizer.
unsigned TouchRows(const BmpRowView& view) {
    unsigned sum = 0;
    const std::ptrdiff_t rowBytes = static_cast<std::ptrdiff_t>(view.width) * view.bytesPerPixel;
    for (std::int32_t y = 0; y < view.height; ++y) {
        const std::uint8_t* row = view.Row(y);
        sum += row[0] + row[rowBytes - 1];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes file(data, data + size);
    const auto decoded = DecodeBmp(file);
    if (decoded) {
        FUZZ_CHECK(LooksLikeBmp(file));
        FUZZ_CHECK(decoded->width >= 1 && decoded->height >= 1);
        FUZZ_CHECK(decoded->pixels.size() ==
                   static_cast<std::size_t>(decoded->width) * decoded->height * 4);
    }
    if (const auto view = ViewBmpRows(file)) {
        FUZZ_CHECK(decoded && view->width == decoded->width && view->height == decoded->height);
        FUZZ_CHECK(view->bytesPerPixel == 3 || view->bytesPerPixel == 4);
        volatile unsigned sink = TouchRows(*view);
        (void)sink;
    }
    if (!decoded) {
        return 0;
    }
    // What the reader returns, the writer writes and the reader reads back unchanged (the
    // colours; a 32-bit file's fourth byte is not read as alpha).
    const auto encoded = EncodeBmp(*decoded);
    FUZZ_CHECK(encoded);
    const auto again = DecodeBmp(*encoded);
    FUZZ_CHECK(again && again->width == decoded->width && again->height == decoded->height);
    for (std::size_t i = 0; i < decoded->pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            FUZZ_CHECK(again->pixels[i + c] == decoded->pixels[i + c]);
        }
    }
    return 0;
}
