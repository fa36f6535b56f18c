#pragma once

// Owners of the GDI+ and OLE objects an image conversion passes through. Each conversion
// starts GDI+ itself and shuts it down before it returns, so conversions share no state and
// may run on any thread. Declare them in the order session, memory block, stream, bitmap:
// they are then released in reverse, and no bitmap outlives the memory it was read from.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>

#include <cstddef>
#include <cstdint>

namespace vexmora::platform::win32 {

// GdiplusStartup with version 1, no debug callback, GDI+'s own background thread and external
// codecs allowed.
class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

    bool Started() const { return started_; }

private:
    ULONG_PTR token_ = 0;
    bool started_ = false;
};

// A movable global memory block holding a copy of some bytes.
class GlobalBlock {
public:
    GlobalBlock(const std::uint8_t* data, std::size_t size);
    ~GlobalBlock();
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;

    HGLOBAL Handle() const { return handle_; }

private:
    HGLOBAL handle_ = nullptr;
};

class ComStream {
public:
    ComStream() = default;
    ~ComStream() {
        if (stream_) {
            stream_->Release();
        }
    }
    ComStream(const ComStream&) = delete;
    ComStream& operator=(const ComStream&) = delete;

    IStream* Get() const { return stream_; }
    IStream** Out() { return &stream_; }

private:
    IStream* stream_ = nullptr;
};

class GdiplusBitmap {
public:
    GdiplusBitmap() = default;
    ~GdiplusBitmap() {
        if (bitmap_) {
            Gdiplus::DllExports::GdipDisposeImage(bitmap_);
        }
    }
    GdiplusBitmap(const GdiplusBitmap&) = delete;
    GdiplusBitmap& operator=(const GdiplusBitmap&) = delete;

    Gdiplus::GpBitmap* Get() const { return bitmap_; }
    Gdiplus::GpBitmap** Out() { return &bitmap_; }

private:
    Gdiplus::GpBitmap* bitmap_ = nullptr;
};

} // namespace vexmora::platform::win32
