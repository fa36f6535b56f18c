#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/window/Win32MainWindow.h"
#include "shell/WindowEvents.h"
#include "shell/WindowModel.h"

// What the window tests share: a window over a fresh model with recorded events, and message
// pumps for the test's thread.
namespace vexmora::platform::test {

// Records every report as one line; a check box's line carries the model's mark at the moment
// of the report, a list's line the model's selection.
class RecordedEvents : public WindowEvents {
public:
    explicit RecordedEvents(WindowModel& model) : model_(model) {}

    void CheckBoxClicked(CheckBoxId id) override {
        trace.push_back("box " + std::to_string(IndexOf(id)) + " " +
                        (model_.IsChecked(id) ? "on" : "off"));
    }
    void ListSelected(ListId id) override {
        trace.push_back("list " + std::to_string(IndexOf(id)) + " " +
                        std::to_string(model_.SelectedIndex(id)));
    }
    void ButtonClicked(ControlId id) override {
        trace.push_back("button " + std::to_string(IndexOf(id)));
    }
    void MenuItemChosen(MenuItemId id) override {
        trace.push_back("menu " + std::to_string(IndexOf(id)));
    }
    void PictureDoubleClicked() override { trace.push_back("picture"); }
    void TrayActivated(TrayAction action) override {
        trace.push_back("tray " + std::to_string(static_cast<int>(action)));
    }
    bool CloseRequested() override {
        trace.push_back("close?");
        return allowClose;
    }
    void TimerTick() override {
        ++ticks;
        tickTimes.push_back(std::chrono::steady_clock::now());
    }

    std::vector<std::string> trace;
    bool allowClose = false;
    int ticks = 0;
    std::vector<std::chrono::steady_clock::time_point> tickTimes;

private:
    WindowModel& model_;
};

// Handles this thread's pending messages; true when a WM_QUIT was among them.
bool PumpPending();

// Handles this thread's messages until `done` holds or `limit` has passed; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

// A window over its own model, shown, with its reports recorded.
struct WindowFixture {
    WindowFixture();
    ~WindowFixture();

    HWND Window() const { return static_cast<HWND>(view.Handle()); }
    HWND Control(ControlId id) const;
    HMENU Menu() const { return static_cast<HMENU>(view.TrayMenuHandle()); }

    WindowModel model;
    RecordedEvents events{model};
    Win32MainWindow view{model};
};

std::wstring WindowText(HWND window);

} // namespace vexmora::platform::test
