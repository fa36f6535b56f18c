// The window as the system sees it: frame, controls, texts, numbers and positions read back
// with the window functions, and the tray menu's structure, marks and enabled states.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/WideText.h"
#include "platform/win32/window/Win32WindowIds.h"
#include "shell/MenuMarks.h"
#include "shell/WindowLayout.h"
#include "tests/platform/win32/window/WindowTesting.h"

namespace vexmora::platform::test {
namespace {

using win32::GbkToWide;

// The zeroed buffer gives an empty name if the call fails; longer class names are cut to 63
// characters.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The control's rectangle in the window's client coordinates.
RECT ClientRectOf(HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    // GetWindowRect yields screen coordinates; mapping from the desktop into the parent treats the
    // RECT as two POINTs, so both corners are converted.
    MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST(Win32MainWindowLayout, FrameIsPlacedAndTitled) {
    WindowFixture fixture;
    EXPECT_EQ(WindowText(fixture.Window()), L"Vexmora 2.0");
    RECT outer{};
    GetWindowRect(fixture.Window(), &outer);
    EXPECT_EQ(outer.left, 50);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, 478);
    EXPECT_EQ(outer.bottom - outer.top, 420);
    // Every control and its margin fit in the client area.
    RECT client{};
    GetClientRect(fixture.Window(), &client);
    EXPECT_GE(client.right, 8 + 456 + 8);
    EXPECT_GE(client.bottom, 240 + 144 + 8);
    // No menu bar: Menu() is the tray menu, checked in the tests below.
    EXPECT_EQ(GetMenu(fixture.Window()), nullptr);
}

TEST(Win32MainWindowLayout, RunsInTheTestsOwnVirtualDesktop) {
    // The wrapper's screen is 1280 x 1024; Wine's virtual desktop for the tests is 1024 x 768.
    // Without it, destroying a window waits for a window manager that never answers.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
}

TEST(Win32MainWindowLayout, EveryControlHasItsKindNumberTextAndPlace) {
    WindowFixture fixture;
    // Controls inside the group are laid out relative to the group's top-left corner.
    const PixelRect group = LayoutOf(ControlId::SettingsGroup).position;
    for (const ControlLayout& layout : WindowControls()) {
        // Labels each failure with the control's number, since one loop covers every control.
        SCOPED_TRACE(static_cast<int>(layout.id));
        HWND control = fixture.Control(layout.id);
        ASSERT_NE(control, nullptr);
        // Control numbers are 1000 plus the layout index, so index 3 gives 1003.
        EXPECT_EQ(GetDlgCtrlID(control), 1000 + static_cast<int>(IndexOf(layout.id)));
        EXPECT_EQ(GetParent(control), fixture.Window());
        EXPECT_TRUE(IsWindowVisible(control));

        LONG style = GetWindowLongW(control, GWL_STYLE);
        switch (layout.kind) {
        case ControlKind::PictureBox:
            EXPECT_EQ(ClassOf(control), L"Static");
            EXPECT_EQ(style & SS_TYPEMASK, SS_OWNERDRAW);
            // SS_NOTIFY lets the static send notifications such as a double click.
            EXPECT_TRUE(style & SS_NOTIFY);
            break;
        case ControlKind::EditBox:
            EXPECT_EQ(ClassOf(control), L"Edit");
            EXPECT_TRUE(style & ES_MULTILINE);
            EXPECT_TRUE(style & ES_READONLY);
            EXPECT_TRUE(style & WS_VSCROLL);
            break;
        case ControlKind::GroupBox:
            EXPECT_EQ(ClassOf(control), L"Button");
            EXPECT_EQ(style & BS_TYPEMASK, BS_GROUPBOX);
            break;
        case ControlKind::Button:
            EXPECT_EQ(ClassOf(control), L"Button");
            EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
            break;
        case ControlKind::CheckBox:
            EXPECT_EQ(ClassOf(control), L"Button");
            EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
            break;
        case ControlKind::Label:
            EXPECT_EQ(ClassOf(control), L"Static");
            break;
        case ControlKind::DropDownList:
            EXPECT_EQ(ClassOf(control), L"ComboBox");
            // The low two style bits hold the combo type (1 simple, 2 drop-down, 3 drop-down
            // list), and no named mask is used.
            EXPECT_EQ(style & 3, CBS_DROPDOWNLIST);
            break;
        }

        // A drop-down list's window text follows its selection, so lists are checked through their
        // items instead.
        if (layout.kind != ControlKind::DropDownList) {
            EXPECT_EQ(WindowText(control), GbkToWide(layout.text));
        }
        // For lists the count must equal the layout's items; for other kinds the expected side
        // repeats the same query, so the check holds whatever they answer. The ASSERT keeps the
        // item loop from reading past a short list.
        ASSERT_EQ(SendMessageW(control, CB_GETCOUNT, 0, 0),
                  layout.kind == ControlKind::DropDownList
                      ? static_cast<LRESULT>(layout.items.size())
                      : SendMessageW(control, CB_GETCOUNT, 0, 0));
        for (std::size_t i = 0; i < layout.items.size(); ++i) {
            wchar_t item[64] = {};
            SendMessageW(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            EXPECT_EQ(std::wstring(item), GbkToWide(layout.items[i])) << i;
        }

        PixelRect expected = layout.position;
        // Example: a group at 8,240 and a control at 10,20 inside it put the control at 18,260.
        if (layout.inSettingsGroup) {
            expected.left += group.left;
            expected.top += group.top;
        }
        RECT at = ClientRectOf(control);
        EXPECT_EQ(at.left, expected.left);
        EXPECT_EQ(at.top, expected.top);
        // Sizes are compared, not right and bottom, because the layout stores width and height.
        EXPECT_EQ(at.right - at.left, expected.width);
        EXPECT_EQ(at.bottom - at.top, expected.height);
    }
}

TEST(Win32MainWindowLayout, ChineseTextsReachTheControlsAsUnicode) {
    // Wide literals: a text that went through the ANSI code page would differ here.
    WindowFixture fixture;
    EXPECT_EQ(WindowText(fixture.Control(ControlId::WallpaperBox)), L"设置为桌面壁纸");
    EXPECT_EQ(WindowText(fixture.Control(ControlId::SettingsGroup)), L"设置");
    wchar_t item[64] = {};
    SendMessageW(fixture.Control(ControlId::SourceList), CB_GETLBTEXT, 1,
                 reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, L"向日葵8号（日本）");
}

TEST(Win32MainWindowLayout, NewWindowShowsTheInitialModel) {
    WindowFixture fixture;
    // The initial model has every box unchecked, every list at item 0 and an empty log.
    for (CheckBoxId box : kAllCheckBoxes) {
        EXPECT_EQ(SendMessageW(fixture.Control(ControlOf(box)), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    }
    for (ListId list : kAllLists) {
        EXPECT_EQ(SendMessageW(fixture.Control(ControlOf(list)), CB_GETCURSEL, 0, 0), 0);
    }
    EXPECT_EQ(WindowText(fixture.Control(ControlId::LogPane)), L"");
}

// The menu as a tree of lines, with the same shape as the layout's entries.
void ExpectMenuMatches(HMENU menu, const std::vector<MenuEntry>& entries) {
    // The count includes separators; an ASSERT here leaves only this level of the tree, and the
    // caller goes on.
    ASSERT_EQ(GetMenuItemCount(menu), static_cast<int>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const MenuEntry& entry = entries[i];
        SCOPED_TRACE(i);
        wchar_t text[64] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof(info);
        // Type, id, submenu and text are requested; cch counts wide characters of the text buffer.
        info.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        // TRUE addresses items by position, matching the order of the entries.
        ASSERT_TRUE(GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info));
        switch (entry.kind) {
        case MenuEntry::Kind::Separator:
            EXPECT_TRUE(info.fType & MFT_SEPARATOR);
            break;
        case MenuEntry::Kind::Submenu:
            EXPECT_EQ(std::wstring(text), GbkToWide(entry.text));
            ASSERT_NE(info.hSubMenu, nullptr);
            // Recursion compares the whole tree level by level with each submenu's own entries.
            ExpectMenuMatches(info.hSubMenu, entry.children);
            break;
        case MenuEntry::Kind::Command:
        case MenuEntry::Kind::CheckItem:
            EXPECT_EQ(std::wstring(text), GbkToWide(entry.text));
            // Menu command ids are 2000 plus the item index; command and check items both carry an
            // item.
            EXPECT_EQ(info.wID, 2000 + IndexOf(*entry.item));
            EXPECT_EQ(info.hSubMenu, nullptr);
            break;
        }
    }
}

TEST(Win32MainWindowLayout, TrayMenuHasTheLayoutsEntries) {
    WindowFixture fixture;
    ExpectMenuMatches(fixture.Menu(), TrayMenuEntries());
    // Spot checks in the system's own terms.
    EXPECT_EQ(GetMenuItemCount(fixture.Menu()), 15);
    wchar_t text[64] = {};
    // MF_BYCOMMAND finds the item by id even inside a submenu.
    GetMenuStringW(fixture.Menu(), win32::MenuCommand(MenuItemId::Size1280), text, 64,
                   MF_BYCOMMAND);
    EXPECT_STREQ(text, L"尺寸1200x960");
}

TEST(Win32MainWindowLayout, MenuMarksAndEnabledStatesFollowTheModel) {
    WindowFixture fixture;
    auto state = [&](MenuItemId id) {
        return GetMenuState(fixture.Menu(), win32::MenuCommand(id), MF_BYCOMMAND);
    };
    // Casting every index up to kMenuItemCount covers all items: none starts checked or grayed.
    for (std::size_t i = 0; i < kMenuItemCount; ++i) {
        EXPECT_EQ(state(static_cast<MenuItemId>(i)) & (MF_CHECKED | MF_GRAYED), 0u) << i;
    }

    fixture.model.SetChecked(CheckBoxId::RunInBackground, true);
    fixture.model.SelectIndex(ListId::Size, 3);
    fixture.model.SelectIndex(ListId::Source, 1);
    // The model's checks and list choices become menu marks once MirrorMenuMarks runs. Size index
    // 3 marks Size1280, source index 1 marks SourceHimawari, and the untouched interval list at 0
    // marks IntervalNone.
    MirrorMenuMarks(fixture.model);
    fixture.model.SetMenuEnabled(MenuItemId::RefreshNow, false);

    EXPECT_TRUE(state(MenuItemId::RunInBackground) & MF_CHECKED);
    EXPECT_FALSE(state(MenuItemId::SetWallpaper) & MF_CHECKED);
    EXPECT_TRUE(state(MenuItemId::Size1280) & MF_CHECKED);
    EXPECT_FALSE(state(MenuItemId::Size640) & MF_CHECKED);
    EXPECT_TRUE(state(MenuItemId::SourceHimawari) & MF_CHECKED);
    EXPECT_TRUE(state(MenuItemId::IntervalNone) & MF_CHECKED);
    EXPECT_TRUE(state(MenuItemId::RefreshNow) & MF_GRAYED);
    EXPECT_FALSE(state(MenuItemId::Exit) & MF_GRAYED);

    // Menu changes made on this thread show at once, with no messages pumped.
    fixture.model.SetMenuEnabled(MenuItemId::RefreshNow, true);
    fixture.model.SetMenuChecked(MenuItemId::RunInBackground, false);
    EXPECT_FALSE(state(MenuItemId::RefreshNow) & MF_GRAYED);
    EXPECT_FALSE(state(MenuItemId::RunInBackground) & MF_CHECKED);
}

TEST(Win32MainWindowLayout, DisabledGroupDisablesEveryControlInIt) {
    WindowFixture fixture;
    fixture.model.SetEnabled(ControlId::SettingsGroup, false);
    for (const ControlLayout& layout : WindowControls()) {
        // A control stays enabled only if it is outside the group and is not the group itself.
        EXPECT_EQ(IsWindowEnabled(fixture.Control(layout.id)) != FALSE,
                  !layout.inSettingsGroup && layout.id != ControlId::SettingsGroup)
            << static_cast<int>(layout.id);
    }
    // The button disabled on its own stays disabled when the group comes back.
    fixture.model.SetEnabled(ControlId::RefreshButton, false);
    fixture.model.SetEnabled(ControlId::SettingsGroup, true);
    EXPECT_FALSE(IsWindowEnabled(fixture.Control(ControlId::RefreshButton)));
    EXPECT_TRUE(IsWindowEnabled(fixture.Control(ControlId::UpdateButton)));
    // The group box itself comes back enabled with its group.
    EXPECT_TRUE(IsWindowEnabled(fixture.Control(ControlId::SettingsGroup)));
}

} // namespace
} // namespace vexmora::platform::test
