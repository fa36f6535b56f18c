// The pictures handed to the desktop are written whole or not at all: a process killed in the
// middle leaves only a temporary, which is never shown and goes with the next change.

#include "platform/DesktopBackground.h"
#include "platform/FileSystem.h"
#include "tests/support/FakeCommandRunner.h"
#include "tests/support/IsolatedChild.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace vexmora::platform {
namespace {

namespace fs = std::filesystem;

// Builds a DesktopBackground on a fake command runner, with only DISPLAY set and the picture
// folder and style file inside a temporary folder. Each Desktop() call makes a new object over the
// same folder and runner, so a second call acts as the next start of the program.
class WallpaperPictureFaults : public ::testing::Test {
protected:
    std::unique_ptr<DesktopBackground> Desktop() {
        DesktopBackgroundSetup setup;
        setup.runner = &runner;
        setup.environment = [](const std::string& name) -> std::optional<std::string> {
            if (name == "DISPLAY")
                return ":3";
            return std::nullopt;
        };
        setup.pictureFolder = folder();
        setup.styleFile = dir.slashed() + "style";
        setup.report = [](const std::string&) {};
        return MakeDesktopBackground(setup);
    }

    std::string folder() const { return dir.slashed() + "pictures/"; }
    // Sorted so comparisons do not depend on directory order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir;
    test::FakeCommandRunner runner;
};

// A PNG signature padded with byte 7; only the size matters to these tests.
Bytes PngOfSize(size_t size) {
    Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    png.resize(size, 7);
    return png;
}

TEST_F(WallpaperPictureFaults, KilledMidWriteLeavesNoPictureUnderADesktopName) {
    fs::create_directories(folder());
    // In the child, core files are off and SIGXFSZ is back to its default, so passing the
    // 4096-byte file-size limit while writing 100000 bytes kills the process mid-write.
    const test::ChildEnd end = test::RunInChild([&] {
        const rlimit noCore{0, 0};
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &small);
        Desktop()->SetPicture(PngOfSize(100000));
        return 0;
    });
    ASSERT_EQ(end.signal, SIGXFSZ) << "the write was to be cut off in the middle";
    const auto names = Names();
    ASSERT_EQ(names.size(), 1u);
    // The leftover begins with the final picture name and is recognised as a write temporary.
    EXPECT_EQ(names[0].rfind("vexmora-wallpaper-1.png", 0), 0u) << names[0];
    EXPECT_TRUE(IsWriteTemporaryName(names[0])) << names[0];

    // The next start: the half-written file is not the newest picture, is never shown, and the
    // next change removes it.
    auto desktop = Desktop();
    // None of the arguments of the last command may name the temporary.
    ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Tiled));
    for (const auto& argument :
         runner.commands.empty() ? std::vector<std::string>{} : runner.commands.back())
        EXPECT_EQ(argument.find(kWriteTemporaryMarker), std::string::npos) << argument;
    ASSERT_TRUE(desktop->SetPicture(PngOfSize(100)));
    // The new picture takes the same "-1" name and the leftover temporary is gone.
    EXPECT_EQ(runner.commands.back().back(), folder() + "vexmora-wallpaper-1.png");
    EXPECT_EQ(Names(), std::vector<std::string>{"vexmora-wallpaper-1.png"});
    EXPECT_EQ(fs::file_size(folder() + "vexmora-wallpaper-1.png"), 100u);
}

TEST_F(WallpaperPictureFaults, AFullDiskShowsNothingAndLeavesNothing) {
    // Private mounts and a 64 KiB tmpfs over the picture folder need a child process. Return codes
    // 1 to 4 tell which check failed: the small picture must be shown, the 1 MiB one refused with
    // no second command, and only the first picture may remain.
    const test::ChildEnd end = test::RunInChild([&]() -> int {
        fs::create_directories(folder());
        if (!test::UsePrivateMounts() || !test::MountSmallDisk(folder(), 64 * 1024))
            return test::kFaultUnavailable;
        auto desktop = Desktop();
        if (!desktop->SetPicture(PngOfSize(1000)))
            return 1;
        if (desktop->SetPicture(PngOfSize(1 << 20)))
            return 2; // a picture that does not fit was reported as shown
        if (runner.commands.size() != 1)
            return 3;
        return Names() == std::vector<std::string>{"vexmora-wallpaper-1.png"} ? 0 : 4;
    });
    if (end.exited && end.code == test::kFaultUnavailable)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
    EXPECT_EQ(end.code, 0);
}

} // namespace
} // namespace vexmora::platform
