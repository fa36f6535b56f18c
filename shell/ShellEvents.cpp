/*
 * Forwards each window report to the handler that owns it. Settings changes go to the setting
 * handlers, the tray, close and exit to TrayAndExit, the update button to the update check, and
 * ticks and refresh commands to the runner.
 */
#include "shell/ShellEvents.h"

namespace vexmora {

ShellEvents::ShellEvents(ShellServices& services, RefreshRunner& runner)
    : runner_(runner), settings_(services), tray_(services), updates_(services) {}

void ShellEvents::CheckBoxClicked(CheckBoxId box) {
    settings_.CheckBoxClicked(box);
}

void ShellEvents::ListSelected(ListId list) {
    settings_.ListSelected(list);
}

void ShellEvents::ButtonClicked(ControlId control) {
    if (control == ControlId::RefreshButton) {
        runner_.RefreshNow();
    } else if (control == ControlId::UpdateButton) {
        updates_.ManualUpdateCheck();
    }
}

void ShellEvents::MenuItemChosen(MenuItemId item) {
    switch (item) {
    case MenuItemId::ShowWindow:
        tray_.ShowWindow();
        break;
    case MenuItemId::RefreshNow:
        runner_.RefreshNow();
        break;
    case MenuItemId::Exit:
        tray_.ExitChosen();
        break;
    // Every remaining tray item goes to the setting handlers; their false answer for a non-setting
    // item is dropped.
    default:
        settings_.MenuItemChosen(item);
        break;
    }
}

void ShellEvents::PictureDoubleClicked() {
    tray_.PictureDoubleClicked();
}

void ShellEvents::TrayActivated(TrayAction action) {
    tray_.TrayActivated(action);
}

bool ShellEvents::CloseRequested() {
    return tray_.CloseRequested();
}

void ShellEvents::TimerTick() {
    runner_.Tick();
}

} // namespace vexmora
