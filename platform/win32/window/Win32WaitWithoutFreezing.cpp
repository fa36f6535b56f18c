/*
 * Runs the work on a worker thread while the calling thread keeps serving its window messages,
 * then throws again any exception the work raised. The worker signals a manual-reset event when it
 * ends, and the wait wakes either for that event or for new messages. A WM_QUIT met while serving
 * ends the serving and is posted again after the join.
 */
#include "platform/win32/window/Win32WaitWithoutFreezing.h"

#include <windows.h>

#include <exception>
#include <stdexcept>
#include <thread>

namespace vexmora::platform {
namespace {

class EventHandle {
public:
    // Manual-reset and initially unset, so once SetEvent runs every later wait returns at once.
    EventHandle() : handle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        if (!handle_) {
            throw std::runtime_error("CreateEventW failed");
        }
    }
    ~EventHandle() { CloseHandle(handle_); }
    EventHandle(const EventHandle&) = delete;
    EventHandle& operator=(const EventHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

} // namespace

void RunWithoutFreezing(const std::function<void()>& work) {
    EventHandle done;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        SetEvent(done.Get());
    });

    bool quit = false;
    WPARAM quitCode = 0;
    HANDLE handles[] = {done.Get()};
    while (!quit) {
        // MWMO_INPUTAVAILABLE also wakes for messages already queued before this call, which would
        // otherwise wait unserved.
        DWORD woken =
            MsgWaitForMultipleObjectsEx(1, handles, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + 1) {
            break; // the work is done (or the wait failed: join below waits for it instead)
        }
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) {
                quit = true;
                quitCode = message.wParam;
                break;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    worker.join();
    if (quit) {
        // Posted only after the join, so the caller's message loop sees the quit.
        PostQuitMessage(static_cast<int>(quitCode));
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace vexmora::platform
