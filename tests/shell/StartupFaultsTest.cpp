// Start-up with a damaged data folder: whatever the settings file holds, the program starts with
// the options it can read and loses nothing when it writes next; the temporaries of writes a
// crash cut short are gone, and nothing else is.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <thread> // the durations: <chrono> itself has no GBK form

#include "shell/Paths.h"
#include "shell/Settings.h"
#include "shell/StartupSequence.h"
#include "tests/shell/ShellFakes.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/IsolatedChild.h"
#endif

namespace vexmora {
namespace {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class StartupFaults : public testing::Test {
protected:
    fs::path data() const { return rig.runFolder() / "data"; }
    SettingsStore store() const { return SettingsStore(SettingsFile(rig.services.runDirectory)); }

    // Starts as the program does.
    void Start() {
        ASSERT_TRUE(RunStartupSequence(rig.model, rig.host, rig.services.runDirectory));
    }

    test::ShellRig rig;
};

TEST_F(StartupFaults, DamagedSettingsFilesGiveTheDefaultsAndKeepTheirBytes) {
    std::mt19937 random(17);
    std::string garbage(64 * 1024, '\0');
    for (char& c : garbage) {
        c = static_cast<char>(random());
    }
    struct Case {
        const char* what;
        std::string content;
    } cases[] = {
        {"binary garbage", garbage},
        {"keys without their section", "图片大小=3\r\n设置壁纸=真\r\n"},
        {"keys in another section", "[其他]\r\n图片大小=3\r\n设置壁纸=真\r\n"},
        {"a lone lead byte before the section", "\x81[设置]\r\n图片大小=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ShellRig fresh;
        const fs::path file = fresh.settingsPath();
        std::ofstream(file, std::ios::binary) << c.content;
        ASSERT_TRUE(RunStartupSequence(fresh.model, fresh.host, fresh.services.runDirectory));
        EXPECT_EQ(CurrentOptions(fresh.model), Settings{});
        EXPECT_EQ(fresh.model.TimerPeriod(), kFirstRefreshDelayMs) << "the start went through";

        // The next change is written and read back; what was in the file is still there.
        const SettingsStore settings(SettingsFile(fresh.services.runDirectory));
        ASSERT_TRUE(settings.WriteSetting(SettingKey::Size, "2"));
        EXPECT_EQ(settings.ReadSetting(SettingKey::Size, ""), "2");
        EXPECT_NE(FileBytes(file).find(c.content), std::string::npos) << "bytes were lost";
    }
}

// Links, pipes and forked children are the POSIX build's; the reading is the same core code.
#ifndef _WIN32
TEST_F(StartupFaults, AFiftyMegabyteSettingsFileIsReadAndKept) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Nine whole reads of 50 MB take half a minute there; the parsing itself is checked under
    // the sanitizers by the smaller damaged files above.
    GTEST_SKIP() << "the size alone is this test's subject; run in the normal build";
#endif
    // The section at the very end, after 50 MB of other lines.
    {
        std::ofstream file(rig.settingsPath(), std::ios::binary);
        const std::string line = "[别的]\r\n" + std::string(1000, 'x') + "=1\r\n";
        for (size_t written = 0; written < 50u * 1024 * 1024; written += line.size()) {
            file << line;
        }
        file << "[设置]\r\n图片大小=3\r\n";
    }
    const auto size = fs::file_size(rig.settingsPath());
    const auto started = std::chrono::steady_clock::now();
    Start();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    std::cout << "[ FIGURES  ] start with a " << size / (1024 * 1024)
              << " MB settings file: " << took.count() << " ms\n";
    EXPECT_EQ(rig.model.SelectedIndex(ListId::Size), 3);
    ASSERT_TRUE(store().WriteSetting(SettingKey::Size, "1"));
    EXPECT_EQ(store().ReadSetting(SettingKey::Size, ""), "1");
    EXPECT_EQ(fs::file_size(rig.settingsPath()), size) << "one digit for another";
}

TEST_F(StartupFaults, ASettingsFileThatIsALink) {
    const fs::path target = rig.dir.path() / "elsewhere.ini";
    std::ofstream(target, std::ios::binary) << "[设置]\r\n图片大小=2\r\n失败切换=真\r\n";
    fs::create_symlink(target, rig.settingsPath());
    Start();
    EXPECT_EQ(rig.model.SelectedIndex(ListId::Size), 2) << "read through the link";
    EXPECT_TRUE(rig.model.IsChecked(CheckBoxId::SwitchOnFailure));
    // A write replaces the link by a whole file with every value, never half of one; the
    // file the link named keeps its bytes.
    ASSERT_TRUE(store().WriteSetting(SettingKey::Quality, "1"));
    EXPECT_EQ(store().ReadSetting(SettingKey::Size, ""), "2");
    EXPECT_EQ(store().ReadSetting(SettingKey::Quality, ""), "1");
    EXPECT_EQ(FileBytes(target), "[设置]\r\n图片大小=2\r\n失败切换=真\r\n");
}

TEST_F(StartupFaults, SettingsFilesThatCannotBeReadNeitherStopNorHangTheStart) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&, const fs::path&)> make; // (settings, spare folder)
    } cases[] = {
        {"a link to nowhere",
         [](const fs::path& file, const fs::path& spare) {
             fs::create_symlink(spare / "missing.ini", file);
         }},
        {"a link to a pipe no one writes",
         [](const fs::path& file, const fs::path& spare) {
             ASSERT_EQ(::mkfifo((spare / "pipe").c_str(), 0600), 0);
             fs::create_symlink(spare / "pipe", file);
         }},
        {"a pipe", [](const fs::path& file, const fs::path&) { ::mkfifo(file.c_str(), 0600); }},
        {"a folder", [](const fs::path& file, const fs::path&) { fs::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ShellRig fresh;
        c.make(fresh.settingsPath(), fresh.dir.path());
        // In a child with an alarm: a start that blocks would otherwise hang the whole run.
        const test::ChildEnd end = test::RunInChild([&] {
            ::alarm(20);
            const bool started =
                RunStartupSequence(fresh.model, fresh.host, fresh.services.runDirectory);
            return started && CurrentOptions(fresh.model) == Settings{} ? 0 : 1;
        });
        EXPECT_TRUE(end.exited) << "ended by signal " << end.signal;
        EXPECT_EQ(end.code, 0);
    }
}

#endif // _WIN32

TEST_F(StartupFaults, TheStartRemovesOnlyOurWriteLeftovers) {
    const std::vector<std::string> leftovers = {"vxmr.png.vexmora-write-Ab12Cd",
                                                "vxmr_1.png.vexmora-write-x9Y8z7",
                                                "vxmr.ini.vexmora-write-000000"};
    for (const auto& name : leftovers) {
        std::ofstream(data() / name) << "half a file";
    }
    const std::vector<std::string> kept = {"vxmr.png", "vxmr.png.Ab12Cd", "notes.txt"};
    for (const auto& name : kept) {
        std::ofstream(data() / name) << "keep";
    }
    std::ofstream(rig.dir.path() / "beside.vexmora-write-Ab12Cd") << "outside data";
    Start();
    for (const auto& name : leftovers) {
        EXPECT_FALSE(fs::exists(data() / name)) << name;
    }
    for (const auto& name : kept) {
        EXPECT_EQ(FileBytes(data() / name), "keep") << name;
    }
    EXPECT_TRUE(fs::exists(rig.dir.path() / "beside.vexmora-write-Ab12Cd"));
}

} // namespace
} // namespace vexmora
