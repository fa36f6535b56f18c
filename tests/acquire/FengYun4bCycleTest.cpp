// Refresh cycles of the FengYun source with a FengYun-4B server: FengYun-4B serves first, the
// FengYun-4A requests follow when it gives no picture, the log is the same either way, and the
// disk of a FengYun-4B picture (a square over a strip of logos) stays round in "vxmr.png".
#include <gtest/gtest.h>

#include <functional>

#include "acquire/RefreshCycle.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/acquire/AcquireTesting.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

using satsim::Endpoint;
using satsim::Fault;
using satsim::Fy4bList;
using satsim::SatelliteSimulator;
using test::RecordedHost;
using test::Simulator;

// Each message is compared whole against RecordedHost::Messages(), which drops the clock text in
// front, so each one keeps the leading space that follows the clock.
const Text kStart = " 正在更新地球图片……";
const Text kDone = " 更新地球图片完成。";
const Text kFailed = " 更新地球图片失败。";
const Text kToHimawari = " 正在获取向日葵8号图片……";
const Text kFraming = " 正在处理图片大小……";
const Text kFramed = " 处理图片大小完成。";
const Text kWallpaper = " 正在更换背景图片……";
const Text kWallpaperDone = " 更换背景图片完成。";
// A successful run from the first source asked. It has no message for switching between the two
// FengYun satellites, so the same list fits a FengYun-4B picture and a FengYun-4A fallback: the
// fallback must leave no trace in the log.
const std::vector<Text> kFullRun = {kStart, kDone, kFraming, kFramed, kWallpaper, kWallpaperDone};

// The extent of the non-black pixels along the middle row and the middle column.
struct DiskExtent {
    int width = 0;
    int height = 0;
};

// Finds the first and last non-black pixel on the middle row and on the middle column; an extent
// is last - first + 1, or 0 when the whole line is black. For example, non-black from x = 100 to x
// = 539 gives a width of 440. Only those two lines are read, so a disk off the picture's centre
// measures short.
DiskExtent MeasureDisk(const test::BmpPixels& picture) {
    DiskExtent extent;
    const int midY = picture.height / 2;
    const int midX = picture.width / 2;
    int first = -1, last = -1;
    for (int x = 0; x < picture.width; ++x) {
        if (!test::IsBlack(picture.At(x, midY))) {
            first = first < 0 ? x : first;
            last = x;
        }
    }
    extent.width = first < 0 ? 0 : last - first + 1;
    first = last = -1;
    for (int y = 0; y < picture.height; ++y) {
        if (!test::IsBlack(picture.At(midX, y))) {
            first = first < 0 ? y : first;
            last = y;
        }
    }
    extent.height = first < 0 ? 0 : last - first + 1;
    return extent;
}

// The endpoint role of each request the simulator recorded since its last reset, in arrival order,
// to compare with CycleCase::requests.
std::vector<std::string> Endpoints() {
    std::vector<std::string> out;
    for (const auto& request : Simulator().Requests()) {
        out.push_back(request.endpoint);
    }
    return out;
}

struct CycleCase {
    const char* name;
    int quality;
    std::function<void()> arrange;
    std::vector<std::string> requests; // the endpoints asked, in order
    // The expected width and also height of the single picture passed to SetPicture.
    int side;                          // of the picture shown; 0: none
    std::vector<Text> messages;
};

class FengYun4bCycleTest : public ::testing::TestWithParam<CycleCase> {
protected:
    void SetUp() override {
        // Resetting first clears the faults and the request log of the previous case, so each
        // case's `arrange` starts from the simulator's defaults.
        test::ResetSimulator();
        // The temporary path is turned into GBK bytes before "/data" is appended; the folder is
        // created because the cycle writes "vxmr.png" into it.
        environment_.dataFolder = platform::Utf8ToGbkBytes(folder_.path().string()) + "/data";
        platform::MakeDirectories(environment_.dataFolder);
        environment_.endpoints = test::SimulatorEndpoints();
        // Set explicitly so the cycle has a FengYun-4B server to ask; a build against the
        // simulator has none by default.
        environment_.endpoints.fy4bImageServers = {Simulator().Address(Endpoint::Fy4bImage)};
        environment_.wallpaper = &wallpaper_;
        environment_.pause = [](std::chrono::milliseconds) {};
        // A fixed clock and a pause that returns at once keep the log deterministic and the test
        // fast.
        environment_.clock = [] { return ClockReading{9, 5, 3}; };
        // Equal to the simulator's fixed now, so the newest FengYun-4B list entry is half an hour
        // old and still fresh.
        environment_.utcNow = [] { return std::int64_t{1565583300}; }; // the simulator's now
    }

    test::TempDir folder_;
    CycleEnvironment environment_;
    test::RecordedWallpaper wallpaper_;
};

TEST_P(FengYun4bCycleTest, ServesOrFallsBackWithTheSameLogAndFramesTheDiskRound) {
    const CycleCase& c = GetParam();
    c.arrange();
    RecordedHost::Options options;
    options.quality = c.quality;
    options.source = 0;
    options.size = 0;
    RecordedHost host(options);
    RunRefreshCycle(c.quality, host, environment_);

    EXPECT_EQ(Endpoints(), c.requests);
    EXPECT_EQ(host.Messages(), c.messages);
    // Exactly one picture must reach the host, whichever source finally served it.
    ASSERT_EQ(host.Pictures().size(), 1u);
    test::BmpPixels shown = test::ReadBmp(host.Pictures()[0]);
    EXPECT_EQ(shown.width, c.side);
    EXPECT_EQ(shown.height, c.side);
    // Top-left near quadrant 0 and bottom-right near quadrant 3 show the picture is neither
    // flipped nor mirrored.
    EXPECT_EQ(test::QuadrantAt(shown, c.side / 4, c.side / 4), 0);
    EXPECT_EQ(test::QuadrantAt(shown, c.side * 3 / 4, c.side * 3 / 4), 3);

    // The framed file is read with ReadBmp, which yields width 0 for anything that is not a BMP,
    // so the size asserts below also check the format; value() fails the test if the file could
    // not be read.
    test::BmpPixels framed =
        test::ReadBmp(platform::ReadWholeFile(environment_.dataFolder + "/vxmr.png").value());
    ASSERT_EQ(framed.width, 640);
    ASSERT_EQ(framed.height, 480);
    // Black strips left and right, nothing white: the strips follow the picture's height.
    EXPECT_TRUE(test::IsBlack(framed.At(5, 240)));
    EXPECT_TRUE(test::IsBlack(framed.At(634, 240)));
    for (int y : {2, 240, 477}) {
        EXPECT_FALSE(test::IsWhite(framed.At(320, y))) << y;
    }
    // The disk (98% of the square) is as wide as it is high.
    DiskExtent disk = MeasureDisk(framed);
    // 98% of 480 is about 470, above 440. If the picture kept its strip of logos, the
    // taller-than-wide picture would be scaled into the frame and the disk would come out narrower
    // than it is high.
    EXPECT_GT(disk.height, 440);
    EXPECT_NEAR(disk.width, disk.height, 2);
}

// The FengYun-4A HD path: one query for the newest time, then one request per tile.
const std::vector<std::string> kFy4aHd = {"fy4a-query", "fy4a-tile", "fy4a-tile", "fy4a-tile",
                                          "fy4a-tile"};

std::vector<std::string> Then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// Quality 0 asks the FengYun-4B thumbnail and falls back to the FengYun-4A thumbnail; quality 1
// asks the FengYun-4B list and then its picture, and falls back to the query and four tiles
// (joined to 512). A stale list costs only the list request before the fallback.
INSTANTIATE_TEST_SUITE_P(
    , FengYun4bCycleTest,
    ::testing::Values(
        CycleCase{"FastFromFengYun4b", 0, [] {}, {"fy4b-image"}, 550, kFullRun},
        CycleCase{"FastThumbnail404FallsBackToFengYun4a",
                  0,
                  [] { Simulator().SetFault(Endpoint::Fy4bImage, Fault::NotFound); },
                  {"fy4b-image", "fy4a-image"},
                  550,
                  kFullRun},
        CycleCase{"HdFromFengYun4b", 1, [] {}, {"fy4b-image", "fy4b-image"}, 1100, kFullRun},
        CycleCase{"HdStaleListFallsBackToFengYun4a", 1,
                  [] { Simulator().SetFy4bList(Fy4bList::Stale); }, Then({"fy4b-image"}, kFy4aHd),
                  512, kFullRun},
        CycleCase{"HdServerErrorFallsBackToFengYun4a", 1,
                  [] { Simulator().SetFault(Endpoint::Fy4bImage, Fault::ErrorPage); },
                  Then({"fy4b-image"}, kFy4aHd), 512, kFullRun},
        CycleCase{
            "HdBothFengYunFailThenHimawari",
            1,
            [] {
                // A server that is down records no request, so this case's expected list starts
                // with the query; its missing markers fail the whole FengYun source, and the log
                // gains the failure and the Himawari-8 messages.
                Simulator().SetFault(Endpoint::Fy4bImage, Fault::Down);
                Simulator().SetFault(Endpoint::Fy4aQuery, Fault::MissingMarkers);
            },
            {"fy4a-query", "himawari", "himawari", "himawari", "himawari", "himawari"},
            1100,
            {kStart, kFailed, kToHimawari, kDone, kFraming, kFramed, kWallpaper, kWallpaperDone}}),
    [](const ::testing::TestParamInfo<CycleCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace vexmora
