#include "imaging/ScaleImage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include "imaging/BitmapSurface.h"
#include "imaging/PixelRows.h"

namespace vexmora {
namespace {

// Sizes are checked one by one: a product of two negative sizes must not pass as positive.
bool ValidSource(const ColorArray& source, std::int32_t width, std::int32_t height) {
    return width >= 1 && height >= 1 &&
           source.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

bool ValidTarget(std::int32_t width, std::int32_t height) {
    return platform::WithinDecodeLimits(width, height);
}

// Thousandths of a source pixel per target pixel, truncated.
double StepSize(std::int32_t source, std::int32_t target) {
    return std::trunc(static_cast<double>(source) * 1000.0 / static_cast<double>(target));
}

// trunc(step * n / 1000), the source position (counted from 1) that ends the n-th span.
std::int64_t SpanEnd(double step, std::int64_t n) {
    return static_cast<std::int64_t>(std::trunc(step * static_cast<double>(n) / 1000.0));
}

// For every target position (from 1), the 0-based source positions it samples: the whole
// pixels c0 + 1 ... c0 + block, then the span's end (raised to 1), so `block + 1` entries each.
std::vector<std::int32_t> AverageSamples(std::int32_t source, std::int32_t target,
                                         std::int32_t& count) {
    const double step = StepSize(source, target);
    const std::int64_t block = static_cast<std::int64_t>(std::trunc(step / 1000.0));
    count = static_cast<std::int32_t>(block + 1);
    std::vector<std::int32_t> samples;
    samples.reserve(static_cast<std::size_t>(target) * count);
    for (std::int64_t i = 1; i <= target; ++i) {
        const std::int64_t start = SpanEnd(step, i - 1);
        for (std::int64_t k = 1; k <= block; ++k) {
            samples.push_back(static_cast<std::int32_t>(start + k - 1));
        }
        const std::int64_t end = std::max<std::int64_t>(SpanEnd(step, i), 1);
        samples.push_back(static_cast<std::int32_t>(end - 1));
    }
    return samples;
}

std::vector<std::int32_t> NearestSamples(std::int32_t source, std::int32_t target) {
    const double step = StepSize(source, target);
    std::vector<std::int32_t> samples(static_cast<std::size_t>(target));
    for (std::int64_t i = 1; i <= target; ++i) {
        samples[i - 1] = static_cast<std::int32_t>(std::max<std::int64_t>(SpanEnd(step, i), 1) - 1);
    }
    return samples;
}

} // namespace

bool PixelScaler::ReadSurface(const BitmapSurface& surface, ColorArray& out) const {
    const std::int32_t width = surface.Width();
    const std::int32_t height = surface.Height();
    if (width < 1 || height < 1) {
        return false;
    }
    ColorArray pixels(static_cast<std::size_t>(width) * height);
    const std::int32_t bits = surface.BitCount();
    for (std::int32_t y = 0; y < height; ++y) {
        std::uint32_t* to = pixels.data() + static_cast<std::size_t>(y) * width;
        if (bits == 32 || bits == 24) {
            // Rows read directly: the same colours ReadPixel gives.
            const std::uint8_t* from = surface.RowPointer(y);
            const std::size_t step = static_cast<std::size_t>(bits / 8);
            for (std::int32_t x = 0; x < width; ++x, from += step) {
                to[x] = from[2] | from[1] << 8 | static_cast<std::uint32_t>(from[0]) << 16;
            }
        } else {
            for (std::int32_t x = 0; x < width; ++x) {
                to[x] = surface.ReadPixel(x, y);
            }
        }
    }
    out.swap(pixels);
    return true;
}

bool PixelScaler::WriteSurface(BitmapSurface& surface, const ColorArray& pixels, std::int32_t width,
                               std::int32_t height) const {
    // A size beyond the decoding limits is refused too: the surface must stay as it was.
    if (!ValidTarget(width, height) ||
        pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        return false;
    }
    surface.Create(width, height, 24);
    if (surface.Width() != width || surface.Height() != height) {
        return false; // no memory for it
    }
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint32_t* from = pixels.data() + static_cast<std::size_t>(y) * width;
        std::uint8_t* to = surface.RowPointer(y);
        for (std::int32_t x = 0; x < width; ++x, to += 3) {
            const std::uint32_t color = from[x];
            to[0] = static_cast<std::uint8_t>(color >> 16);
            to[1] = static_cast<std::uint8_t>(color >> 8);
            to[2] = static_cast<std::uint8_t>(color);
        }
    }
    return true;
}

namespace {

// Source pixels as ColorArray values.
struct ColorSource {
    const std::uint32_t* data;
    std::int32_t width;
    const std::uint32_t* Row(std::int32_t r) const {
        return data + static_cast<std::size_t>(r) * width;
    }
    template <typename Sum>
    static void Add(const std::uint32_t* row, std::int32_t c, Sum& red, Sum& green, Sum& blue) {
        const std::uint32_t color = row[c];
        red += color & 0xFF;
        green += (color >> 8) & 0xFF;
        blue += (color >> 16) & 0xFF;
    }
};

// Source pixels as bytes blue, green, red of an image's rows.
struct RowSource {
    const PixelRows* rows;
    const std::uint8_t* Row(std::int32_t r) const { return rows->Row(r); }
    int step;
    template <typename Sum>
    void Add(const std::uint8_t* row, std::int32_t c, Sum& red, Sum& green, Sum& blue) const {
        const std::uint8_t* p = row + static_cast<std::size_t>(c) * step;
        red += p[2];
        green += p[1];
        blue += p[0];
    }
};

// Target rows as ColorArray values.
struct ColorSink {
    std::uint32_t* data;
    std::int32_t width;
    void Put(std::int32_t x, std::int32_t y, std::uint32_t red, std::uint32_t green,
             std::uint32_t blue) {
        data[static_cast<std::size_t>(y) * width + x] = red | green << 8 | blue << 16;
    }
    void Finish() {}
};

// Target rows written straight into a 24-bit surface: the bytes WriteSurface would give.
struct SurfaceSink {
    BitmapSurface* surface;
    std::uint8_t* row = nullptr;
    std::int32_t rowY = -1;
    void Put(std::int32_t x, std::int32_t y, std::uint32_t red, std::uint32_t green,
             std::uint32_t blue) {
        if (y != rowY) {
            row = surface->RowPointer(y);
            rowY = y;
        }
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        p[0] = static_cast<std::uint8_t>(blue);
        p[1] = static_cast<std::uint8_t>(green);
        p[2] = static_cast<std::uint8_t>(red);
    }
    void Finish() {}
};

// Target rows of a 24-bit BMP file handed to a writer a chunk of rows at a time, where they lie
// in the file (rows from the bottom), so the whole picture is never held. Each band fills its own
// chunk; the rows' padding stays zero. A piece that cannot be written ends the writing.
struct PieceSink {
    static constexpr std::size_t kChunkBytes = 128 * 1024;

    PieceSink(const platform::FilePieceWriter& writer, std::atomic<bool>& failure,
              std::uint64_t rowsStart, std::size_t rowStride, std::int32_t rows)
        : write(&writer), failed(&failure), rowsAt(rowsStart), stride(rowStride), height(rows) {}

    const platform::FilePieceWriter* write;
    std::atomic<bool>* failed;
    std::uint64_t rowsAt; // where the pixel rows start in the file
    std::size_t stride;
    std::int32_t height;
    std::int32_t chunkRows = 0;
    std::vector<std::uint8_t> chunk; // rows first .. first + chunkRows - 1, from the bottom
    std::int32_t first = 0;
    std::int32_t filled = 0;
    std::uint8_t* row = nullptr;
    std::int32_t rowY = -1;

    void Put(std::int32_t x, std::int32_t y, std::uint32_t red, std::uint32_t green,
             std::uint32_t blue) {
        if (y != rowY) {
            StartRow(y);
        }
        std::uint8_t* p = row + static_cast<std::size_t>(x) * 3;
        p[0] = static_cast<std::uint8_t>(blue);
        p[1] = static_cast<std::uint8_t>(green);
        p[2] = static_cast<std::uint8_t>(red);
    }
    void StartRow(std::int32_t y) {
        if (chunk.empty()) {
            chunkRows = static_cast<std::int32_t>(std::max<std::size_t>(1, kChunkBytes / stride));
            chunk.assign(static_cast<std::size_t>(chunkRows) * stride, 0);
        }
        if (filled == chunkRows || (filled > 0 && y != first + filled)) {
            Finish();
        }
        if (filled == 0) {
            first = y;
        }
        row = chunk.data() + static_cast<std::size_t>(chunkRows - 1 - filled) * stride;
        ++filled;
        rowY = y;
    }
    // Writes the rows filled since the last piece.
    void Finish() {
        if (filled == 0) {
            return;
        }
        const std::size_t bytes = static_cast<std::size_t>(filled) * stride;
        const std::uint64_t at =
            rowsAt + static_cast<std::uint64_t>(height - first - filled) * stride;
        if (!*failed && !(*write)(at, chunk.data() + chunk.size() - bytes, bytes)) {
            *failed = true;
        }
        filled = 0;
    }
};

// Target rows [begin, end).
struct RowBand {
    std::int32_t begin;
    std::int32_t end;
};

// Each target row depends on the source alone, so a large target is made in two bands at once,
// the upper one on a second thread; each band has a sink of its own, writes its rows only and
// finishes its sink.
template <typename Sink, typename Work>
void InBands(std::int32_t targetWidth, std::int32_t targetHeight, const Sink& sink,
             const Work& work) {
    constexpr std::int64_t kBandedPixels = 256 * 1024;
    const std::int32_t middle = targetHeight / 2;
    const auto inOneBand = [&] {
        Sink whole = sink;
        work(RowBand{0, targetHeight}, whole);
        whole.Finish();
    };
    if (std::int64_t{targetWidth} * targetHeight < kBandedPixels ||
        std::thread::hardware_concurrency() < 2) {
        inOneBand();
        return;
    }
    std::future<void> upper;
    try {
        upper = std::async(std::launch::async, [&] {
            Sink own = sink;
            work(RowBand{0, middle}, own);
            own.Finish();
        });
    } catch (const std::system_error&) {
        inOneBand(); // no thread to be had
        return;
    }
    Sink own = sink;
    work(RowBand{middle, targetHeight}, own);
    own.Finish();
    upper.get();
}

template <typename Source, typename Sink>
void Nearest(const Source& source, std::int32_t sourceWidth, std::int32_t sourceHeight,
             std::int32_t targetWidth, std::int32_t targetHeight, Sink& sink) {
    const auto columns = NearestSamples(sourceWidth, targetWidth);
    const auto rows = NearestSamples(sourceHeight, targetHeight);
    InBands(targetWidth, targetHeight, sink, [&](RowBand band, Sink& out) {
        for (std::int32_t y = band.begin; y < band.end; ++y) {
            const auto* from = source.Row(rows[y]);
            for (std::int32_t x = 0; x < targetWidth; ++x) {
                std::uint32_t red = 0, green = 0, blue = 0;
                source.Add(from, columns[x], red, green, blue);
                out.Put(x, y, red, green, blue);
            }
        }
    });
}

// Channel sums of one target row are built up one sampled source row at a time, so that each
// source row is read in order. `Sum` must hold count x 255.
template <typename Sum, typename Source, typename Sink>
void Average(const Source& source, std::int32_t sourceHeight, std::int32_t targetWidth,
             std::int32_t targetHeight, const std::vector<std::int32_t>& columns,
             std::int32_t perColumn, RowBand band, Sink& sink) {
    std::int32_t perRow = 0;
    const auto rows = AverageSamples(sourceHeight, targetHeight, perRow);
    const Sum count = static_cast<Sum>(perColumn) * static_cast<Sum>(perRow);
    std::vector<Sum> sums(static_cast<std::size_t>(targetWidth) * 3);
    for (std::int32_t y = band.begin; y < band.end; ++y) {
        std::fill(sums.begin(), sums.end(), Sum{0});
        for (std::int32_t k = 0; k < perRow; ++k) {
            const auto* from = source.Row(rows[static_cast<std::size_t>(y) * perRow + k]);
            const std::int32_t* sample = columns.data();
            Sum* sum = sums.data();
            for (std::int32_t x = 0; x < targetWidth; ++x, sum += 3) {
                for (std::int32_t j = 0; j < perColumn; ++j) {
                    source.Add(from, *sample++, sum[0], sum[1], sum[2]);
                }
            }
        }
        const Sum* sum = sums.data();
        for (std::int32_t x = 0; x < targetWidth; ++x, sum += 3) {
            sink.Put(x, y, static_cast<std::uint32_t>(sum[0] / count),
                     static_cast<std::uint32_t>(sum[1] / count),
                     static_cast<std::uint32_t>(sum[2] / count));
        }
    }
}

// Source pixels of an image's rows between two black bands `left` pixels wide: the picture
// JoinImages makes of band, image and band, read without making it. Black adds nothing to a sum.
struct FramedRowSource {
    const PixelRows* rows;
    int step;
    std::int32_t left;
    std::int32_t width; // of the image between the bands
    const std::uint8_t* Row(std::int32_t r) const { return rows->Row(r); }
    template <typename Sum>
    void Add(const std::uint8_t* row, std::int32_t c, Sum& red, Sum& green, Sum& blue) const {
        const std::int32_t x = c - left;
        if (x < 0 || x >= width) {
            return;
        }
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * step;
        red += p[2];
        green += p[1];
        blue += p[0];
    }
    // The byte offset of source column c in a row, or -1 inside a band.
    std::ptrdiff_t ColumnOffset(std::int32_t c) const {
        const std::int32_t x = c - left;
        return x < 0 || x >= width ? -1 : static_cast<std::ptrdiff_t>(x) * step;
    }
};

std::ptrdiff_t ColumnOffsetOf(const RowSource& source, std::int32_t c) {
    return static_cast<std::ptrdiff_t>(c) * source.step;
}
std::ptrdiff_t ColumnOffsetOf(const FramedRowSource& source, std::int32_t c) {
    return source.ColumnOffset(c);
}

// The byte offset of each sampled column within a row (negative: outside the picture).
template <typename Source>
std::vector<std::ptrdiff_t> ColumnOffsets(const Source& source,
                                          const std::vector<std::int32_t>& columns) {
    std::vector<std::ptrdiff_t> offsets(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        offsets[i] = ColumnOffsetOf(source, columns[i]);
    }
    return offsets;
}

// A reduction to more than half the size (or none) samples two columns and two rows per target
// pixel: the 2 x 2 sum divided by 4 (a shift, where the general loop divides), the same bytes as
// the general loop.
template <typename Source, typename Sink>
void AverageTwoByTwo(const Source& source, std::int32_t targetWidth,
                     const std::vector<std::ptrdiff_t>& offsets,
                     const std::vector<std::int32_t>& rows, RowBand band, Sink& sink) {
    for (std::int32_t y = band.begin; y < band.end; ++y) {
        const std::uint8_t* top = source.Row(rows[static_cast<std::size_t>(y) * 2]);
        const std::uint8_t* bottom = source.Row(rows[static_cast<std::size_t>(y) * 2 + 1]);
        const std::ptrdiff_t* offset = offsets.data();
        for (std::int32_t x = 0; x < targetWidth; ++x, offset += 2) {
            std::uint32_t red = 0, green = 0, blue = 0;
            for (int j = 0; j < 2; ++j) {
                if (offset[j] >= 0) {
                    const std::uint8_t* a = top + offset[j];
                    const std::uint8_t* b = bottom + offset[j];
                    blue += a[0] + b[0];
                    green += a[1] + b[1];
                    red += a[2] + b[2];
                }
            }
            sink.Put(x, y, red >> 2, green >> 2, blue >> 2);
        }
    }
}

// Every enlargement samples one column and one row per target pixel: a copy of that pixel, the
// same bytes as the general loop's sum divided by 1.
template <typename Source, typename Sink>
void AverageOneByOne(const Source& source, std::int32_t targetWidth,
                     const std::vector<std::ptrdiff_t>& offsets,
                     const std::vector<std::int32_t>& rows, RowBand band, Sink& sink) {
    for (std::int32_t y = band.begin; y < band.end; ++y) {
        const std::uint8_t* row = source.Row(rows[static_cast<std::size_t>(y)]);
        for (std::int32_t x = 0; x < targetWidth; ++x) {
            if (offsets[x] < 0) {
                sink.Put(x, y, 0, 0, 0);
            } else {
                const std::uint8_t* p = row + offsets[x];
                sink.Put(x, y, p[2], p[1], p[0]);
            }
        }
    }
}

template <typename Source, typename Sink>
void Average(const Source& source, std::int32_t sourceWidth, std::int32_t sourceHeight,
             std::int32_t targetWidth, std::int32_t targetHeight, Sink& sink) {
    std::int32_t perColumn = 0;
    const auto columns = AverageSamples(sourceWidth, targetWidth, perColumn);
    if constexpr (!std::is_same_v<Source, ColorSource>) {
        if (perColumn <= 2) {
            std::int32_t perRow = 0;
            const auto rows = AverageSamples(sourceHeight, targetHeight, perRow);
            if (perColumn == 2 && perRow == 2) {
                const auto offsets = ColumnOffsets(source, columns);
                InBands(targetWidth, targetHeight, sink, [&](RowBand band, Sink& out) {
                    AverageTwoByTwo(source, targetWidth, offsets, rows, band, out);
                });
                return;
            }
            if (perColumn == 1 && perRow == 1) {
                const auto offsets = ColumnOffsets(source, columns);
                InBands(targetWidth, targetHeight, sink, [&](RowBand band, Sink& out) {
                    AverageOneByOne(source, targetWidth, offsets, rows, band, out);
                });
                return;
            }
        }
    }
    const std::int64_t perRow =
        static_cast<std::int64_t>(std::trunc(StepSize(sourceHeight, targetHeight) / 1000.0)) + 1;
    // 32-bit sums whenever they cannot overflow, which is every ordinary reduction.
    const bool narrowSums = perColumn * perRow * 255 <= std::int64_t{0xFFFFFFFF};
    InBands(targetWidth, targetHeight, sink, [&](RowBand band, Sink& out) {
        if (narrowSums) {
            Average<std::uint32_t>(source, sourceHeight, targetWidth, targetHeight, columns,
                                   perColumn, band, out);
        } else {
            Average<std::uint64_t>(source, sourceHeight, targetWidth, targetHeight, columns,
                                   perColumn, band, out);
        }
    });
}

} // namespace

namespace {

// Checks both sizes, then resamples `source` into a new array that replaces `out`.
template <typename Resample>
bool ScaleColors(const ColorArray& source, std::int32_t sourceWidth, std::int32_t sourceHeight,
                 std::int32_t targetWidth, std::int32_t targetHeight, ColorArray& out,
                 Resample resample) {
    if (!ValidSource(source, sourceWidth, sourceHeight) ||
        !ValidTarget(targetWidth, targetHeight)) {
        return false;
    }
    ColorArray pixels(static_cast<std::size_t>(targetWidth) * targetHeight);
    ColorSink sink{pixels.data(), targetWidth};
    resample(ColorSource{source.data(), sourceWidth}, sink);
    out.swap(pixels);
    return true;
}

} // namespace

bool PixelScaler::ScaleNearest(const ColorArray& source, std::int32_t sourceWidth,
                               std::int32_t sourceHeight, std::int32_t targetWidth,
                               std::int32_t targetHeight, ColorArray& out) const {
    return ScaleColors(source, sourceWidth, sourceHeight, targetWidth, targetHeight, out,
                       [&](const ColorSource& from, ColorSink& to) {
                           Nearest(from, sourceWidth, sourceHeight, targetWidth, targetHeight, to);
                       });
}

bool PixelScaler::ScaleAverage(const ColorArray& source, std::int32_t sourceWidth,
                               std::int32_t sourceHeight, std::int32_t targetWidth,
                               std::int32_t targetHeight, ColorArray& out) const {
    return ScaleColors(source, sourceWidth, sourceHeight, targetWidth, targetHeight, out,
                       [&](const ColorSource& from, ColorSink& to) {
                           Average(from, sourceWidth, sourceHeight, targetWidth, targetHeight, to);
                       });
}

Bytes ScaleFramedImage(const PixelRows& picture, std::int32_t band, std::int32_t width,
                       std::int32_t height) {
    BitmapSurface surface;
    const std::int64_t framedWidth = std::int64_t{band} * 2 + picture.Width();
    // A framed picture JoinImages would refuse scales as ScaleImage scales what cannot be read.
    if (band >= 1 && picture.Width() >= 1 && picture.Height() >= 1 && ValidTarget(width, height) &&
        platform::WithinDecodeLimits(framedWidth, picture.Height())) {
        surface.Create(width, height, 24);
        if (surface.Width() == width && surface.Height() == height) {
            const FramedRowSource source{&picture, picture.BytesPerPixel(), band, picture.Width()};
            SurfaceSink sink{&surface};
            Average(source, static_cast<std::int32_t>(framedWidth), picture.Height(), width, height,
                    sink);
            return surface.TakeBmpBytes();
        }
    }
    surface.Create(1, 1, 24);
    return surface.TakeBmpBytes();
}

bool ScaleFramedImageInPieces(const PixelRows& picture, std::int32_t band, std::int32_t width,
                              std::int32_t height, const platform::FilePieceWriter& write) {
    const std::int64_t framedWidth = std::int64_t{band} * 2 + picture.Width();
    if (band >= 1 && picture.Width() >= 1 && picture.Height() >= 1 && ValidTarget(width, height) &&
        platform::WithinDecodeLimits(framedWidth, picture.Height())) {
        const Bytes start = BitmapSurface().BmpStart(width, height, 24);
        if (!start.empty()) {
            if (!write(0, start.data(), start.size())) {
                return false;
            }
            std::atomic<bool> failed{false};
            const FramedRowSource source{&picture, picture.BytesPerPixel(), band, picture.Width()};
            const auto stride = static_cast<std::size_t>(BitmapSurface::StrideFor(width * 24LL));
            PieceSink sink(write, failed, start.size(), stride, height);
            Average(source, static_cast<std::int32_t>(framedWidth), picture.Height(), width, height,
                    sink);
            return !failed;
        }
    }
    const Bytes black = ScaleFramedImage(picture, band, width, height);
    return write(0, black.data(), black.size());
}

Bytes ScaleImage(const Bytes& image, std::int32_t width, std::int32_t height, bool smooth) {
    // The pixels go from the decoded rows straight into the 24-bit result: the bytes that a load
    // into a 32-bit surface, ReadSurface, the resampling into a ColorArray and WriteSurface would
    // give, without three intermediate copies of the picture.
    BitmapSurface surface;
    const auto rows = image.size() >= 3 ? PixelRows::Read(image) : std::nullopt;
    if (rows && ValidTarget(width, height)) {
        surface.Create(width, height, 24);
        if (surface.Width() == width && surface.Height() == height) {
            const RowSource source{&*rows, rows->BytesPerPixel()};
            SurfaceSink sink{&surface};
            if (smooth) {
                Average(source, rows->Width(), rows->Height(), width, height, sink);
            } else {
                Nearest(source, rows->Width(), rows->Height(), width, height, sink);
            }
            return surface.TakeBmpBytes();
        }
    }
    // Undecodable input or no target: one black pixel.
    surface.Create(1, 1, 24);
    return surface.TakeBmpBytes();
}

} // namespace vexmora
