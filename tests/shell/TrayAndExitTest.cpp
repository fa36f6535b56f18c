/*
 * Tests TrayAndExit's handlers through the shared ShellRig, whose fakes write one trace, so each
 * case checks which effects happen and in what order. Tray activations run from a table over hosts
 * that do and do not report double-clicks. The close and exit cases script the message box
 * answers, then check the trace and the settings file's exact bytes. The last case checks which
 * page a picture double-click opens for each source.
 */
#include "shell/TrayAndExit.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

#include "shell/WindowModel.h"
#include "tests/shell/ShellFakes.h"

namespace vexmora {
namespace {

using platform::MessageAnswer;
using test::Trace;

// Reads the whole file in binary so GBK text and \r\n line ends are compared byte for byte.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class TrayAndExitTest : public testing::Test {
protected:
    test::ShellRig rig;
    // Declared after rig, so rig and its services are built before TrayAndExit takes them.
    TrayAndExit tray{rig.services};
};

struct TrayCase {
    const char* name;
    bool reportsDoubleClicks;
    bool visible;
    TrayAction action;
    Trace effects;
    bool visibleAfter;
};
// Lets googletest print a case by its name alone in failure messages.
void PrintTo(const TrayCase& c, std::ostream* out) {
    *out << c.name;
}

class TrayActions : public TrayAndExitTest, public testing::WithParamInterface<TrayCase> {};

TEST_P(TrayActions, ToggleOrMenu) {
    const TrayCase& c = GetParam();
    rig.host.reportsDoubleClicks = c.reportsDoubleClicks;
    rig.host.visible = c.visible;
    tray.TrayActivated(c.action);
    EXPECT_EQ(rig.trace, c.effects);
    EXPECT_EQ(rig.host.visible, c.visibleAfter);
}

using A = TrayAction;
// A host that reports double-clicks toggles only on a double-click; one that does not toggles on a
// single click. On both, the context menu pops up without changing visibility, and middle clicks
// do nothing.
INSTANTIATE_TEST_SUITE_P(
    BothKindsOfHost, TrayActions,
    testing::Values(
        // The toggle follows visibility, not whether the window is in front.
        TrayCase{"DoubleClickShowsHidden", true, false, A::DoubleClick, {"forward show"}, true},
        TrayCase{"DoubleClickHidesVisible", true, true, A::DoubleClick, {"forward hide"}, false},
        TrayCase{"ClickDoesNothing", true, false, A::Click, {}, false},
        TrayCase{"MiddleClickDoesNothing", true, true, A::MiddleClick, {}, true},
        TrayCase{"MenuWithoutShowingTheWindow", true, false, A::ContextMenu, {"menu"}, false},
        TrayCase{"SingleActivationHostClickShows", false, false, A::Click, {"forward show"}, true},
        TrayCase{"SingleActivationHostClickHides", false, true, A::Click, {"forward hide"}, false},
        TrayCase{"SingleActivationHostMenu", false, true, A::ContextMenu, {"menu"}, true},
        TrayCase{"SingleActivationHostMiddleClick", false, false, A::MiddleClick, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ShowWindow always brings the window forward as shown, even when it is already visible.
TEST_F(TrayAndExitTest, ShowWindowBringsForwardWhetherHiddenOrNot) {
    tray.ShowWindow();
    rig.host.visible = true;
    tray.ShowWindow();
    EXPECT_EQ(rig.trace, (Trace{"forward show", "forward show"}));
}

// A request from another copy is ignored while the window is hidden. It brings the window forward
// only when it is already visible.
TEST_F(TrayAndExitTest, SecondCopyRaisesOnlyAVisibleWindow) {
    tray.RaiseRequested();
    EXPECT_EQ(rig.trace, Trace{});
    rig.host.visible = true;
    tray.RaiseRequested();
    EXPECT_EQ(rig.trace, Trace{"forward show"});
}

const std::string kCloseBox =
    "box 是否关闭本程序？|点击“是”关闭程序，点击“否”最小化托盘隐藏程序。|2|0";

// Yes writes all nine options into the section. 图片大小 is updated in place from 0 to 2, and 当前日期
// stays where it was. The missing keys follow in fixed order before [其他], whose line is untouched;
// 图片画质 keeps its default 0.
TEST_F(TrayAndExitTest, CloseYesSavesAllNineOptionsAndCloses) {
    rig.model.SetChecked(CheckBoxId::SetWallpaper, true);
    rig.model.SetChecked(CheckBoxId::RunInBackground, true);
    rig.model.SelectIndex(ListId::Position, 3);
    rig.model.SelectIndex(ListId::Size, 2);
    rig.model.SelectIndex(ListId::Source, 1);
    rig.model.SelectIndex(ListId::Interval, 1);
    // A key written before, and a line of another section, are kept in place.
    std::ofstream(rig.settingsPath(), std::ios::binary)
        << "[设置]\r\n图片大小=0\r\n当前日期=12\r\n[其他]\r\nx=1\r\n";
    rig.host.visible = true;
    rig.messages.answers = {MessageAnswer::Yes};

    // True lets the close go ahead, yet the trace holds only the box: CloseRequested neither hides
    // nor destroys the window itself.
    EXPECT_TRUE(tray.CloseRequested());
    EXPECT_EQ(rig.trace, Trace{kCloseBox});
    EXPECT_EQ(
        ReadBytes(rig.settingsPath()),
        "[设置]\r\n图片大小=2\r\n当前日期=12\r\n设置壁纸=真\r\n开机启动=假\r\n后台运行=真\r\n"
        "失败切换=假\r\n图片位置=3\r\n图片来源=1\r\n图片画质=0\r\n刷新间隔=1\r\n[其他]\r\nx=1\r\n");
}

// With no file, the section header comes first, then the nine keys in fixed order with the model's
// default values.
TEST_F(TrayAndExitTest, CloseYesWithoutAFileWritesTheNineKeysInOrder) {
    rig.messages.answers = {MessageAnswer::Yes};
    EXPECT_TRUE(tray.CloseRequested());
    EXPECT_EQ(ReadBytes(rig.settingsPath()),
              "[设置]\r\n设置壁纸=假\r\n开机启动=假\r\n后台运行=假\r\n失败切换=假\r\n图片位置=0\r\n"
              "图片大小=0\r\n图片来源=0\r\n图片画质=0\r\n刷新间隔=0\r\n");
}

// No hides the window to the tray, keeps the icon and writes no settings.
TEST_F(TrayAndExitTest, CloseNoHidesAndKeepsTheWindow) {
    rig.host.visible = true;
    rig.host.tray = true;
    rig.messages.answers = {MessageAnswer::No};
    EXPECT_FALSE(tray.CloseRequested());
    EXPECT_EQ(rig.trace, (Trace{kCloseBox, "hide"}));
    EXPECT_TRUE(rig.host.tray);
    EXPECT_FALSE(std::filesystem::exists(rig.settingsPath()));
    // The next double-click shows it again.
    tray.TrayActivated(TrayAction::DoubleClick);
    EXPECT_TRUE(rig.host.visible);
}

TEST_F(TrayAndExitTest, CloseCancelledOrDismissedChangesNothing) {
    // Ok is also the fake's answer once its list runs out. Like Cancel, it leaves the window
    // visible and writes nothing.
    for (MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
        rig.trace.clear();
        rig.host.visible = true;
        rig.messages.answers = {answer};
        EXPECT_FALSE(tray.CloseRequested());
        EXPECT_EQ(rig.trace, Trace{kCloseBox});
        EXPECT_TRUE(rig.host.visible);
        EXPECT_FALSE(std::filesystem::exists(rig.settingsPath()));
    }
}

// Yes destroys the window at once. Nothing is written, even though an option was changed first.
TEST_F(TrayAndExitTest, ExitYesDestroysAtOnceWithoutSaving) {
    rig.model.SetChecked(CheckBoxId::SetWallpaper, true);
    rig.messages.answers = {MessageAnswer::Yes};
    tray.ExitChosen();
    EXPECT_EQ(rig.trace, (Trace{"box 询问：|是否退出？|1|0", "destroy"}));
    EXPECT_FALSE(std::filesystem::exists(rig.settingsPath()));
}

TEST_F(TrayAndExitTest, ExitNoDoesNothing) {
    rig.host.visible = true;
    rig.messages.answers = {MessageAnswer::No};
    tray.ExitChosen();
    EXPECT_EQ(rig.trace, Trace{"box 询问：|是否退出？|1|0"});
    EXPECT_FALSE(rig.host.destroyed);
    EXPECT_TRUE(rig.host.visible);
}

// Source 0 opens the first page and source 1 the second. With no selection (-1), nothing is
// opened.
TEST_F(TrayAndExitTest, PictureDoubleClickOpensThePageOfTheSource) {
    tray.PictureDoubleClicked();
    rig.model.SelectIndex(ListId::Source, 1);
    tray.PictureDoubleClicked();
    rig.model.SelectIndex(ListId::Source, -1);
    tray.PictureDoubleClicked();
    EXPECT_EQ(rig.browser.opened,
              (std::vector<Text>{"http://fy.example/nsmc/cn/image/animation.html",
                                 "http://himawari.example/"}));
}

} // namespace
} // namespace vexmora
