/*
 * Marks a running copy on Windows with a named event. For a later copy, it finds the running one
 * by its executable's file name and raises that copy's first visible window. Claim keeps the event
 * handle for the object's life. RequestRaise needs no handle, only the process list and the window
 * list, through the helper functions in the win32 namespace.
 */
#include "platform/win32/EventInstanceMarker.h"

#include <tlhelp32.h>

#include "platform/win32/ModulePath.h"
#include "platform/win32/WideText.h"

namespace vexmora::platform {
namespace win32 {
namespace {

// Owns a handle and treats both null and INVALID_HANDLE_VALUE as empty. Move assignment swaps the
// two handles, so the old one is closed together with the source.
class Handle {
public:
    explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
    ~Handle() {
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle& operator=(Handle&& other) noexcept {
        std::swap(handle_, other.handle_);
        return *this;
    }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

wchar_t LowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Equal only when both strings end together: "App.EXE" matches "app.exe" but not "app.exe2".
// Letters outside ASCII must match exactly.
bool EqualIgnoringAsciiCase(const std::wstring& a, const wchar_t* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != L'\0'; ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return i == a.size() && b[i] == L'\0';
}

// Keeps this thread's own windows responding while FindProcessWindow polls.
void HandlePendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class EventInstanceMarker final : public InstanceMarker {
public:
    explicit EventInstanceMarker(std::wstring name) : name_(std::move(name)) {}

    bool Claim(std::function<void()>) override {
        // Auto-reset and unsignalled; only the event's name matters.
        Handle event(CreateEventW(nullptr, FALSE, FALSE, name_.c_str()));
        // Read at once, before any other call can replace the error code.
        const DWORD error = GetLastError();
        if (!event.Get()) {
            // Access denied means the name exists under other rights, so that copy counts as
            // running. Any other failure lets this copy run without a mark.
            return error != ERROR_ACCESS_DENIED;
        }
        if (error == ERROR_ALREADY_EXISTS) {
            // The handle to the existing event is closed when `event` goes out of scope.
            return false;
        }
        // Keeping the handle keeps the name alive until this object or the process ends.
        event_ = std::move(event);
        return true;
    }

    void RequestRaise() override {
        // This process's own id is skipped, so any process found is another copy; 0 means no other
        // copy is running.
        const DWORD process = FindProcessByName(OwnExecutableName(), GetCurrentProcessId());
        if (process == 0) {
            return;
        }
        if (HWND window = FindProcessWindow(process, 100)) {
            RaiseWindow(window);
        }
    }

private:
    std::wstring name_;
    Handle event_;
};

} // namespace

DWORD FindProcessByName(const std::wstring& executableName, DWORD skippedProcessId) {
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.Get() == INVALID_HANDLE_VALUE) {
        return 0;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.Get(), &entry); more;
         more = Process32NextW(snapshot.Get(), &entry)) {
        if (entry.th32ProcessID != skippedProcessId &&
            EqualIgnoringAsciiCase(executableName, entry.szExeFile)) {
            return entry.th32ProcessID;
        }
    }
    return 0;
}

HWND FindProcessWindow(DWORD processId, unsigned limitMs) {
    const ULONGLONG start = GetTickCount64();
    HWND window = nullptr;
    // Each step looks at one window, and the deadline bounds the whole walk, including repeated
    // passes.
    while (GetTickCount64() - start < limitMs) {
        // After the last window the walk starts again from the first.
        window = FindWindowExW(nullptr, window, nullptr, nullptr);
        if (window && IsWindow(window) && IsWindowVisible(window)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == processId) {
                return window;
            }
        }
        HandlePendingMessages();
    }
    return nullptr;
}

void RaiseWindow(HWND window) {
    // A minimised window is restored first; otherwise it would stay minimised at the top of the
    // order.
    if (IsIconic(window)) {
        OpenIcon(window);
    }
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE);
}

std::wstring OwnExecutableName() {
    const std::wstring path = ModuleFilePath();
    // When the path has no separator, npos + 1 wraps to 0 and the whole path is returned.
    return path.substr(path.find_last_of(L"\\/") + 1);
}

} // namespace win32

std::unique_ptr<InstanceMarker> MakeInstanceMarker(const Text& name) {
    return std::make_unique<win32::EventInstanceMarker>(win32::GbkToWide(name));
}

} // namespace vexmora::platform
