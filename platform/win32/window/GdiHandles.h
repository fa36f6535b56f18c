#pragma once

#include <windows.h>

#include <utility>

// Owners of the GDI objects, menus and device contexts the window keeps or makes for a moment.
namespace vexmora::platform::win32 {

template <typename Handle, auto Release> class UniqueGdi {
public:
    UniqueGdi() = default;
    explicit UniqueGdi(Handle handle) : handle_(handle) {}
    ~UniqueGdi() { Reset(); }
    UniqueGdi(UniqueGdi&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueGdi& operator=(UniqueGdi&& other) noexcept {
        if (this != &other) {
            Reset(std::exchange(other.handle_, nullptr));
        }
        return *this;
    }
    UniqueGdi(const UniqueGdi&) = delete;
    UniqueGdi& operator=(const UniqueGdi&) = delete;

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void Reset(Handle handle = nullptr) {
        if (handle_) {
            Release(handle_);
        }
        handle_ = handle;
    }

private:
    Handle handle_ = nullptr;
};

inline void DeleteGdiObject(HGDIOBJ object) {
    ::DeleteObject(object);
}
inline void DestroyMenuTree(HMENU menu) {
    ::DestroyMenu(menu); // with its submenus
}
inline void DeleteMemoryDc(HDC dc) {
    ::DeleteDC(dc);
}

using UniqueFont = UniqueGdi<HFONT, DeleteGdiObject>;
using UniqueBitmap = UniqueGdi<HBITMAP, DeleteGdiObject>;
using UniqueMenu = UniqueGdi<HMENU, DestroyMenuTree>;
using UniqueMemoryDc = UniqueGdi<HDC, DeleteMemoryDc>;

// Selects an object into a device context and puts the previous one back.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(::SelectObject(dc, object)) {}
    ~SelectedObject() { ::SelectObject(dc_, previous_); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC dc_;
    HGDIOBJ previous_;
};

} // namespace vexmora::platform::win32
