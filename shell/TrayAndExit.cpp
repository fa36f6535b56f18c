/*
 * Handles the tray icon, the window's visibility, the close and exit questions, and the picture's
 * double-click. Every action goes through the shared services: the host for the window, message
 * boxes for questions, and the browser for pages.
 */
#include "shell/TrayAndExit.h"

#include "shell/Paths.h"
#include "shell/Settings.h"
#include "shell/ShellServices.h"
#include "shell/WindowHost.h"
#include "shell/WindowModel.h"

namespace vexmora {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

void TrayAndExit::TrayActivated(TrayAction action) {
    switch (action) {
    case TrayAction::DoubleClick:
        ToggleWindow();
        break;
    case TrayAction::Click:
        // Hosts that report double-clicks leave a single click to do nothing.
        if (!services_.host.TrayReportsDoubleClicks()) {
            ToggleWindow();
        }
        break;
    case TrayAction::ContextMenu:
        services_.host.PopUpTrayMenu();
        break;
    case TrayAction::MiddleClick:
        break;
    }
}

// Follows visibility, not which window is in front: a visible window covered by others hides.
void TrayAndExit::ToggleWindow() {
    // A visible window is hidden and a hidden one is brought forward: BringForward receives the
    // opposite of the current visibility.
    services_.host.BringForward(!services_.host.IsWindowVisible());
}

void TrayAndExit::ShowWindow() {
    services_.host.BringForward(true);
}

bool TrayAndExit::CloseRequested() {
    const MessageAnswer answer =
        services_.messages.Show("点击“是”关闭程序，点击“否”最小化托盘隐藏程序。",
                                "是否关闭本程序？", MessageButtons::YesNoCancel, MessageIcon::None);
    // Only Yes lets the close go ahead, after every option is saved.
    switch (answer) {
    case MessageAnswer::Yes:
        // A failed write is lost silently; the program still ends.
        SaveAllSettings(SettingsStore(SettingsFile(services_.runDirectory)), services_.model);
        return true;
    case MessageAnswer::No:
        services_.host.SetWindowVisible(false);
        return false;
    // Ok cannot come from a Yes/No/Cancel box, but it is treated like Cancel: the window stays as
    // it was.
    case MessageAnswer::Ok:
    case MessageAnswer::Cancel:
        break;
    }
    return false;
}

void TrayAndExit::ExitChosen() {
    const MessageAnswer answer =
        services_.messages.Show("是否退出？", "询问：", MessageButtons::YesNo, MessageIcon::None);
    if (answer == MessageAnswer::Yes) {
        // Only Yes removes the window; any other answer keeps the program running.
        services_.host.DestroyWindow();
    }
}

void TrayAndExit::PictureDoubleClicked() {
    // Source index 0 opens the FengYun page and 1 the Himawari page; any other index opens
    // nothing.
    switch (services_.model.SelectedIndex(ListId::Source)) {
    case 0:
        services_.browser.Open(services_.fengYunPage);
        break;
    case 1:
        services_.browser.Open(services_.himawariPage);
        break;
    default:
        break;
    }
}

void TrayAndExit::RaiseRequested() {
    // A hidden window stays hidden: a second copy only brings forward a window that is already
    // visible.
    if (services_.host.IsWindowVisible()) {
        services_.host.BringForward(true);
    }
}

} // namespace vexmora
