/*
 * Runs the real start-up sequence against a GBK settings file in a temporary run folder, then
 * checks what the panel and the tray menu show. The table test writes each file, starts, and
 * compares the four check boxes, the five lists and the checked tray items in menu order. It also
 * requires that no event handler ran, that the file's bytes are unchanged, and that the refresh
 * timer is armed at 100. The other tests cover a visible start, a hidden start, and a hidden start
 * with no tray. The last test checks the exact bytes saved after user input in the widgets.
 */
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "platform/CodePage.h"
#include "platform/qt/MainWindow.h"
#include "shell/Paths.h"
#include "shell/Settings.h"
#include "shell/StartupSequence.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

using platform::MainWindow;

// The offscreen platform has no tray; this window takes its icon as shown, as on a desktop
// with a tray host.
class WindowWithTray : public MainWindow {
public:
    using MainWindow::MainWindow;
    // The base still builds the icon and its menu, but success is reported whatever the base
    // returned, so start-up treats a tray as present. HiddenStart relies on this to stay hidden.
    bool AddTrayIcon(const Text& tip) override {
        MainWindow::AddTrayIcon(tip);
        return true;
    }
};

// The real start-up against a real settings file in a temporary run folder.
class StartupTest : public testing::Test {
protected:
    // A Qt application object must exist before the fixture's window member is constructed, so it
    // is created once for the whole suite.
    static void SetUpTestSuite() { test::EnsureQtApplication(); }

    // The settings file lives in a "data" subfolder of the run folder. NoFile expects start-up to
    // create that folder but not the file.
    std::filesystem::path settingsPath() const { return dir.path() / "data" / "vxmr.ini"; }
    // RunStartupSequence and SettingsFile take the run folder as GBK-encoded Text, not as UTF-8.
    Text runDirectory() const { return platform::Utf8ToGbkBytes(dir.path().string()); }

    void WriteSettings(const std::string& utf8) {
        // Each case is written as UTF-8 in this source and converted to GBK bytes before it
        // reaches disk, matching the encoding the program reads.
        test::WriteBytes(settingsPath(), test::Gbk(utf8));
    }

    void Start() { ASSERT_TRUE(RunStartupSequence(model, window, runDirectory())); }

    // Widgets are found by their Qt object names, the Chinese control names used in the tables
    // below.
    QCheckBox* Box(const char* name) {
        return window.findChild<QCheckBox*>(QString::fromUtf8(name));
    }
    QComboBox* List(const char* name) {
        return window.findChild<QComboBox*>(QString::fromUtf8(name));
    }

    // The checked items of the tray menu, top to bottom.
    QStringList Marks() const {
        QStringList marks;
        // Held in a std::function so the lambda can call itself for submenus.
        std::function<void(const QMenu*)> walk = [&](const QMenu* menu) {
            for (QAction* action : menu->actions()) {
                // A submenu adds its own checked items, not itself, so the walk is depth-first and
                // keeps menu order top to bottom.
                if (action->menu()) {
                    walk(action->menu());
                } else if (action->isChecked()) {
                    marks << action->text();
                }
            }
        };
        walk(window.TrayMenu());
        return marks;
    }

    // Declaration order is construction order. The window takes model and events by reference, so
    // both must come before it.
    test::TempDir dir;
    WindowModel model;
    test::RecordingEvents events;
    WindowWithTray window{model, events};
};

struct SettingsCase {
    const char* name;
    const char* file;          // nullptr: no settings file at all
    std::array<bool, 4> boxes; // 选择框1..4
    std::array<int, 5> lists;  // 组合框1..5
    // Expected result of Marks(), compared as an ordered list.
    QStringList marks;
};

class StartupSettingsTable : public StartupTest,
                             public testing::WithParamInterface<SettingsCase> {};

TEST_P(StartupSettingsTable, ControlsAndTrayMarksFollowTheFile) {
    const SettingsCase& c = GetParam();
    if (c.file) {
        WriteSettings(c.file);
    }
    // Snapshot of the bytes before start-up, compared afterwards to prove nothing was written
    // back.
    std::string before = c.file ? test::ReadBytes(settingsPath()) : "";
    Start();

    const char* boxes[] = {"选择框1", "选择框2", "选择框3", "选择框4"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Box(boxes[i])->isChecked(), c.boxes[i]) << boxes[i];
    }
    const char* lists[] = {"组合框1", "组合框2", "组合框3", "组合框4", "组合框5"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(List(lists[i])->currentIndex(), c.lists[i]) << lists[i];
    }
    EXPECT_EQ(Marks(), c.marks);
    // Start-up runs no handler and writes nothing back.
    EXPECT_TRUE(events.calls.empty());
    if (c.file) {
        EXPECT_EQ(test::ReadBytes(settingsPath()), before);
    } else {
        EXPECT_FALSE(std::filesystem::exists(settingsPath()));
        EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "data"));
    }
    // The first refresh is armed at 100 whatever the interval setting says; HiddenStart checks
    // this again with interval 3.
    EXPECT_TRUE(window.RefreshTimer()->isActive());
    EXPECT_EQ(window.RefreshTimer()->interval(), 100);
}

// Marks for a default start: the first item of each of the five lists and no check-box item.
const QStringList kFirstItems = {"不自动刷新", "风云4号(中国)", "流畅", "居中", "尺寸640x480"};

// Worked cases: "1" is not the yes text, so the box stays unchecked. A size of 7 is clamped to
// index 3. A source of -2 leaves the list at -1, yet the tray still marks a source item. An
// interval of -1 leaves the list at -1 with no interval mark. A quoted leading blank, a trailing
// letter and a full-width digit all read as 2, and "abc" reads as 0. The last lambda turns each
// case's name into the test-name suffix.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartupSettingsTable,
    testing::Values(
        SettingsCase{"NoFile", nullptr, {}, {0, 0, 0, 0, 0}, kFirstItems},
        SettingsCase{"EmptyFile", "", {}, {0, 0, 0, 0, 0}, kFirstItems},
        SettingsCase{"OneIsNotYes", "[设置]\r\n设置壁纸=1\r\n", {}, {0, 0, 0, 0, 0}, kFirstItems},
        SettingsCase{
            "YesText",
            "[设置]\r\n设置壁纸=真\r\n失败切换=真\r\n",
            {true, false, false, true},
            {0, 0, 0, 0, 0},
            {"设置壁纸", "不自动刷新", "风云4号(中国)", "流畅", "居中", "尺寸640x480", "自动换源"}},
        SettingsCase{
            "AllOptions",
            "[设置]\r\n设置壁纸=真\r\n开机启动=真\r\n后台运行=假\r\n失败切换=假\r\n图片位置=2\r\n"
            "图片大小=1\r\n图片来源=1\r\n图片画质=1\r\n刷新间隔=1\r\n",
            {true, true, false, false},
            {2, 1, 1, 1, 1},
            {"设置壁纸", "开机启动", "十分钟", "向日葵8号(日本)", "高清", "拉伸", "尺寸800x600"}},
        SettingsCase{"SevenClampsToTheLastSize",
                     "[设置]\r\n图片大小=7\r\n",
                     {},
                     {0, 3, 0, 0, 0},
                     {"不自动刷新", "风云4号(中国)", "流畅", "居中", "尺寸1200x960"}},
        SettingsCase{"MinusTwoLeavesNoSource",
                     "[设置]\r\n图片来源=-2\r\n",
                     {},
                     {0, 0, -1, 0, 0},
                     {"不自动刷新", "向日葵8号(日本)", "流畅", "居中", "尺寸640x480"}},
        SettingsCase{"NegativeIntervalLeavesItsMarks",
                     "[设置]\r\n刷新间隔=-1\r\n",
                     {},
                     {0, 0, 0, 0, -1},
                     {"风云4号(中国)", "流畅", "居中", "尺寸640x480"}},
        SettingsCase{"LeadingBlankInQuotes",
                     "[设置]\r\n刷新间隔=\" 2\"\r\n",
                     {},
                     {0, 0, 0, 0, 2},
                     {"二十分钟", "风云4号(中国)", "流畅", "居中", "尺寸640x480"}},
        SettingsCase{"TrailingLetter",
                     "[设置]\r\n刷新间隔=2x\r\n",
                     {},
                     {0, 0, 0, 0, 2},
                     {"二十分钟", "风云4号(中国)", "流畅", "居中", "尺寸640x480"}},
        SettingsCase{"NotANumber", "[设置]\r\n刷新间隔=abc\r\n", {}, {0, 0, 0, 0, 0}, kFirstItems},
        SettingsCase{"FullWidthDigit",
                     "[设置]\r\n刷新间隔=２\r\n",
                     {},
                     {0, 0, 0, 0, 2},
                     {"二十分钟", "风云4号(中国)", "流畅", "居中", "尺寸640x480"}},
        SettingsCase{"SystemPosition",
                     "[设置]\r\n图片位置=3\r\n",
                     {},
                     {3, 0, 0, 0, 0},
                     {"不自动刷新", "风云4号(中国)", "流畅", "使用系统设置", "尺寸640x480"}},
        SettingsCase{"OtherSectionIgnored",
                     "[其他]\r\n设置壁纸=真\r\n[设置]\r\n图片画质=1\r\n",
                     {},
                     {0, 0, 0, 1, 0},
                     {"不自动刷新", "风云4号(中国)", "高清", "居中", "尺寸640x480"}},
        SettingsCase{"LfLinesAndCaseOfAsciiKeys",
                     "[设置]\n图片画质 = 1\n",
                     {},
                     {0, 0, 0, 1, 0},
                     {"不自动刷新", "风云4号(中国)", "高清", "居中", "尺寸640x480"}}),
    [](const testing::TestParamInfo<SettingsCase>& info) { return std::string(info.param.name); });

// With no settings file, the window and the tray icon are both shown, and the icon has a tooltip
// and an image.
TEST_F(StartupTest, VisibleStart) {
    Start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.TrayIcon()->isVisible());
    EXPECT_EQ(window.TrayIcon()->toolTip(), QString::fromUtf8("Vexmora"));
    EXPECT_FALSE(window.TrayIcon()->icon().isNull());
}

TEST_F(StartupTest, HiddenStart) {
    WriteSettings("[设置]\r\n后台运行=真\r\n刷新间隔=3\r\n");
    Start();
    // Lets pending events run before visibility is checked, so the result reflects the window's
    // settled state.
    QTest::qWait(20);
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(Box("选择框3")->isChecked());
    EXPECT_TRUE(window.TrayIcon()->isVisible());
    EXPECT_TRUE(window.RefreshTimer()->isActive());
    EXPECT_EQ(window.RefreshTimer()->interval(), 100) << "the interval counts only after a cycle";
}

TEST_F(StartupTest, HiddenStartWithoutATrayShowsTheWindow) {
    WriteSettings("[设置]\r\n后台运行=真\r\n");
    // A plain MainWindow reports no tray on the offscreen platform, so the hidden-start setting
    // must be overridden.
    MainWindow trayless(model, events);
    ASSERT_TRUE(RunStartupSequence(model, trayless, runDirectory()));
    EXPECT_TRUE(trayless.isVisible()) << "else nothing could bring it back";
}

// What the panel shows is what gets written: user changes in the widgets, then the nine keys.
TEST_F(StartupTest, ExactBytesWrittenFromThePanelKeepOtherLines) {
    // The file has a comment line, two other sections, blank lines, an unknown key in the settings
    // section and an out-of-range size of 7.
    WriteSettings("; "
                  "注释\r\n[其他]\r\nx=1\r\n\r\n[设置]\r\n当前日期=11\r\n图片大小=7\r\n\r\n[末尾]"
                  "\r\ny=2\r\n");
    Start();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The click turns box 2 on. The Down key moves the source list from index 0 to 1, and the file
    // records this as 图片来源=1.
    QTest::mouseClick(Box("选择框2"), Qt::LeftButton);
    QComboBox* source = List("组合框3");
    source->setFocus();
    QTest::keyClick(source, Qt::Key_Down);
    ASSERT_TRUE(SaveAllSettings(SettingsStore(SettingsFile(runDirectory())), model));

    // The unknown key keeps its place. Size 7 is rewritten as 3, the clamped index the panel
    // shows. The other eight keys are added after the section's last key and before its blank
    // line. All other lines stay byte for byte.
    std::string expected = test::Gbk("; "
                                     "注释\r\n[其他]\r\nx=1\r\n\r\n[设置]\r\n当前日期="
                                     "11\r\n图片大小=3\r\n设置壁纸=假\r\n开机启动=真\r\n"
                                     "后台运行=假\r\n失败切换=假\r\n图片位置=0\r\n图片来源="
                                     "1\r\n图片画质=0\r\n刷新间隔=0\r\n\r\n[末尾]\r\ny=2\r\n");
    EXPECT_EQ(test::ReadBytes(settingsPath()), expected);
    // The section header in GBK bytes.
    EXPECT_NE(expected.find("[\xC9\xE8\xD6\xC3]\r\n"), std::string::npos);
}

} // namespace
} // namespace vexmora
