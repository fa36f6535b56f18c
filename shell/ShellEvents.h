#pragma once

#include "acquire/RefreshRunner.h"
#include "shell/SettingHandlers.h"
#include "shell/ShellServices.h"
#include "shell/TrayAndExit.h"
#include "shell/UpdateCheck.h"
#include "shell/WindowEvents.h"

namespace vexmora {

// Hands every report of the window layer to the handler it belongs to: the setting handlers,
// the tray and exit behaviour, the update check, and the refresh runner for the timer's ticks
// and the two "获取地球图片" commands.
class ShellEvents : public WindowEvents {
public:
    ShellEvents(ShellServices& services, RefreshRunner& runner);

    void CheckBoxClicked(CheckBoxId box) override;
    void ListSelected(ListId list) override;
    void ButtonClicked(ControlId control) override;
    void MenuItemChosen(MenuItemId item) override;
    void PictureDoubleClicked() override;
    void TrayActivated(TrayAction action) override;
    bool CloseRequested() override;
    void TimerTick() override;

    UpdateCheck& Updates() { return updates_; }
    TrayAndExit& Tray() { return tray_; }

private:
    RefreshRunner& runner_;
    SettingHandlers settings_;
    TrayAndExit tray_;
    UpdateCheck updates_;
};

} // namespace vexmora
