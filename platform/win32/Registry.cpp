/*
 * Puts the registry interface on the Win32 calls. OpenForWriting hands back a SystemKey that owns
 * the opened HKEY and closes it when destroyed. ReadString asks for a value's size first and then
 * reads it. SystemRegistry gives every caller the same function-local instance.
 */
#include "platform/win32/Registry.h"

#include <vector>

namespace vexmora::platform::win32 {
namespace {

class SystemKey : public RegistryKey {
public:
    explicit SystemKey(HKEY key) : key_(key) {}
    ~SystemKey() override { RegCloseKey(key_); }
    // Copying is deleted so that the one HKEY is closed exactly once.
    SystemKey(const SystemKey&) = delete;
    SystemKey& operator=(const SystemKey&) = delete;

    bool SetString(const std::wstring& name, const std::wstring& value) override {
        // The size counts the terminating NUL: "abc" gives (3 + 1) * 2 = 8 bytes.
        const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(key_, name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    }

    bool DeleteValue(const std::wstring& name) override {
        return RegDeleteValueW(key_, name.c_str()) == ERROR_SUCCESS;
    }

private:
    HKEY key_;
};

class SystemRegistryImpl : public Registry {
public:
    std::unique_ptr<RegistryKey> OpenForWriting(HKEY root, const std::wstring& path,
                                                bool create) override {
        HKEY key = nullptr;
        // An existing key is opened first; RegCreateKeyExW runs only when that fails and `create`
        // is set.
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
            return std::make_unique<SystemKey>(key);
        }
        if (create && RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            return std::make_unique<SystemKey>(key);
        }
        return nullptr;
    }

    std::optional<std::wstring> ReadString(HKEY root, const std::wstring& path,
                                           const std::wstring& name) override {
        // The flags skip the expansion of REG_EXPAND_SZ: the value as stored.
        const DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
        // With no buffer, this call only learns the size in bytes, NUL included.
        DWORD bytes = 0;
        if (RegGetValueW(root, path.c_str(), name.c_str(), flags, nullptr, nullptr, &bytes) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        // One zero-filled wchar_t more than reported. A value that grew between the two calls
        // makes the second call fail, which gives nothing.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        if (RegGetValueW(root, path.c_str(), name.c_str(), flags, nullptr, buffer.data(), &bytes) !=
            ERROR_SUCCESS) {
            return std::nullopt;
        }
        // Built from the NUL-terminated buffer, so the text stops at the first NUL.
        return std::wstring(buffer.data());
    }
};

} // namespace

Registry& SystemRegistry() {
    static SystemRegistryImpl registry;
    return registry;
}

} // namespace vexmora::platform::win32
