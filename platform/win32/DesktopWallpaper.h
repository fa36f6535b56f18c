#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/DesktopBackground.h"
#include "platform/win32/Registry.h"

// The Windows desktop background: SystemParametersInfoW(SPI_SETDESKWALLPAPER) and the values
// "Wallpaper", "WallpaperStyle" and "TileWallpaper" of HKEY_CURRENT_USER "Control Panel\Desktop".
namespace vexmora::platform::win32 {

inline constexpr const wchar_t kDesktopKeyPath[] = L"Control Panel\\Desktop";

// SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0, path, flags); true on success.
using SetWallpaperCall = std::function<bool(const std::wstring& path, UINT flags)>;

struct DesktopWallpaperSetup {
    // Where the pictures handed to the desktop are written, with a trailing '\'.
    std::wstring pictureFolder;
    Registry* registry = nullptr;
    SetWallpaperCall setWallpaper;
    // Receives the one line that says why a change failed; nothing when empty.
    std::function<void(const std::string&)> report;
};

// SetPicture writes the picture into the folder as "vexmora-wallpaper" with the extension of
// its format, replacing the one before, and makes it the background stored in the user's
// profile (SPIF_UPDATEINIFILE). SetStyle opens the desktop key (without creating it), writes
// "Wallpaper" (the picture last set, else the stored one), then "WallpaperStyle" and
// "TileWallpaper" (both the style's number, "0", "1" or "2"), stopping at the first failure,
// closes the key and sets the wallpaper again, so that the picture shown takes the style.
std::unique_ptr<DesktopBackground> MakeDesktopWallpaper(DesktopWallpaperSetup setup);

// The default folder for the pictures: the user's local application data, "Vexmora\wallpaper\".
std::wstring DefaultWallpaperFolder();

} // namespace vexmora::platform::win32
