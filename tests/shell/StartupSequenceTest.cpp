/*
 * Tests RunStartupSequence with a recording host over a temporary run folder whose Chinese name is
 * handed to the core in GBK. Each case first sets up the settings file or the folder and the step
 * hooks. It then checks the host calls in order, the model's marks and timer, and what exists on
 * disk afterwards. The cases cover a first run, a refused guard, hidden starts with and without a
 * tray, and a file where the data folder belongs. A last test checks how the data and settings
 * paths are built from the run directory.
 */
#include "shell/StartupSequence.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "shell/Paths.h"
#include "shell/WindowHost.h"
#include "shell/WindowModel.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

// Records what start-up asks of the window layer, with the model's state at that moment.
class RecordingHost : public WindowHost {
public:
    explicit RecordingHost(const WindowModel& model) : model_(model) {}

    bool AddTrayIcon(const Text& tip) override {
        calls.push_back("tray " + tip);
        tray = trayAvailable;
        return trayAvailable;
    }
    void RemoveTrayIcon() override { tray = false; }
    bool HasTrayIcon() const override { return tray; }
    void SetWindowVisible(bool visibleNow) override {
        calls.push_back(visibleNow ? "show" : "hide");
        // The controls and marks are in place before the window first appears.
        marksWhenShown = model_.IsMenuChecked(MenuItemId::Size1280);
        visible = visibleNow;
    }
    bool IsWindowVisible() const override { return visible; }
    // Routed through SetWindowVisible, so a forward call is recorded as a plain "show" or "hide"
    // and also samples the marks.
    void BringForward(bool visibleNow) override { SetWindowVisible(visibleNow); }
    void PopUpTrayMenu() override {}
    void DestroyWindow() override {}

    std::vector<std::string> calls;
    bool trayAvailable = true;
    bool tray = false;
    bool visible = false;
    bool marksWhenShown = false;

private:
    const WindowModel& model_;
};

class StartupSequenceTest : public testing::Test {
protected:
    // A run folder with a Chinese name, given to the core in GBK.
    std::filesystem::path runFolder() const { return dir.path() / u8"运行目录"; }
    // Must name the same folder that runFolder creates from its UTF-8 name. The temporary path is
    // converted to GBK and joined with the plain literal, not the u8 one, so the whole string is
    // in the core's encoding.
    Text runDirectory() const {
        return platform::Utf8ToGbkBytes(dir.path().string()) + "/运行目录";
    }

    void SetUp() override { std::filesystem::create_directories(runFolder()); }

    // Writes in binary so the \r\n line ends stay as given. It creates the data folder first,
    // because SetUp makes only the run folder.
    void WriteSettings(const std::string& gbk) {
        std::filesystem::create_directories(runFolder() / "data");
        std::ofstream(runFolder() / "data" / "vxmr.ini", std::ios::binary) << gbk;
    }

    test::TempDir dir;
    WindowModel model;
    RecordingHost host{model};
};

TEST_F(StartupSequenceTest, FirstRunInAnEmptyFolder) {
    std::vector<std::string> steps;
    StartupSteps hooks;
    hooks.singleInstanceGuard = [&] {
        steps.push_back("guard");
        return true;
    };
    hooks.startupUpdateCheck = [&] {
        // Records the timer period at the moment of the check. The expected 0 shows the update
        // check runs before the first refresh is armed.
        steps.push_back("update check, timer " + std::to_string(model.TimerPeriod()));
    };
    ASSERT_TRUE(RunStartupSequence(model, host, runDirectory(), hooks));

    // With no settings file the tray icon is added and the window is shown, in that order.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"tray Vexmora", "show"}));
    EXPECT_EQ(steps, (std::vector<std::string>{"guard", "update check, timer 0"}));
    EXPECT_TRUE(std::filesystem::is_directory(runFolder() / "data"));
    // Start-up itself writes no setting.
    EXPECT_FALSE(std::filesystem::exists(runFolder() / "data" / "vxmr.ini"));
    // With no settings file, each menu group carries its default mark.
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::IntervalNone));
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::SourceFengYun));
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::QualityFast));
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::PositionCentre));
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::Size640));
    EXPECT_EQ(model.TimerPeriod(), kFirstRefreshDelayMs);
}

TEST_F(StartupSequenceTest, AnotherCopyRunningStopsBeforeTheTrayIcon) {
    StartupSteps hooks;
    hooks.singleInstanceGuard = [] { return false; };
    bool checked = false;
    hooks.startupUpdateCheck = [&] { checked = true; };
    EXPECT_FALSE(RunStartupSequence(model, host, runDirectory(), hooks));
    // A refused guard stops everything: no host call, no update check, no data folder and no timer
    // change, since the generation stays 0.
    EXPECT_TRUE(host.calls.empty());
    EXPECT_FALSE(checked);
    EXPECT_FALSE(std::filesystem::exists(runFolder() / "data"));
    EXPECT_EQ(model.TimerGeneration(), 0u);
}

TEST_F(StartupSequenceTest, HiddenStartStillArmsTheFirstRefresh) {
    // 后台运行=真 asks for a hidden start. 刷新间隔=3 selects the fourth interval entry, which carries the
    // IntervalThirty mark. The timer still holds the first-refresh delay of 100, not the interval.
    WriteSettings("[设置]\r\n后台运行=真\r\n刷新间隔=3\r\n图片大小=7\r\n");
    std::string before;
    ASSERT_TRUE(RunStartupSequence(model, host, runDirectory()));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"tray Vexmora", "hide"}));
    // True means Size1280 was already marked when the window was hidden, so 图片大小=7 is applied
    // before the hide call.
    EXPECT_TRUE(host.marksWhenShown);
    EXPECT_TRUE(host.tray);
    EXPECT_EQ(model.TimerPeriod(), 100);
    EXPECT_EQ(model.SelectedIndex(ListId::Interval), 3);
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::IntervalThirty));
}

TEST_F(StartupSequenceTest, HiddenStartWithoutATrayShowsTheWindow) {
    WriteSettings("[设置]\r\n后台运行=真\r\n");
    // AddTrayIcon is still called but fails. The start then shows the window rather than leaving
    // it hidden with no icon to bring it back.
    host.trayAvailable = false;
    ASSERT_TRUE(RunStartupSequence(model, host, runDirectory()));
    EXPECT_EQ(host.calls, (std::vector<std::string>{"tray Vexmora", "show"}));
    EXPECT_TRUE(model.IsChecked(CheckBoxId::RunInBackground)) << "the option itself is kept";
}

TEST_F(StartupSequenceTest, AFileWhereTheDataFolderShouldBeIsNoReasonToStop) {
    // A plain file named data makes the folder impossible to create. The start still arms the
    // first refresh and shows the window.
    std::ofstream(runFolder() / "data") << "not a folder";
    ASSERT_TRUE(RunStartupSequence(model, host, runDirectory()));
    EXPECT_EQ(model.TimerPeriod(), 100);
    EXPECT_TRUE(host.visible);
}

TEST(Paths, BuiltFromTheRunDirectory) {
    EXPECT_EQ(DataFolder("/opt/vexmora"), "/opt/vexmora/data/");
    EXPECT_EQ(SettingsFile("/opt/vexmora"), "/opt/vexmora/data/vxmr.ini");
    Text run = RunDirectory();
    ASSERT_FALSE(run.empty());
    // No trailing separator, so joining "/data/vxmr.ini" gives exactly one slash, as the last
    // check expects.
    EXPECT_NE(run.back(), '/');
    // The folder of this test program, not the working folder (".exe" on Windows).
    const std::filesystem::path folder(platform::GbkToUtf8(run));
    EXPECT_TRUE(std::filesystem::exists(folder / "shell_tests") ||
                std::filesystem::exists(folder / "shell_tests.exe"));
    EXPECT_EQ(SettingsFile(), run + "/data/vxmr.ini");
}

} // namespace
} // namespace vexmora
