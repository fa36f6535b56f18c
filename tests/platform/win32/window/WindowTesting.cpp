/*
 * Message pumps and a shared window fixture for the Win32 window tests. PumpPending empties this
 * thread's queue, dispatching everything except WM_QUIT, which it only reports. PumpUntil sleeps
 * on the queue between checks until its condition holds or time runs out. The fixture sets its
 * events before showing the window, and pumps in both its constructor and its destructor.
 */
#include "tests/platform/win32/window/WindowTesting.h"

#include <thread>

#include "platform/win32/window/Win32WindowIds.h"

namespace vexmora::platform::test {

// WM_QUIT is remembered rather than dispatched, and the loop goes on, so one call still empties
// the whole queue.
bool PumpPending() {
    bool quit = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit;
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // At the deadline `done` is tested once more, so a condition met during the last pump
        // still counts.
        if (left.count() <= 0) {
            return done();
        }
        // Sleeps until input arrives or the remaining time ends, rather than spinning. With 120 ms
        // left, it waits at most 120 ms and then pumps.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
        PumpPending();
    }
    return true;
}

// UpdateWindow paints at once, before the queued messages are pumped.
WindowFixture::WindowFixture() {
    view.SetEvents(events);
    view.SetWindowVisible(true);
    UpdateWindow(Window());
    PumpPending();
}

WindowFixture::~WindowFixture() {
    // A window the test destroyed has left its WM_QUIT: it must not reach the next test.
    PumpPending();
}

HWND WindowFixture::Control(ControlId id) const {
    return GetDlgItem(Window(), win32::ControlNumber(id));
}

// The buffer has one extra slot for the terminator and is cut back to the count GetWindowTextW
// returns. An empty window gives a one-slot buffer and then an empty string.
std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

} // namespace vexmora::platform::test
