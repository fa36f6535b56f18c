#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

// The registry values the program writes (the Run key, the desktop's wallpaper settings),
// behind an interface so that tests can refuse what Windows refuses a user without
// administrator rights; Wine never does.
namespace vexmora::platform::win32 {

// A key opened for writing; closed when destroyed.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    // A REG_SZ value: the text and its terminating NUL.
    virtual bool SetString(const std::wstring& name, const std::wstring& value) = 0;
    virtual bool DeleteValue(const std::wstring& name) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;
    // Opens root\path with KEY_WRITE; with `create`, creates it first when it is missing.
    // Nothing when it cannot be had for writing.
    virtual std::unique_ptr<RegistryKey> OpenForWriting(HKEY root, const std::wstring& path,
                                                        bool create) = 0;
    // A REG_SZ (or REG_EXPAND_SZ) value as stored; nothing when it is missing or of another type.
    virtual std::optional<std::wstring> ReadString(HKEY root, const std::wstring& path,
                                                   const std::wstring& name) = 0;
};

// The registry of the running system.
Registry& SystemRegistry();

} // namespace vexmora::platform::win32
