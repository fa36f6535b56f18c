// What a hostile JPEG may cost the decoder: a bounded number of scans, a bounded working memory,
// and a caller's own bound on the sides, all refused before the pixels are taken.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "platform/ImageCodec.h"

namespace vexmora {
namespace {

// A greyscale progressive JPEG of `scans` scans: the DC coefficient in one scan, then each AC
// coefficient in a scan of its own, the first (scans - 64) of them split in two by successive
// approximation (and so on round the bands), so every coefficient is complete.
std::vector<jpeg_scan_info> ScanScript(int scans) {
    std::vector<int> refinements(63, 0);
    for (int extra = 0; extra < scans - 64; ++extra) {
        ++refinements[extra % 63];
    }
    std::vector<jpeg_scan_info> script;
    script.push_back({1, {0}, 0, 0, 0, 0});
    for (int band = 1; band <= 63; ++band) {
        const int bits = refinements[band - 1];
        script.push_back({1, {0}, band, band, 0, bits});
        for (int al = bits - 1; al >= 0; --al) {
            script.push_back({1, {0}, band, band, al + 1, al});
        }
    }
    return script;
}

struct EncodeError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Encodes a width x height picture of gentle stripes, one row buffer reused for every row.
// `components` 1 is greyscale; 3 is colour with full-size chroma. An empty `script` with
// `progressive` gives libjpeg's own progressive script.
Bytes EncodeTestJpeg(int width, int height, int components, bool progressive,
                     const std::vector<jpeg_scan_info>& script = {}) {
    jpeg_compress_struct info{};
    EncodeError error{};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = [](j_common_ptr common) {
        std::longjmp(reinterpret_cast<EncodeError*>(common->err)->jump, 1);
    };
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    std::vector<JSAMPLE> row(static_cast<size_t>(width) * components);
    Bytes out;
    if (setjmp(error.jump) == 0) {
        jpeg_create_compress(&info);
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(width);
        info.image_height = static_cast<JDIMENSION>(height);
        info.input_components = components;
        info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 50, TRUE);
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
        if (progressive && script.empty()) {
            jpeg_simple_progression(&info);
        } else if (progressive) {
            info.scan_info = script.data();
            info.num_scans = static_cast<int>(script.size());
        }
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            for (size_t i = 0; i < row.size(); ++i) {
                row[i] = static_cast<JSAMPLE>((i / components + info.next_scanline) % 64 * 2);
            }
            JSAMPROW rows[1] = {row.data()};
            jpeg_write_scanlines(&info, rows, 1);
        }
        jpeg_finish_compress(&info);
        out.assign(buffer, buffer + size);
    }
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

TEST(JpegBounds, ScansUpToTheLimitDecodeOneMoreIsRefused) {
    struct Case {
        int scans;
        bool decodes;
    } const cases[] = {
        {64, true},
        {platform::kMaxJpegScans, true},
        {platform::kMaxJpegScans + 1, false},
        {600, false},
    };
    for (const Case& c : cases) {
        const Bytes jpeg = EncodeTestJpeg(64, 48, 1, true, ScanScript(c.scans));
        ASSERT_FALSE(jpeg.empty()) << c.scans;
        EXPECT_EQ(platform::DecodeJpeg(jpeg).has_value(), c.decodes) << c.scans << " scans";
        EXPECT_EQ(platform::DecodeJpegTopSquare(jpeg, 16).has_value(), c.decodes)
            << c.scans << " scans, top square";
    }
}

TEST(JpegBounds, CallersSideBoundIsCheckedOnTheHeader) {
    const Bytes jpeg = EncodeTestJpeg(300, 120, 3, false);
    struct Case {
        std::int64_t maxSide;
        bool decodes;
    } const cases[] = {{300, true}, {299, false}, {platform::kMaxImageSide, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(platform::DecodeJpeg(jpeg, c.maxSide).has_value(), c.decodes) << c.maxSide;
        EXPECT_EQ(platform::DecodeDownloadedImage(jpeg, c.maxSide).has_value(), c.decodes)
            << c.maxSide;
    }
    const Bytes tall = EncodeTestJpeg(40, 300, 1, false);
    EXPECT_FALSE(platform::DecodeJpeg(tall, 299).has_value());
}

// A progressive file keeps every coefficient until its last scan: 6 bytes a pixel in full
// colour. 5000 x 5000 needs about 143 MiB, beyond the decoder's cap. The scaled top-square
// decode has a smaller cap of its own, which a 2400 x 2400 progressive file (33 MiB) already
// passes.
TEST(JpegBounds, ProgressiveFileBeyondTheWorkingMemoryIsRefused) {
    EXPECT_FALSE(platform::DecodeJpeg(EncodeTestJpeg(5000, 5000, 3, true)).has_value());

    const Bytes medium = EncodeTestJpeg(2400, 2400, 3, true);
    EXPECT_TRUE(platform::DecodeJpeg(medium).has_value());
    EXPECT_FALSE(platform::DecodeJpegTopSquare(medium, 1024).has_value());
}

} // namespace
} // namespace vexmora
