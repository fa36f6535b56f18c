// A picture that cannot be written is a failed update: the cycle says so, sets no wallpaper
// from an old file and ends as every cycle does.
#include "acquire/RefreshCycle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/acquire/AcquireTesting.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

using test::RecordedHost;

const Text kStart = " 正在更新地球图片……";
const Text kDone = " 更新地球图片完成。";
const Text kFailed = " 更新地球图片失败。";
const Text kFraming = " 正在处理图片大小……";

TEST(WriteFailureCycle, APictureThatCannotBeWrittenIsAFailedUpdate) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        // Makes the data folder unwritable in its own way; returns its path.
        std::function<fs::path(const fs::path& root)> spoil;
        std::vector<Text> lines;
    };
    const Case cases[] = {
        // A file where the data folder's parent should be: nothing can be created below it,
        // even by root.
        {"no data folder",
         [](const fs::path& root) {
             std::ofstream(root / "blocked") << "a file";
             return root / "blocked" / "data";
         },
         {kStart, kFailed}},
        // "vxmr.png" is a folder: the downloaded picture is kept, the framed one cannot be.
        {"framed picture blocked",
         [](const fs::path& root) {
             fs::create_directories(root / "data" / "vxmr.png" / "inside");
             return root / "data";
         },
         {kStart, kDone, kFraming, kFailed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ResetSimulator();
        test::TempDir root;
        CycleEnvironment environment;
        environment.dataFolder = platform::Utf8ToGbkBytes(c.spoil(root.path()).string());
        environment.endpoints = test::SimulatorEndpoints();
        test::RecordedWallpaper wallpaper;
        environment.wallpaper = &wallpaper;
        environment.pause = [](std::chrono::milliseconds) {};
        RecordedHost host(RecordedHost::Options{.quality = 0, .source = 1});
        RunRefreshCycle(host.Quality(), host, environment);

        EXPECT_EQ(host.Messages(), c.lines);
        EXPECT_TRUE(wallpaper.Calls().empty()) << "no wallpaper from an old picture";
        const std::vector<std::string> events = host.Events();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), "timer 600000") << "the timer is armed again";
    }
}

} // namespace
} // namespace vexmora
