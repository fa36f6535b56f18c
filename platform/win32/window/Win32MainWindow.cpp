#include "platform/win32/window/Win32MainWindow.h"

#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <stdexcept>
#include <string>

#include "platform/win32/WideText.h"
#include "platform/win32/window/GdiHandles.h"
#include "platform/win32/window/PictureBitmap.h"
#include "platform/win32/window/ResourceIds.h"
#include "platform/win32/window/Win32WindowIds.h"
#include "shell/WindowLayout.h"

namespace vexmora::platform {
namespace {

using namespace win32;

constexpr wchar_t kWindowClass[] = L"VexmoraMainWindow";
// A fixed frame with a title bar, a system menu and a minimise box: the layout is fixed.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// The height a drop-down list's list part may take below its box.
constexpr int kDroppedListHeight = 200;

// Every change the model can report, as one number: a posted message carries it, and one flag
// per number keeps a burst of changes from another thread down to one message.
constexpr std::size_t kCheckBoxKeys = 0;
constexpr std::size_t kListKeys = kCheckBoxKeys + kCheckBoxCount;
constexpr std::size_t kMenuMarkKeys = kListKeys + kListCount;
constexpr std::size_t kMenuEnabledKeys = kMenuMarkKeys + kMenuItemCount;
constexpr std::size_t kControlEnabledKeys = kMenuEnabledKeys + kMenuItemCount;
constexpr std::size_t kPictureKey = kControlEnabledKeys + kControlCount;
constexpr std::size_t kLogKey = kPictureKey + 1;
constexpr std::size_t kTimerKey = kLogKey + 1;
constexpr std::size_t kChangeKeyCount = kTimerKey + 1;

std::size_t KeyOf(const WindowChange& change) {
    using Kind = WindowChange::Kind;
    switch (change.kind) {
    case Kind::CheckBox:
        return kCheckBoxKeys + change.index;
    case Kind::List:
        return kListKeys + change.index;
    case Kind::MenuMark:
        return kMenuMarkKeys + change.index;
    case Kind::MenuEnabled:
        return kMenuEnabledKeys + change.index;
    case Kind::ControlEnabled:
        return kControlEnabledKeys + change.index;
    case Kind::Picture:
        return kPictureKey;
    case Kind::Log:
        return kLogKey;
    case Kind::Timer:
        break;
    }
    return kTimerKey;
}

WindowChange ChangeOf(std::size_t key) {
    using Kind = WindowChange::Kind;
    if (key < kListKeys) {
        return {Kind::CheckBox, key - kCheckBoxKeys};
    }
    if (key < kMenuMarkKeys) {
        return {Kind::List, key - kListKeys};
    }
    if (key < kMenuEnabledKeys) {
        return {Kind::MenuMark, key - kMenuMarkKeys};
    }
    if (key < kControlEnabledKeys) {
        return {Kind::MenuEnabled, key - kMenuEnabledKeys};
    }
    if (key < kPictureKey) {
        return {Kind::ControlEnabled, key - kControlEnabledKeys};
    }
    if (key == kPictureKey) {
        return {Kind::Picture};
    }
    if (key == kLogKey) {
        return {Kind::Log};
    }
    return {Kind::Timer};
}

// The edit control breaks lines at CR LF only; a lone CR or LF would show as a box.
std::wstring WithCrLf(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r') {
            out += L"\r\n";
            if (i + 1 < text.size() && text[i + 1] == L'\n') {
                ++i;
            }
        } else if (c == L'\n') {
            out += L"\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

HICON LoadProgramIcon(int size) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    // LR_SHARED: the system keeps the icon, nobody destroys it.
    auto icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(VEXMORA_ICON_RESOURCE),
                                              IMAGE_ICON, size, size, LR_SHARED));
    if (!icon) {
        icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512)); // IDI_APPLICATION
    }
    return icon;
}

// The frame's outer size: the layout's 478 x 420, or more when the system's frame is thicker
// than the classic one, so the client area always holds every control with its 8-pixel margin.
SIZE OuterSize() {
    const PixelRect& outer = MainWindowFrame().outer;
    RECT content{0, 0, 0, 0};
    for (const ControlLayout& layout : WindowControls()) {
        if (!layout.inSettingsGroup) {
            content.right =
                std::max<LONG>(content.right, layout.position.left + layout.position.width + 8);
            content.bottom =
                std::max<LONG>(content.bottom, layout.position.top + layout.position.height + 8);
        }
    }
    AdjustWindowRectEx(&content, kWindowStyle, FALSE, 0);
    return {std::max<LONG>(outer.width, content.right - content.left),
            std::max<LONG>(outer.height, content.bottom - content.top)};
}

// A drop-down list's closed box is as high as its font makes it; its selection field is set so
// that the box is as high as the layout says.
void FitListHeight(HWND list, int height) {
    auto field = static_cast<int>(SendMessageW(list, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0));
    if (field == CB_ERR) {
        return;
    }
    // Setting the field's height lays the box out, so its closed size can be measured (Wine
    // reports the size it was created with until then).
    SendMessageW(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
    RECT box{};
    GetWindowRect(list, &box);
    int difference = height - static_cast<int>(box.bottom - box.top);
    if (difference != 0 && field + difference > 0) {
        SendMessageW(list, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field + difference);
    }
}

} // namespace

struct Win32MainWindow::State {
    explicit State(WindowModel& windowModel) : model(windowModel), events(&noEvents) {}

    WindowModel& model;
    WindowEvents noEvents;
    WindowEvents* events;

    // Read by the threads that post changes; null once the window is gone.
    std::atomic<HWND> window = nullptr;
    DWORD uiThread = GetCurrentThreadId();
    std::array<HWND, kControlCount> controls{};
    UniqueFont font;
    UniqueMenu trayMenu;
    UniqueBitmap picture;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;

    bool trayShown = false;
    std::wstring trayTip;
    UINT taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");

    std::uint64_t logPosition = 0;
    std::size_t paneLines = 0; // line ends in the log pane
    std::uint64_t timerGeneration = 0;
    std::array<std::atomic<bool>, kChangeKeyCount> posted{};

    std::function<void()> onDestroyed;
    bool destroyedReported = false;
    // The owner destroys the window: no report, no end of the message loop.
    bool quietDestroy = false;

    WindowModel::Subscription subscription;

    HWND Control(ControlId id) const { return controls[IndexOf(id)]; }

    void CreateControls(HWND parent);
    void CreateTrayMenu();

    void OnModelChange(const WindowChange& change);
    void Apply(const WindowChange& change);
    void ApplyAll();
    void ApplyEnabled(ControlId id);
    void ApplyLog();
    void ApplyTimer();
    void ApplyPicture();

    bool AddTray(DWORD action);
    void RemoveTray();

    void OnCommand(WPARAM wParam, LPARAM lParam);
    void OnTray(LPARAM lParam);
    void DrawPicture(const DRAWITEMSTRUCT& item);
    void OnDestroy();

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace {

void RegisterWindowClass(HICON bigIcon, HICON smallIcon, WNDPROC proc) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = CS_DBLCLKS;
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hIcon = bigIcon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kWindowClass;
    // A second window of the process finds the class registered already.
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::runtime_error("RegisterClassExW failed");
    }
}

} // namespace

Win32MainWindow::Win32MainWindow(WindowModel& model) : state_(std::make_unique<State>(model)) {
    State& state = *state_;
    state.bigIcon = LoadProgramIcon(GetSystemMetrics(SM_CXICON));
    state.smallIcon = LoadProgramIcon(GetSystemMetrics(SM_CXSMICON));
    RegisterWindowClass(state.bigIcon, state.smallIcon, &State::WindowProc);

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
        state.font.Reset(CreateFontIndirectW(&metrics.lfMessageFont));
    }

    const WindowFrame& frame = MainWindowFrame();
    SIZE outer = OuterSize();
    HWND window = CreateWindowExW(0, kWindowClass, win32::GbkToWide(frame.title).c_str(),
                                  kWindowStyle, frame.outer.left, frame.outer.top, outer.cx,
                                  outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), &state);
    if (!window) {
        throw std::runtime_error("CreateWindowExW failed: no desktop to show the window on");
    }
    try {
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(state.bigIcon));
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(state.smallIcon));
        state.CreateControls(window);
        state.CreateTrayMenu();
        // Subscribed before the first full mirror, so a change another thread makes meanwhile
        // is not lost.
        state.subscription =
            model.Subscribe([&state](const WindowChange& change) { state.OnModelChange(change); });
        state.ApplyAll();
    } catch (...) {
        // No destructor runs: the window must not outlive the state it points to.
        state.subscription = {};
        state.quietDestroy = true;
        ::DestroyWindow(window);
        throw;
    }
}

Win32MainWindow::~Win32MainWindow() {
    // First, so no change can arrive while the window goes away.
    state_->subscription = {};
    if (HWND window = state_->window.load()) {
        state_->quietDestroy = true;
        ::DestroyWindow(window);
    }
}

void Win32MainWindow::SetEvents(WindowEvents& events) {
    state_->events = &events;
}

void Win32MainWindow::OnDestroyed(std::function<void()> onDestroyed) {
    state_->onDestroyed = std::move(onDestroyed);
}

int Win32MainWindow::RunMessageLoop() {
    MSG message;
    BOOL got;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) != 0) {
        if (got == -1) {
            return 1;
        }
        // Tab and the arrow keys move between the controls as in a dialog.
        HWND window = state_->window.load();
        if (window && IsDialogMessageW(window, &message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

void* Win32MainWindow::Handle() const {
    return state_->window.load();
}

void* Win32MainWindow::TrayMenuHandle() const {
    return state_->trayMenu.Get();
}

bool Win32MainWindow::AddTrayIcon(const Text& tip) {
    state_->trayTip = win32::GbkToWide(tip);
    if (state_->trayShown && state_->AddTray(NIM_MODIFY)) {
        return true;
    }
    state_->trayShown = state_->AddTray(NIM_ADD);
    return state_->trayShown;
}

void Win32MainWindow::RemoveTrayIcon() {
    state_->RemoveTray();
}

bool Win32MainWindow::HasTrayIcon() const {
    return state_->trayShown;
}

void Win32MainWindow::SetWindowVisible(bool visible) {
    if (HWND window = state_->window.load()) {
        ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    }
}

bool Win32MainWindow::IsWindowVisible() const {
    HWND window = state_->window.load();
    return window && ::IsWindowVisible(window);
}

void Win32MainWindow::BringForward(bool visible) {
    HWND window = state_->window.load();
    if (!window) {
        return;
    }
    // Topmost for a moment puts the window in front of every other without leaving it there.
    constexpr UINT keep = SWP_NOMOVE | SWP_NOSIZE;
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, keep);
    ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    if (visible && IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, keep);
}

void Win32MainWindow::PopUpTrayMenu() {
    HWND window = state_->window.load();
    if (!window) {
        return;
    }
    POINT at{};
    GetCursorPos(&at);
    // Without the foreground the menu would not close when the user clicks elsewhere, and the
    // posted message makes the next click after it work (the shell's documented pairing).
    SetForegroundWindow(window);
    TrackPopupMenu(state_->trayMenu.Get(), TPM_RIGHTBUTTON, at.x, at.y, 0, window, nullptr);
    PostMessageW(window, WM_NULL, 0, 0);
}

void Win32MainWindow::DestroyWindow() {
    if (HWND window = state_->window.load()) {
        ::DestroyWindow(window);
    }
}

void Win32MainWindow::State::CreateControls(HWND parent) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    PixelRect group{};
    for (const ControlLayout& layout : WindowControls()) {
        // The controls of the group box are the window's children at the box's offset, so
        // their notifications reach the window.
        PixelRect at = layout.position;
        if (layout.inSettingsGroup) {
            at.left += group.left;
            at.top += group.top;
        }
        const wchar_t* windowClass = L"BUTTON";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD extended = 0;
        int height = at.height;
        switch (layout.kind) {
        case ControlKind::PictureBox:
            windowClass = L"STATIC";
            // Owner-drawn; SS_NOTIFY reports the double-click.
            style |= SS_OWNERDRAW | SS_NOTIFY;
            extended = WS_EX_STATICEDGE;
            break;
        case ControlKind::EditBox:
            windowClass = L"EDIT";
            style |= WS_VSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
            extended = WS_EX_CLIENTEDGE;
            break;
        case ControlKind::GroupBox:
            style |= BS_GROUPBOX;
            group = layout.position;
            break;
        case ControlKind::Button:
            style |= BS_PUSHBUTTON | WS_TABSTOP;
            break;
        case ControlKind::CheckBox:
            style |= BS_AUTOCHECKBOX | WS_TABSTOP;
            break;
        case ControlKind::Label:
            windowClass = L"STATIC";
            style |= SS_LEFT | SS_CENTERIMAGE;
            break;
        case ControlKind::DropDownList:
            windowClass = L"COMBOBOX";
            style |= CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
            height += kDroppedListHeight;
            break;
        }
        HWND control =
            CreateWindowExW(extended, windowClass, win32::GbkToWide(layout.text).c_str(), style,
                            at.left, at.top, at.width, height, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlNumber(layout.id))),
                            instance, nullptr);
        if (!control) {
            throw std::runtime_error("CreateWindowExW failed for a control");
        }
        if (font) {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.Get()), FALSE);
        }
        for (const Text& item : layout.items) {
            SendMessageW(control, CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(win32::GbkToWide(item).c_str()));
        }
        if (layout.kind == ControlKind::DropDownList) {
            FitListHeight(control, at.height);
        }
        if (layout.kind == ControlKind::EditBox) {
            // Lift the default limit: the model bounds the log, not the control.
            SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        }
        controls[IndexOf(layout.id)] = control;
    }
}

void Win32MainWindow::State::CreateTrayMenu() {
    auto fill = [](auto&& self, HMENU menu, const std::vector<MenuEntry>& entries) -> void {
        for (const MenuEntry& entry : entries) {
            std::wstring text = win32::GbkToWide(entry.text);
            switch (entry.kind) {
            case MenuEntry::Kind::Separator:
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuEntry::Kind::Submenu: {
                HMENU submenu = CreatePopupMenu();
                self(self, submenu, entry.children);
                // The parent menu owns the submenu from here on.
                AppendMenuW(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(submenu),
                            text.c_str());
                break;
            }
            case MenuEntry::Kind::Command:
            case MenuEntry::Kind::CheckItem:
                AppendMenuW(menu, MF_STRING, MenuCommand(*entry.item), text.c_str());
                break;
            }
        }
    };
    trayMenu.Reset(CreatePopupMenu());
    fill(fill, trayMenu.Get(), TrayMenuEntries());
}

void Win32MainWindow::State::OnModelChange(const WindowChange& change) {
    if (!window.load()) {
        return; // the window is gone; nothing left to show the change on
    }
    if (GetCurrentThreadId() == uiThread) {
        Apply(change);
        return;
    }
    // Applied on the window's thread; a change already waiting there covers this one, since
    // applying reads the model's value of that moment.
    std::size_t key = KeyOf(change);
    if (posted[key].exchange(true)) {
        return;
    }
    HWND target = window.load();
    if (!target || !PostMessageW(target, kModelChangedMessage, key, 0)) {
        posted[key] = false;
    }
}

// Each change re-reads the current value from the model, so changes applied late or out of
// order still leave the controls as the model is now.
void Win32MainWindow::State::Apply(const WindowChange& change) {
    using Kind = WindowChange::Kind;
    switch (change.kind) {
    case Kind::CheckBox: {
        auto id = static_cast<CheckBoxId>(change.index);
        SendMessageW(Control(ControlOf(id)), BM_SETCHECK,
                     model.IsChecked(id) ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
    }
    case Kind::List: {
        auto id = static_cast<ListId>(change.index);
        SendMessageW(Control(ControlOf(id)), CB_SETCURSEL,
                     static_cast<WPARAM>(model.SelectedIndex(id)), 0);
        break;
    }
    case Kind::MenuMark: {
        auto id = static_cast<MenuItemId>(change.index);
        CheckMenuItem(trayMenu.Get(), MenuCommand(id),
                      MF_BYCOMMAND | (model.IsMenuChecked(id) ? MF_CHECKED : MF_UNCHECKED));
        break;
    }
    case Kind::MenuEnabled: {
        auto id = static_cast<MenuItemId>(change.index);
        EnableMenuItem(trayMenu.Get(), MenuCommand(id),
                       MF_BYCOMMAND | (model.IsMenuEnabled(id) ? MF_ENABLED : MF_GRAYED));
        break;
    }
    case Kind::ControlEnabled: {
        auto id = static_cast<ControlId>(change.index);
        ApplyEnabled(id);
        if (id == ControlId::SettingsGroup) {
            // The controls in the box are its siblings here: they follow the box.
            for (const ControlLayout& layout : WindowControls()) {
                if (layout.inSettingsGroup) {
                    ApplyEnabled(layout.id);
                }
            }
        }
        break;
    }
    case Kind::Picture:
        ApplyPicture();
        break;
    case Kind::Log:
        ApplyLog();
        break;
    case Kind::Timer:
        ApplyTimer();
        break;
    }
}

void Win32MainWindow::State::ApplyEnabled(ControlId id) {
    bool enabled = model.IsEnabled(id);
    if (LayoutOf(id).inSettingsGroup) {
        enabled = enabled && model.IsEnabled(ControlId::SettingsGroup);
    }
    EnableWindow(Control(id), enabled);
}

void Win32MainWindow::State::ApplyAll() {
    for (std::size_t key = 0; key < kChangeKeyCount; ++key) {
        WindowChange change = ChangeOf(key);
        if (change.kind == WindowChange::Kind::Picture && model.PictureSize() == 0) {
            continue;
        }
        if (change.kind == WindowChange::Kind::Timer && model.TimerGeneration() == 0) {
            continue;
        }
        Apply(change);
    }
}

void Win32MainWindow::State::ApplyLog() {
    WindowModel::LogDelta delta = model.LogSince(logPosition);
    HWND pane = Control(ControlId::LogPane);
    std::size_t gained =
        static_cast<std::size_t>(std::count(delta.text.begin(), delta.text.end(), '\n'));
    // The model drops its oldest lines past its limit; the pane then takes the model's whole
    // text afresh, so it never holds more than the model keeps.
    if (!delta.reset &&
        paneLines + gained > WindowModel::kLogLineLimit + WindowModel::kLogLineLimit / 10) {
        delta = model.LogSince(0);
        delta.reset = true;
    }
    logPosition = delta.end;
    std::wstring text = WithCrLf(win32::GbkToWide(delta.text));
    if (delta.reset) {
        SetWindowTextW(pane, text.c_str());
        paneLines =
            static_cast<std::size_t>(std::count(delta.text.begin(), delta.text.end(), '\n'));
    } else if (!text.empty()) {
        auto end = static_cast<WPARAM>(GetWindowTextLengthW(pane));
        SendMessageW(pane, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageW(pane, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        paneLines += gained;
    } else {
        return;
    }
    auto end = static_cast<WPARAM>(GetWindowTextLengthW(pane));
    SendMessageW(pane, EM_SETSEL, end, static_cast<LPARAM>(end));
    SendMessageW(pane, EM_SCROLLCARET, 0, 0);
}

void Win32MainWindow::State::ApplyTimer() {
    std::uint64_t generation = model.TimerGeneration();
    if (generation == timerGeneration) {
        return;
    }
    timerGeneration = generation;
    int period = model.TimerPeriod();
    HWND target = window.load();
    if (period > 0) {
        SetTimer(target, kRefreshTimerId, static_cast<UINT>(period), nullptr); // restarts it
    } else {
        KillTimer(target, kRefreshTimerId);
    }
}

void Win32MainWindow::State::ApplyPicture() {
    HWND box = Control(ControlId::PictureBox);
    RECT area{};
    GetClientRect(box, &area);
    picture = MakePictureBitmap(*model.Picture(), area.right - area.left, area.bottom - area.top);
    InvalidateRect(box, nullptr, TRUE);
}

void Win32MainWindow::State::DrawPicture(const DRAWITEMSTRUCT& item) {
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    if (!picture) {
        return;
    }
    BITMAP shown{};
    GetObjectW(picture.Get(), sizeof(shown), &shown);
    UniqueMemoryDc source(CreateCompatibleDC(item.hDC));
    if (!source) {
        return;
    }
    SelectedObject selected(source.Get(), picture.Get());
    int width = item.rcItem.right - item.rcItem.left;
    int height = item.rcItem.bottom - item.rcItem.top;
    BitBlt(item.hDC, item.rcItem.left + (width - shown.bmWidth) / 2,
           item.rcItem.top + (height - shown.bmHeight) / 2, shown.bmWidth, shown.bmHeight,
           source.Get(), 0, 0, SRCCOPY);
}

bool Win32MainWindow::State::AddTray(DWORD action) {
    HWND target = window.load();
    if (!target) {
        return false;
    }
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = target;
    data.uID = kTrayIconId;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = kTrayCallbackMessage;
    data.hIcon = smallIcon;
    trayTip.copy(data.szTip, std::size(data.szTip) - 1);
    return Shell_NotifyIconW(action, &data) != FALSE;
}

void Win32MainWindow::State::RemoveTray() {
    HWND target = window.load();
    if (trayShown && target) {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof(data);
        data.hWnd = target;
        data.uID = kTrayIconId;
        Shell_NotifyIconW(NIM_DELETE, &data);
    }
    trayShown = false;
}

void Win32MainWindow::State::OnCommand(WPARAM wParam, LPARAM lParam) {
    int number = LOWORD(wParam);
    int code = HIWORD(wParam);
    if (lParam == 0) {
        // A menu item (code 0); accelerators (code 1) there are none.
        if (std::optional<MenuItemId> item = MenuItemOfCommand(number); item && code == 0) {
            events->MenuItemChosen(*item);
        }
        return;
    }
    std::optional<ControlId> id = ControlOfNumber(number);
    if (!id) {
        return;
    }
    HWND control = reinterpret_cast<HWND>(lParam);
    switch (LayoutOf(*id).kind) {
    case ControlKind::Button:
        if (code == BN_CLICKED) {
            events->ButtonClicked(*id);
        }
        break;
    case ControlKind::CheckBox:
        if (code == BN_CLICKED) {
            for (CheckBoxId box : kAllCheckBoxes) {
                if (ControlOf(box) == *id) {
                    model.SetChecked(box, SendMessageW(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
                    events->CheckBoxClicked(box);
                }
            }
        }
        break;
    case ControlKind::DropDownList:
        for (ListId list : kAllLists) {
            if (ControlOf(list) != *id) {
                continue;
            }
            auto index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
            // CBN_SELENDOK: the user chose an item in the open list, also the one already
            // selected. CBN_SELCHANGE with the list closed: the keyboard moved the selection,
            // which no CBN_SELENDOK reports; a change already reported is not reported again.
            bool chosen =
                code == CBN_SELENDOK ||
                (code == CBN_SELCHANGE && !SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) &&
                 index != model.SelectedIndex(list));
            if (chosen && index >= 0) {
                model.SelectIndex(list, index);
                events->ListSelected(list);
            }
        }
        break;
    case ControlKind::PictureBox:
        if (code == STN_DBLCLK) {
            events->PictureDoubleClicked();
        }
        break;
    default:
        break;
    }
}

void Win32MainWindow::State::OnTray(LPARAM lParam) {
    switch (LOWORD(lParam)) {
    case WM_LBUTTONUP:
        events->TrayActivated(TrayAction::Click);
        break;
    case WM_LBUTTONDBLCLK:
        events->TrayActivated(TrayAction::DoubleClick);
        break;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: // the menu key, from shells that send it
        events->TrayActivated(TrayAction::ContextMenu);
        break;
    case WM_MBUTTONUP:
        events->TrayActivated(TrayAction::MiddleClick);
        break;
    default:
        break;
    }
}

void Win32MainWindow::State::OnDestroy() {
    HWND target = window.load();
    KillTimer(target, kRefreshTimerId);
    RemoveTray();
    if (quietDestroy || destroyedReported) {
        return;
    }
    destroyedReported = true;
    if (onDestroyed) {
        onDestroyed();
    }
    PostQuitMessage(0);
}

LRESULT CALLBACK Win32MainWindow::State::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                    LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        auto* state = static_cast<State*>(create->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        state->window = window;
    }
    auto* state = reinterpret_cast<State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!state) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return state->Handle(window, message, wParam, lParam);
}

LRESULT Win32MainWindow::State::Handle(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        OnCommand(wParam, lParam);
        return 0;
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.hwndItem == Control(ControlId::PictureBox)) {
            DrawPicture(item);
            return TRUE;
        }
        break;
    }
    case WM_TIMER:
        if (wParam == kRefreshTimerId) {
            events->TimerTick();
            return 0;
        }
        break;
    case kTrayCallbackMessage:
        OnTray(lParam);
        return 0;
    case kModelChangedMessage:
        if (wParam < kChangeKeyCount) {
            // Cleared before reading the model, so a change made meanwhile posts again.
            posted[wParam] = false;
            Apply(ChangeOf(wParam));
        }
        return 0;
    case WM_CLOSE:
        if (events->CloseRequested()) {
            ::DestroyWindow(target);
        }
        return 0;
    case WM_DESTROY:
        OnDestroy();
        return 0;
    case WM_NCDESTROY:
        window = nullptr;
        SetWindowLongPtrW(target, GWLP_USERDATA, 0);
        break;
    default:
        // Explorer started again: its notification area has forgotten the icon.
        if (message == taskbarCreatedMessage && taskbarCreatedMessage != 0) {
            if (trayShown) {
                AddTray(NIM_ADD);
            }
            return 0;
        }
        break;
    }
    return DefWindowProcW(target, message, wParam, lParam);
}

} // namespace vexmora::platform
