#pragma once

#include <windows.h>

#include <optional>

#include "shell/WindowIds.h"

// The numbers the Win32 window gives its controls, tray menu items, timer and private messages.
// Controls count from 1000 in the order of ControlId (图片框1 1000, 编辑框1 1001, 分组框1 1002,
// 按钮1 1003 ... 组合框2 1018), tray menu items from 2000 in the order of MenuItemId
// (&显示主界面 2000 ... 退出 2022): apart from IDOK and IDCANCEL, which the dialog keys send.
namespace vexmora::platform::win32 {

inline constexpr int kFirstControlNumber = 1000;
inline constexpr int kFirstMenuCommand = 2000;

// The refresh timer 时钟1.
inline constexpr UINT_PTR kRefreshTimerId = 1;

// The tray icon's number and the message it sends its mouse actions with.
inline constexpr UINT kTrayIconId = 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 1;
// A change another thread made to the model; wParam says which.
inline constexpr UINT kModelChangedMessage = WM_APP + 2;

constexpr int ControlNumber(ControlId id) {
    return kFirstControlNumber + static_cast<int>(IndexOf(id));
}

constexpr UINT MenuCommand(MenuItemId id) {
    return static_cast<UINT>(kFirstMenuCommand + static_cast<int>(IndexOf(id)));
}

inline std::optional<ControlId> ControlOfNumber(int number) {
    if (number < kFirstControlNumber ||
        number >= kFirstControlNumber + static_cast<int>(kControlCount)) {
        return std::nullopt;
    }
    return static_cast<ControlId>(number - kFirstControlNumber);
}

inline std::optional<MenuItemId> MenuItemOfCommand(int command) {
    if (command < kFirstMenuCommand ||
        command >= kFirstMenuCommand + static_cast<int>(kMenuItemCount)) {
        return std::nullopt;
    }
    return static_cast<MenuItemId>(command - kFirstMenuCommand);
}

} // namespace vexmora::platform::win32
