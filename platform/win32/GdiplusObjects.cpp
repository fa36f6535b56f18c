/*
 * Implements the two owners that acquire in their constructors: the session starts GDI+ and
 * records whether it did, and the block copies bytes into movable global memory. Each destructor
 * frees only what was acquired, so a failed start or allocation leaves nothing to release.
 */
#include "platform/win32/GdiplusObjects.h"

#include <cstring>

namespace vexmora::platform::win32 {

GdiplusSession::GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    input.GdiplusVersion = 1;
    input.DebugEventCallback = nullptr;
    input.SuppressBackgroundThread = FALSE;
    input.SuppressExternalCodecs = FALSE;
    started_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession() {
    if (started_) {
        Gdiplus::GdiplusShutdown(token_);
    }
}

GlobalBlock::GlobalBlock(const std::uint8_t* data, std::size_t size) {
    handle_ = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!handle_) {
        return;
    }
    // A movable block must be locked to get an address; if that fails the block is freed at once,
    // so Handle reports null and the destructor does nothing.
    void* memory = GlobalLock(handle_);
    if (!memory) {
        GlobalFree(handle_);
        handle_ = nullptr;
        return;
    }
    std::memcpy(memory, data, size);
    GlobalUnlock(handle_);
}

GlobalBlock::~GlobalBlock() {
    if (handle_) {
        GlobalFree(handle_);
    }
}

} // namespace vexmora::platform::win32
