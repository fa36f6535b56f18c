#pragma once

#include <functional>

#include "acquire/WallpaperActions.h"
#include "net/Text.h"
#include "platform/MessageBox.h"
#include "platform/UrlOpener.h"

// What the handlers of the panel, the tray menu, exit and the update check act on besides the
// window model: everything outside the program's own state, so tests can watch each of them.
namespace vexmora {

class WindowHost;
class WindowModel;

// Runs `work` to its end off the user-interface thread while that thread keeps the window
// painting; returns when `work` has returned. Left empty, `work` runs on the calling thread.
using WaitWithoutFreezing = std::function<void(const std::function<void()>& work)>;

struct ShellServices {
    WindowModel& model;
    WindowHost& host;
    platform::MessageBoxes& messages;
    platform::UrlOpener& browser;
    WallpaperActions& wallpaper;
    // The folder the data folder and settings file are in (ProgramHome: the executable's folder,
    // or the user's data folder for an installed copy).
    Text runDirectory;
    // Switches the start with the user's session on or off (platform::SetAutostart).
    std::function<void(bool on)> setAutostart;
    // Asks for a refresh soon (RefreshRunner::RefreshNow).
    std::function<void()> refreshNow;
    // The pages opened from the picture and the update page, full addresses.
    Text fengYunPage;  // fy4aSite + "/nsmc/cn/image/animation.html"
    Text himawariPage; // himawariSite + "/"
    Text updatePage;
    // Today's day of the month, 1..31 (local time); tests set another day.
    std::function<int()> dayOfMonth;
    WaitWithoutFreezing waitWithoutFreezing;
};

} // namespace vexmora
