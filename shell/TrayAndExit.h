#pragma once

#include "shell/WindowEvents.h"

// The tray icon's mouse actions, showing and hiding the window, the close question, the tray
// item "退出" and the picture's double-click. Runs on the user-interface thread.
namespace vexmora {

struct ShellServices;

class TrayAndExit {
public:
    explicit TrayAndExit(ShellServices& services) : services_(services) {}

    // Double-click toggles the window; the context menu pops up the tray menu. A single click
    // toggles only on hosts that never report double-clicks (else the icon could not show the
    // window at all).
    void TrayActivated(TrayAction action);
    // The tray item "&显示主界面".
    void ShowWindow();
    // The close question. Yes saves every option and returns true (the window closes); No hides
    // the window; Cancel, or the box closed, leaves it as it was.
    bool CloseRequested();
    // The tray item "退出": asked once, then the window goes at once, with no save (every
    // option was written when it changed).
    void ExitChosen();
    // Opens the web page of the selected source.
    void PictureDoubleClicked();
    // A second copy of the program asked this one to come forward.
    void RaiseRequested();

private:
    void ToggleWindow();

    ShellServices& services_;
};

} // namespace vexmora
