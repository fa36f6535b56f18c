// Downloads far larger than what their server serves, or of a kind no server sends, are failed
// downloads: the thumbnail sources hand on nothing, the mosaics join nothing.
#include <gtest/gtest.h>

#include "acquire/FengYun4bSource.h"
#include "acquire/FengYunSource.h"
#include "acquire/HimawariSource.h"
#include "acquire/PictureCheck.h"
#include "acquire/TileMosaic.h"
#include "imaging/BmpCodec.h"
#include "net/TextHelpers.h"
#include "tests/acquire/AcquireTesting.h"

namespace vexmora {
namespace {

using satsim::Endpoint;
using test::Simulator;

platform::DecodedImage Grey(int width, int height) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(width) * height * 4, 128);
    return image;
}

Bytes Png(int width, int height) {
    return platform::EncodePng(Grey(width, height)).value();
}

std::string AsString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// A BMP of 24 bits per pixel whose header claims width x height with no pixels behind it.
Bytes BmpHeaderOnly(std::int32_t width, std::int32_t height) {
    Bytes bmp = EncodeBmp(Grey(2, 2)).value();
    for (int i = 0; i < 4; ++i) {
        bmp[18 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(width) >> (8 * i));
        bmp[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
    }
    return bmp;
}

TEST(KeepThumbnail, PicturesWithinTheBoundStayRefusedPicturesGoErrorPagesStay) {
    Bytes cut = Png(40, 40);
    cut.resize(cut.size() / 2);
    const Bytes errorPage = BytesFromText("<html><body>502 Bad Gateway</body></html>");
    struct Case {
        const char* name;
        Bytes answer;
        bool kept;
        bool emptied;
    } const cases[] = {
        {"png", Png(40, 30), true, false},
        {"png at the bound", Png(kMaxThumbnailSide, 1), true, false},
        {"bmp", EncodeBmp(Grey(9, 7)).value(), true, false},
        {"png one over", Png(kMaxThumbnailSide + 1, 1), false, true},
        {"bmp claiming 100000 a side", BmpHeaderOnly(100000, -100000), false, true},
        {"gif", platform::EncodeGif(Grey(8, 8)).value(), false, true},
        {"tiff", platform::EncodeTiff(Grey(8, 8)).value(), false, true},
        {"damaged png", cut, false, true},
        {"error page", errorPage, false, false},
        {"nothing", Bytes{}, false, true},
    };
    for (const Case& c : cases) {
        Bytes answer = c.answer;
        EXPECT_EQ(KeepThumbnail(answer), c.kept) << c.name;
        EXPECT_EQ(answer.empty(), c.emptied) << c.name;
        if (!c.emptied) {
            EXPECT_EQ(answer, c.answer) << c.name;
        }
    }
}

TEST(DecodeToBmp, TheCallersBoundHoldsForBmpToo) {
    EXPECT_TRUE(DecodeToBmp(EncodeBmp(Grey(20, 10)).value(), 20));
    EXPECT_FALSE(DecodeToBmp(EncodeBmp(Grey(20, 10)).value(), 19));
    EXPECT_FALSE(DecodeToBmp(EncodeBmp(Grey(10, 20)).value(), 19));
    // A top-down BMP claims a negative height.
    EXPECT_FALSE(DecodeToBmp(BmpHeaderOnly(8, -5000), 4096));
}

// The header alone decides whether the next tile is asked for: the sides a file claims, found
// without decoding it.
TEST(PictureHeaderWithin, ReadsTheSidesOfPngJpegAndBmpHeaders) {
    const Bytes jpeg = platform::EncodeJpeg(Grey(30, 20)).value();
    Bytes progressive = jpeg; // the frame header of a progressive file has another marker
    Bytes padded = jpeg;      // fill bytes may stand before any marker
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            progressive[i + 1] = 0xC2;
            padded.insert(padded.begin() + static_cast<std::ptrdiff_t>(i), {0xFF, 0xFF});
            break;
        }
    }
    // A first segment of length 0: libjpeg reads on past what follows it, so the header check
    // must too (Windows' decoder refuses the file later, which is no matter here).
    Bytes lenient = jpeg;
    ASSERT_EQ(lenient[3], 0xE0);
    lenient[4] = lenient[5] = 0;
    Bytes cutJpeg = jpeg;
    cutJpeg.resize(22); // inside the first segment: no frame header yet
    Bytes cutPng = Png(8, 8);
    cutPng.resize(20);
    struct Case {
        const char* name;
        Bytes file;
        std::int64_t bound;
        bool within;
    } const cases[] = {
        {"png", Png(30, 20), 30, true},
        {"png one over", Png(30, 20), 29, false},
        {"png cut in its header", cutPng, 30, false},
        {"jpeg", jpeg, 30, true},
        {"jpeg one over", jpeg, 29, false},
        {"jpeg too high", platform::EncodeJpeg(Grey(20, 30)).value(), 29, false},
        {"progressive jpeg", progressive, 30, true},
        {"jpeg with fill bytes", padded, 30, true},
        {"jpeg with a segment of length 0", lenient, 30, true},
        {"jpeg cut before its frame", cutJpeg, 30, false},
        {"bmp", EncodeBmp(Grey(30, 20)).value(), 30, true},
        {"bmp claiming 100000 a side", BmpHeaderOnly(100000, -100000), 4096, false},
        {"gif", platform::EncodeGif(Grey(8, 8)).value(), 30, false},
        {"error page", BytesFromText("<html>404</html>"), 30, false},
        {"nothing", Bytes{}, 30, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureHeaderWithin(c.file, c.bound), c.within) << c.name;
    }
}

// A tile whose header is fine but whose data is damaged is found only by decoding it, which may
// happen while the next tile downloads: the requests end soon after, never with a picture.
TEST(FetchTileMosaic, ADamagedTileEndsTheRequestsSoonAfter) {
    const Bytes tile = Png(64, 64);
    Bytes damaged = tile;
    damaged.resize(damaged.size() - 20); // the end of its pixel data and its end chunk
    ASSERT_TRUE(PictureHeaderWithin(damaged, kMaxTileSide));
    for (int bad = 0; bad < 4; ++bad) {
        for (const bool stop : {true, false}) {
            std::vector<Text> asked;
            auto get = [&](const Text& url) {
                asked.push_back(url);
                return url == std::to_string(bad) ? damaged : tile;
            };
            EXPECT_TRUE(FetchTileMosaic({"0", "1", "2", "3"}, get, stop).empty()) << bad;
            if (stop) {
                EXPECT_LE(asked.size(), static_cast<size_t>(std::min(4, bad + 2))) << bad;
            } else {
                EXPECT_EQ(asked.size(), 4u) << bad;
            }
        }
    }
}

TEST(FetchTileMosaic, ATileBeyondTheTileBoundSpoilsTheMosaic) {
    const Bytes tile = Png(8, 8);
    for (int bad = 0; bad < 4; ++bad) {
        for (const Bytes& big : {Png(kMaxTileSide + 1, 2), Png(2, kMaxTileSide + 1)}) {
            std::vector<Text> asked;
            auto get = [&](const Text& url) {
                asked.push_back(url);
                return url == std::to_string(bad) ? big : tile;
            };
            EXPECT_TRUE(FetchTileMosaic({"0", "1", "2", "3"}, get, true).empty()) << bad;
            // The next server is asked instead: no tile after the bad one.
            EXPECT_EQ(asked.size(), static_cast<size_t>(bad + 1));
        }
    }
    auto good = [&](const Text&) { return Png(kMaxTileSide, 3); };
    EXPECT_EQ(test::ReadBmp(FetchTileMosaic({"0", "1", "2", "3"}, good)).width, 2 * kMaxTileSide);
}

class SourceBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ResetSimulator();
        endpoints_.fy4bImageServers = {Simulator().Address(Endpoint::Fy4bImage)};
    }
    void TearDown() override { test::ResetSimulator(); }
    Endpoints endpoints_ = test::SimulatorEndpoints();
};

// Each thumbnail a picture within the decoding limits but far larger than its server serves,
// or a kind no server sends: the source hands on nothing, so no decoder sees it again.
TEST_F(SourceBoundsTest, ThumbnailsBeyondTheirBoundAreNoPicture) {
    const std::string himawariThumbnail =
        "/himawari8/img/D531106/thumbnail/550/2019/08/12/035000_0_0.png";
    const Bytes answers[] = {Png(kMaxThumbnailSide + 1, 16), Png(16, kMaxThumbnailSide + 1),
                             platform::EncodeGif(Grey(16, 16)).value()};
    for (const Bytes& answer : answers) {
        Simulator().SetAnswer(Endpoint::Fy4aImage,
                              "/CLOUDIMAGE/FY4A/THUMBNAIL/FY4A_AGRI_DISK_MTCC.jpg",
                              AsString(answer));
        Simulator().SetAnswer(Endpoint::Fy4bImage, satsim::SatelliteSimulator::Fy4bThumbnailPath(),
                              AsString(answer));
        Simulator().SetAnswer(Endpoint::Himawari, himawariThumbnail, AsString(answer));
        EXPECT_TRUE(FetchFengYunThumbnail(endpoints_).empty());
        EXPECT_TRUE(FetchFengYun4bThumbnail(endpoints_).empty());
        EXPECT_TRUE(FetchHimawariThumbnail(endpoints_).empty());
    }
    // The same answers within the bound are pictures.
    const Bytes fine = Png(kMaxThumbnailSide, 16);
    Simulator().SetAnswer(Endpoint::Fy4aImage, "/CLOUDIMAGE/FY4A/THUMBNAIL/FY4A_AGRI_DISK_MTCC.jpg",
                          AsString(fine));
    Simulator().SetAnswer(Endpoint::Himawari, himawariThumbnail, AsString(fine));
    EXPECT_EQ(FetchFengYunThumbnail(endpoints_), fine);
    EXPECT_EQ(FetchHimawariThumbnail(endpoints_), fine);
}

TEST_F(SourceBoundsTest, HimawariTileBeyondItsBoundFailsTheHdPicture) {
    Simulator().SetAnswer(Endpoint::Himawari,
                          "/himawari8/img/D531106/2d/550/2019/08/12/035000_1_0.png",
                          AsString(Png(kMaxTileSide + 1, 550)));
    EXPECT_TRUE(FetchHimawariHd(endpoints_).empty());
}

} // namespace
} // namespace vexmora
