// What the window reports and when: user actions through real messages go to the model first
// and then to the events; changes made from code, on this thread or another, report nothing.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shellapi.h>

#include <thread>

#include "imaging/BmpCodec.h"
#include "platform/win32/WideText.h"
#include "platform/win32/window/Win32WindowIds.h"
#include "shell/WindowLayout.h"
#include "tests/platform/win32/window/WindowTesting.h"

namespace vexmora::platform::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

LRESULT CheckOf(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0);
}

TEST(Win32MainWindowEvents, ClickedCheckBoxGoesToTheModelThenToTheEvents) {
    WindowFixture fixture;
    HWND box = fixture.Control(ControlId::AutostartBox);
    SendMessageW(box, BM_CLICK, 0, 0);
    PumpPending();
    EXPECT_TRUE(fixture.model.IsChecked(CheckBoxId::StartWithSystem));
    EXPECT_EQ(CheckOf(box), BST_CHECKED);
    SendMessageW(box, BM_CLICK, 0, 0);
    PumpPending();
    EXPECT_FALSE(fixture.model.IsChecked(CheckBoxId::StartWithSystem));
    // The model held the new mark when each report arrived.
    EXPECT_THAT(fixture.events.trace, ElementsAre("box 1 on", "box 1 off"));
}

TEST(Win32MainWindowEvents, ChangesFromCodeShowAndReportNothing) {
    WindowFixture fixture;
    fixture.model.SetChecked(CheckBoxId::SwitchOnFailure, true);
    fixture.model.SelectIndex(ListId::Interval, 2);
    fixture.model.SelectIndex(ListId::Quality, -1);
    fixture.model.SetMenuChecked(MenuItemId::QualityHd, true);
    PumpPending();
    EXPECT_EQ(CheckOf(fixture.Control(ControlId::SwitchBox)), BST_CHECKED);
    EXPECT_EQ(SendMessageW(fixture.Control(ControlId::IntervalList), CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(fixture.Control(ControlId::QualityList), CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_THAT(fixture.events.trace, IsEmpty());
}

TEST(Win32MainWindowEvents, ListChoiceAndButtonsAndPictureAndMenuReportTheirSource) {
    WindowFixture fixture;
    HWND window = fixture.Window();
    auto notify = [&](ControlId id, WORD code) {
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(win32::ControlNumber(id), code),
                     reinterpret_cast<LPARAM>(fixture.Control(id)));
    };
    // The user picks item 2 in the open list, then the same item again.
    HWND sizeList = fixture.Control(ControlId::SizeList);
    SendMessageW(sizeList, CB_SETCURSEL, 2, 0);
    notify(ControlId::SizeList, CBN_SELENDOK);
    notify(ControlId::SizeList, CBN_SELENDOK);
    // The keyboard moves a closed list's selection: only a change is a choice.
    SendMessageW(fixture.Control(ControlId::SourceList), CB_SETCURSEL, 1, 0);
    notify(ControlId::SourceList, CBN_SELCHANGE);
    notify(ControlId::SourceList, CBN_SELCHANGE);
    notify(ControlId::RefreshButton, BN_CLICKED);
    notify(ControlId::UpdateButton, BN_CLICKED);
    notify(ControlId::PictureBox, STN_DBLCLK);
    SendMessageW(window, WM_COMMAND, win32::MenuCommand(MenuItemId::Exit), 0);
    SendMessageW(window, WM_COMMAND, win32::MenuCommand(MenuItemId::QualityHd), 0);
    // Not ours: the dialog keys' IDOK and IDCANCEL, and a number past the last item.
    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    SendMessageW(window, WM_COMMAND, win32::kFirstMenuCommand + kMenuItemCount, 0);

    EXPECT_EQ(fixture.model.SelectedIndex(ListId::Size), 2);
    EXPECT_EQ(fixture.model.SelectedIndex(ListId::Source), 1);
    EXPECT_THAT(fixture.events.trace, ElementsAre("list 1 2", "list 1 2", "list 2 1", "button 3",
                                                  "button 4", "picture", "menu 22", "menu 12"));
    // A chosen check item's mark is the handler's to set.
    EXPECT_FALSE(
        GetMenuState(fixture.Menu(), win32::MenuCommand(MenuItemId::QualityHd), MF_BYCOMMAND) &
        MF_CHECKED);
}

TEST(Win32MainWindowEvents, KeyboardChoiceInAClosedListIsReportedOnce) {
    WindowFixture fixture;
    HWND list = fixture.Control(ControlId::PositionList);
    SetFocus(list);
    SendMessageW(list, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(list, WM_KEYUP, VK_DOWN, 0);
    PumpPending();
    EXPECT_EQ(fixture.model.SelectedIndex(ListId::Position), 1);
    EXPECT_THAT(fixture.events.trace, ElementsAre("list 0 1"));
}

TEST(Win32MainWindowEvents, ChoiceInTheOpenListIsReportedOnceAlsoForTheSameItem) {
    WindowFixture fixture;
    HWND list = fixture.Control(ControlId::IntervalList);
    SetFocus(list);
    auto key = [&](WPARAM code) {
        SendMessageW(list, WM_KEYDOWN, code, 0);
        SendMessageW(list, WM_KEYUP, code, 0);
        PumpPending();
    };
    // Moving through the open list is no choice yet; Enter takes the item.
    SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
    key(VK_DOWN);
    key(VK_DOWN);
    EXPECT_THAT(fixture.events.trace, IsEmpty());
    key(VK_RETURN);
    EXPECT_FALSE(SendMessageW(list, CB_GETDROPPEDSTATE, 0, 0));
    // The same item once more.
    SendMessageW(list, CB_SHOWDROPDOWN, TRUE, 0);
    key(VK_RETURN);
    EXPECT_EQ(fixture.model.SelectedIndex(ListId::Interval), 2);
    EXPECT_THAT(fixture.events.trace, ElementsAre("list 4 2", "list 4 2"));
}

TEST(Win32MainWindowEvents, TrayMouseActions) {
    const struct {
        UINT mouse;
        const char* report; // empty: none
    } cases[] = {
        {WM_LBUTTONUP, "tray 0"},   {WM_LBUTTONDBLCLK, "tray 1"}, {WM_RBUTTONUP, "tray 2"},
        {WM_CONTEXTMENU, "tray 2"}, {WM_MBUTTONUP, "tray 3"},     {WM_LBUTTONDOWN, ""},
        {WM_RBUTTONDOWN, ""},       {WM_MOUSEMOVE, ""},
    };
    WindowFixture fixture;
    for (const auto& c : cases) {
        fixture.events.trace.clear();
        SendMessageW(fixture.Window(), win32::kTrayCallbackMessage, win32::kTrayIconId, c.mouse);
        if (*c.report) {
            EXPECT_THAT(fixture.events.trace, ElementsAre(c.report)) << c.mouse;
        } else {
            EXPECT_THAT(fixture.events.trace, IsEmpty()) << c.mouse;
        }
    }
}

TEST(Win32MainWindowEvents, TimerTicksAtTheModelsPeriodAndStopsAtZero) {
    WindowFixture fixture;
    auto armed = std::chrono::steady_clock::now();
    fixture.model.SetTimerPeriod(100);
    ASSERT_TRUE(PumpUntil([&] { return fixture.events.ticks >= 2; }, 10s));
    // Not before its period (with room for a coarse system clock).
    EXPECT_GE(fixture.events.tickTimes[0] - armed, 80ms);
    EXPECT_GE(fixture.events.tickTimes[1] - fixture.events.tickTimes[0], 80ms);

    // A stopped timer leaves no tick behind, even one already due.
    Sleep(150);
    fixture.model.SetTimerPeriod(0);
    int ticks = fixture.events.ticks;
    EXPECT_FALSE(PumpUntil([&] { return fixture.events.ticks > ticks; }, 400ms));
}

TEST(Win32MainWindowEvents, ChangesFromAnotherThreadShowOnlyOnThisThread) {
    WindowFixture fixture;
    HWND box = fixture.Control(ControlId::WallpaperBox);
    HWND pane = fixture.Control(ControlId::LogPane);
    std::thread worker([&] {
        fixture.model.SetChecked(CheckBoxId::SetWallpaper, true);
        fixture.model.SetEnabled(ControlId::SettingsGroup, false);
        fixture.model.SetMenuEnabled(MenuItemId::RefreshNow, false);
        for (int i = 0; i < 3000; ++i) {
            fixture.model.AppendLog("line\r\n");
        }
        fixture.model.AppendLog("\xc4\xea\r\n"); // GBK for 年
        fixture.model.SetTimerPeriod(100);
    });
    worker.join();
    // Nothing was touched from the worker.
    EXPECT_EQ(CheckOf(box), BST_UNCHECKED);
    EXPECT_TRUE(IsWindowEnabled(fixture.Control(ControlId::RefreshButton)));
    EXPECT_EQ(GetWindowTextLengthW(pane), 0);

    PumpPending();
    EXPECT_EQ(CheckOf(box), BST_CHECKED);
    EXPECT_FALSE(IsWindowEnabled(fixture.Control(ControlId::RefreshButton)));
    EXPECT_TRUE(
        GetMenuState(fixture.Menu(), win32::MenuCommand(MenuItemId::RefreshNow), MF_BYCOMMAND) &
        MF_GRAYED);
    std::wstring log = WindowText(pane);
    EXPECT_EQ(log.size(), 3000 * 6 + 3u);
    EXPECT_EQ(log.substr(log.size() - 3), L"年\r\n");
    EXPECT_TRUE(PumpUntil([&] { return fixture.events.ticks > 0; }, 10s));
    EXPECT_THAT(fixture.events.trace, IsEmpty());
}

TEST(Win32MainWindowEvents, LogShowsEveryLineEndingAsALineBreakAndFollowsATrim) {
    WindowFixture fixture;
    HWND pane = fixture.Control(ControlId::LogPane);
    fixture.model.AppendLog("a\r\nb\nc\rd\r\n");
    EXPECT_EQ(WindowText(pane), L"a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(SendMessageW(pane, EM_GETLINECOUNT, 0, 0), 5);

    // Past its limit the model drops its oldest lines; the pane shows what the model keeps.
    // (From another thread, so the lines arrive in one message.)
    std::thread([&] {
        for (std::size_t i = 0; i < WindowModel::kLogLineLimit + WindowModel::kLogLineLimit / 10;
             ++i) {
            fixture.model.AppendLog("x\r\n");
        }
    }).join();
    PumpPending();
    std::wstring log = WindowText(pane);
    EXPECT_EQ(log, win32::GbkToWide(fixture.model.LogText()));
    EXPECT_EQ(log.substr(0, 3), L"x\r\n");
    // And goes on from there.
    fixture.model.AppendLog("last\r\n");
    log = WindowText(pane);
    EXPECT_EQ(log.substr(log.size() - 6), L"last\r\n");
    EXPECT_EQ(log, win32::GbkToWide(fixture.model.LogText()));
}

TEST(Win32MainWindowEvents, PictureBoxShowsTheModelsPicture) {
    WindowFixture fixture;
    HWND box = fixture.Control(ControlId::PictureBox);
    RECT area{};
    GetClientRect(box, &area);
    auto centre = [&] {
        UpdateWindow(box);
        HDC dc = GetDC(box);
        COLORREF colour = GetPixel(dc, area.right / 2, area.bottom / 2);
        ReleaseDC(box, dc);
        return colour;
    };
    COLORREF empty = centre();

    // A red picture larger than the box: shrunk to fit, so its middle is in the box's middle.
    DecodedImage red{600, 300, Bytes(600 * 300 * 4), false};
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) {
        red.pixels[i + 2] = 255;
        red.pixels[i + 3] = 255;
    }
    fixture.model.SetPicture(*EncodeBmp(red));
    PumpPending();
    EXPECT_EQ(centre(), RGB(255, 0, 0));

    // Bytes that are no picture leave the box empty, as no picture does.
    const std::string broken = "BM not really a bitmap";
    fixture.model.SetPicture(Bytes(broken.begin(), broken.end()));
    PumpPending();
    EXPECT_EQ(centre(), empty);
}

TEST(Win32MainWindowEvents, CloseAsksAndEndsTheLoopOnlyWhenAllowed) {
    WindowFixture fixture;
    int destroyed = 0;
    fixture.view.OnDestroyed([&] { ++destroyed; });
    ASSERT_TRUE(fixture.view.AddTrayIcon(TrayTipText()));

    SendMessageW(fixture.Window(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(PumpPending());
    EXPECT_TRUE(IsWindow(fixture.Window()));
    EXPECT_TRUE(fixture.view.HasTrayIcon());

    fixture.events.allowClose = true;
    HWND window = fixture.Window();
    SendMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(fixture.view.Handle(), nullptr);
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(fixture.view.HasTrayIcon());
    EXPECT_TRUE(PumpPending()); // WM_QUIT
    EXPECT_THAT(fixture.events.trace, ElementsAre("close?", "close?"));
}

TEST(Win32MainWindowEvents, DestroyWindowEndsTheMessageLoopAfterTheCallback) {
    WindowFixture fixture;
    std::vector<std::string> order;
    fixture.view.OnDestroyed(
        [&] { order.push_back(fixture.view.HasTrayIcon() ? "tray still there" : "tray gone"); });
    fixture.view.AddTrayIcon(TrayTipText());
    fixture.model.SetTimerPeriod(50);
    fixture.view.DestroyWindow();
    EXPECT_THAT(order, ElementsAre("tray gone"));
    // The loop ends on the quit the destruction left, with code 0.
    EXPECT_EQ(fixture.view.RunMessageLoop(), 0);
    EXPECT_FALSE(fixture.view.IsWindowVisible());
    // Nothing is left to tick, and changes of the model after the window is gone are harmless.
    fixture.model.SetTimerPeriod(10);
    fixture.model.SetChecked(CheckBoxId::SetWallpaper, true);
    std::thread([&] { fixture.model.AppendLog("late\r\n"); }).join();
    EXPECT_FALSE(PumpUntil([&] { return fixture.events.ticks > 0; }, 200ms));
    EXPECT_THAT(order, ElementsAre("tray gone"));
}

TEST(Win32MainWindowEvents, TaskbarCreatedAddsTheIconAgain) {
    WindowFixture fixture;
    ASSERT_TRUE(fixture.view.AddTrayIcon(TrayTipText()));
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = fixture.Window();
    data.uID = win32::kTrayIconId;
    // As when Explorer restarts: the notification area forgets the icon.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    ASSERT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));

    SendMessageW(fixture.Window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));

    // A removed icon stays removed.
    fixture.view.RemoveTrayIcon();
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    SendMessageW(fixture.Window(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
}

TEST(Win32MainWindowEvents, BringForwardShowsRestoresAndLeavesNoTopmost) {
    WindowFixture fixture;
    HWND window = fixture.Window();
    ShowWindow(window, SW_MINIMIZE);
    fixture.view.BringForward(true);
    EXPECT_TRUE(fixture.view.IsWindowVisible());
    EXPECT_FALSE(IsIconic(window));
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    RECT outer{};
    GetWindowRect(window, &outer);
    EXPECT_EQ(outer.left, 50);

    fixture.view.BringForward(false);
    EXPECT_FALSE(fixture.view.IsWindowVisible());
    EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
    fixture.view.SetWindowVisible(true);
    EXPECT_TRUE(IsWindowVisible(window));
}

} // namespace
} // namespace vexmora::platform::test
