// The shell's tray and exit handlers over the real Win32 window, with fake message boxes: the
// close question's answers, "退出", and the tray double-click as the user would meet them.
#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/win32/window/Win32WindowIds.h"
#include "shell/ShellServices.h"
#include "shell/TrayAndExit.h"
#include "shell/WindowLayout.h"
#include "tests/platform/win32/window/WindowTesting.h"
#include "tests/shell/ShellFakes.h"

namespace vexmora::platform::test {
namespace {

using vexmora::test::FakeBrowser;
using vexmora::test::FakeMessageBoxes;
using vexmora::test::FakeWallpaper;
using vexmora::test::TempDir;
using vexmora::test::Trace;

// Passes the window's reports to the tray and exit handlers, as the program's wiring does.
class TrayEvents : public WindowEvents {
public:
    // Holds only a reference, so the TrayAndExit must outlive this object. The fixture declares
    // `tray` before `events`, so `events` is destroyed first.
    explicit TrayEvents(TrayAndExit& tray) : tray_(tray) {}
    void TrayActivated(TrayAction action) override { tray_.TrayActivated(action); }
    bool CloseRequested() override { return tray_.CloseRequested(); }
    // Only ShowWindow and Exit are passed on. Any other menu item reaches no handler over this
    // wiring.
    void MenuItemChosen(MenuItemId id) override {
        if (id == MenuItemId::ShowWindow) {
            tray_.ShowWindow();
        } else if (id == MenuItemId::Exit) {
            tray_.ExitChosen();
        }
    }

private:
    TrayAndExit& tray_;
};

// ShellServices takes its data folder as GBK bytes. generic_u8string gives forward slashes, and
// its char8_t data is viewed as plain chars for the conversion.
Text GbkFolder(const std::filesystem::path& folder) {
    std::u8string utf8 = folder.generic_u8string();
    return platform::Utf8ToGbkBytes(
        std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

struct ShellOverWindow {
    // The order matters. The data folder exists before anything can write vxmr.ini. Events are set
    // before the tray icon is added and the window is shown, so every report reaches the handlers.
    // The final pump drains the messages from showing, so each test starts on a settled window.
    ShellOverWindow() {
        std::filesystem::create_directories(dir.path() / "data");
        view.SetEvents(events);
        // Counts the destroy callbacks. The tests expect 1 once the program ends and 0 while it
        // only hides.
        view.OnDestroyed([this] { ++destroyed; });
        view.AddTrayIcon(TrayTipText());
        view.SetWindowVisible(true);
        PumpPending();
    }
    // Drains whatever the test left behind, including the WM_QUIT of a destroyed window, so none
    // of it reaches the next test.
    ~ShellOverWindow() { PumpPending(); }

    HWND Window() const { return static_cast<HWND>(view.Handle()); }
    // SendMessageW returns only after the window has handled WM_CLOSE, fake question included, so
    // the checks right after a Close see its outcome.
    void Close() { SendMessageW(Window(), WM_CLOSE, 0, 0); }
    // Imitates the tray icon's callback: the icon id goes in wParam and the mouse message in
    // lParam.
    void Tray(UINT mouse) {
        SendMessageW(Window(), win32::kTrayCallbackMessage, win32::kTrayIconId, mouse);
    }
    void Choose(MenuItemId id) { SendMessageW(Window(), WM_COMMAND, win32::MenuCommand(id), 0); }

    // Members are built in declaration order: model before view, view and fakes before services,
    // services before tray, tray before events. The constructor body then uses them all.
    TempDir dir;
    Trace trace;
    WindowModel model;
    Win32MainWindow view{model};
    FakeMessageBoxes messages{trace};
    FakeBrowser browser{trace};
    FakeWallpaper wallpaper{trace};
    ShellServices services{model,
                           view,
                           messages,
                           browser,
                           wallpaper,
                           GbkFolder(dir.path()),
                           [](bool) {},
                           [] {},
                           "http://fy.example/",
                           "http://himawari.example/",
                           "http://update.example/",
                           [] { return 12; },
                           {}};
    TrayAndExit tray{services};
    TrayEvents events{tray};
    int destroyed = 0;
};

// "No" hides the window but keeps its icon. The double-click then toggles: the first shows the
// window, the trailing button-up does nothing, and the second hides it again. The window is never
// destroyed along the way.
TEST(Win32ShellOverWindow, CloseAnsweredNoHidesToTheTrayAndADoubleClickBringsItBack) {
    ShellOverWindow shell;
    // The fake box gives these answers in turn; `shown` counts the questions it was asked.
    shell.messages.answers = {MessageAnswer::No};
    shell.Close();
    EXPECT_EQ(shell.messages.shown, 1);
    EXPECT_FALSE(IsWindowVisible(shell.Window()));
    EXPECT_TRUE(shell.view.HasTrayIcon());

    shell.Tray(WM_LBUTTONDBLCLK);
    EXPECT_TRUE(IsWindowVisible(shell.Window()));
    shell.Tray(WM_LBUTTONUP); // the click ending the double-click changes nothing
    EXPECT_TRUE(IsWindowVisible(shell.Window()));
    shell.Tray(WM_LBUTTONDBLCLK);
    EXPECT_FALSE(IsWindowVisible(shell.Window()));
    EXPECT_EQ(shell.destroyed, 0);
}

// Cancelling leaves the window shown and the icon in place, and writes no settings file.
TEST(Win32ShellOverWindow, CloseDismissedChangesNothing) {
    ShellOverWindow shell;
    shell.messages.answers = {MessageAnswer::Cancel};
    shell.Close();
    EXPECT_TRUE(IsWindowVisible(shell.Window()));
    EXPECT_TRUE(shell.view.HasTrayIcon());
    EXPECT_FALSE(std::filesystem::exists(shell.dir.path() / "data" / "vxmr.ini"));
}

// "Yes" writes a non-empty settings file, destroys the window, takes the icon away and leaves the
// message loop ending with 0.
TEST(Win32ShellOverWindow, CloseAnsweredYesSavesAndEndsTheProgram) {
    ShellOverWindow shell;
    shell.messages.answers = {MessageAnswer::Yes};
    shell.Close();
    EXPECT_EQ(shell.view.Handle(), nullptr);
    EXPECT_EQ(shell.destroyed, 1);
    EXPECT_FALSE(shell.view.HasTrayIcon());
    EXPECT_GT(std::filesystem::file_size(shell.dir.path() / "data" / "vxmr.ini"), 0u);
    EXPECT_EQ(shell.view.RunMessageLoop(), 0);
}

// Exit asks its own question. "No" keeps the window. "Yes" destroys it without the close question,
// so only two questions are counted, and without writing settings.
TEST(Win32ShellOverWindow, ExitAsksOnceAndGoesAtOnceWithoutSaving) {
    ShellOverWindow shell;
    shell.messages.answers = {MessageAnswer::No};
    shell.Choose(MenuItemId::Exit);
    EXPECT_TRUE(IsWindow(shell.Window()));

    shell.messages.answers = {MessageAnswer::Yes};
    shell.Choose(MenuItemId::Exit);
    EXPECT_EQ(shell.view.Handle(), nullptr);
    EXPECT_EQ(shell.destroyed, 1);
    EXPECT_EQ(shell.messages.shown, 2); // no close question after the exit's
    EXPECT_FALSE(std::filesystem::exists(shell.dir.path() / "data" / "vxmr.ini"));
}

// The menu's "show" must undo a minimise as well as a hide.
TEST(Win32ShellOverWindow, ShowWindowRestoresAMinimisedWindow) {
    ShellOverWindow shell;
    ShowWindow(shell.Window(), SW_MINIMIZE);
    shell.Choose(MenuItemId::ShowWindow);
    EXPECT_TRUE(IsWindowVisible(shell.Window()));
    EXPECT_FALSE(IsIconic(shell.Window()));
}

} // namespace
} // namespace vexmora::platform::test
