#pragma once

#include <functional>
#include <memory>

#include "shell/WindowEvents.h"
#include "shell/WindowHost.h"
#include "shell/WindowModel.h"

// The Win32 view of the main window "Vexmora 2.0": standard controls at the shared layout's
// positions, the notification-area icon with its menu, and the refresh timer 时钟1 as a window
// timer. Every change of the model shows on the controls (posted to the window's thread when
// another thread made it), and every change the user makes goes into the model first and is
// then reported to the WindowEvents. Only this code touches the window's controls.
namespace vexmora::platform {

class Win32MainWindow : public WindowHost {
public:
    // Creates the window, hidden, on the calling thread, which becomes its user-interface
    // thread. The model must outlive the window. Reports go nowhere until SetEvents. Throws
    // std::runtime_error when there is no desktop to create it on.
    explicit Win32MainWindow(WindowModel& model);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    void SetEvents(WindowEvents& events);
    // Called once when the window is gone (DestroyWindow ran, or a close was allowed), before
    // the message loop ends.
    void OnDestroyed(std::function<void()> onDestroyed);

    // Runs the thread's message loop until the window is destroyed; returns the exit code.
    int RunMessageLoop();

    // The window's handle as an opaque pointer (an HWND), for tests and the program; null once
    // the window is gone. The controls are its children, numbered as Win32WindowIds.h says.
    void* Handle() const;
    // The tray menu (an HMENU), for tests: its items carry the numbers of Win32WindowIds.h.
    void* TrayMenuHandle() const;

    bool AddTrayIcon(const Text& tip) override;
    void RemoveTrayIcon() override;
    bool HasTrayIcon() const override;
    void SetWindowVisible(bool visible) override;
    bool IsWindowVisible() const override;
    void BringForward(bool visible) override;
    void PopUpTrayMenu() override;
    void DestroyWindow() override;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace vexmora::platform
