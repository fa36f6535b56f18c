// The update check's wait: the work runs elsewhere while this thread keeps serving its windows.
#include "platform/win32/window/Win32WaitWithoutFreezing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "tests/platform/win32/window/WindowTesting.h"

namespace vexmora::platform::test {
namespace {

TEST(Win32WaitWithoutFreezing, ServesThisThreadsWindowsWhileTheWorkRuns) {
    WindowFixture fixture;
    HWND box = fixture.Control(ControlId::WallpaperBox);
    DWORD uiThread = GetCurrentThreadId();
    DWORD workThread = 0;
    DWORD_PTR answer = 0;
    LRESULT sent = 0;
    RunWithoutFreezing([&] {
        workThread = GetCurrentThreadId();
        // A change posted to the window shows, as told by messages only a serving thread
        // answers.
        fixture.model.SetChecked(CheckBoxId::SetWallpaper, true);
        for (int i = 0; i < 1000 && answer != BST_CHECKED; ++i) {
            sent = SendMessageTimeoutW(box, BM_GETCHECK, 0, 0, SMTO_NORMAL, 10000, &answer);
            Sleep(10);
        }
    });
    EXPECT_NE(workThread, uiThread);
    EXPECT_NE(sent, 0);
    EXPECT_EQ(answer, BST_CHECKED);
}

TEST(Win32WaitWithoutFreezing, WorksFailureIsThrownHere) {
    EXPECT_THROW(RunWithoutFreezing([] { throw std::runtime_error("no page"); }),
                 std::runtime_error);
}

TEST(Win32WaitWithoutFreezing, QuitDuringTheWaitWaitsForTheWorkAndIsKept) {
    DWORD uiThread = GetCurrentThreadId();
    std::atomic<bool> finished = false;
    RunWithoutFreezing([&] {
        PostThreadMessageW(uiThread, WM_QUIT, 7, 0);
        Sleep(200);
        finished = true;
    });
    EXPECT_TRUE(finished);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 7u);
}

} // namespace
} // namespace vexmora::platform::test
