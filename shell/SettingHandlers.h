#pragma once

#include "shell/WindowIds.h"

// What the settings panel and the tray menu's setting items do when the user changes an option:
// the option's key is written to the settings file at once, the other place (check box or tray
// marks) is brought into line, and some options act at once on the wallpaper, the start with
// the session or the refresh timer. Runs on the user-interface thread.
namespace vexmora {

struct ShellServices;

class SettingHandlers {
public:
    explicit SettingHandlers(ShellServices& services) : services_(services) {}

    // The model already holds the box's new state.
    void CheckBoxClicked(CheckBoxId box);
    // The model already holds the list's new selection.
    void ListSelected(ListId list);
    // The tray's setting items. The model's marks are as they were before the choice: a check
    // item's handler toggles its own mark. False for the items that are not settings.
    bool MenuItemChosen(MenuItemId item);

    // Makes "vxmr.png" of the data folder the wallpaper: in the desktop's own style for the
    // position "使用系统默认设置" (3), otherwise with the position as the style.
    void ApplyByPosition();

private:
    // A new size with the wallpaper option on: frames the picture already shown at that size
    // into "vxmr.png", with no download, and makes it the wallpaper.
    void ReframeAndApply();
    // One of the three flag items that set their box and write their key without running the
    // box's handler.
    void FlagItemChosen(CheckBoxId box);

    ShellServices& services_;
};

} // namespace vexmora
