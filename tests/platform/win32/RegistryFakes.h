#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/win32/Registry.h"

namespace vexmora::test {

// A registry in memory that records every write and can refuse keys or single writes, as
// Windows refuses a user without administrator rights.
class FakeRegistry : public platform::win32::Registry {
public:
    using Location = std::tuple<HKEY, std::wstring, std::wstring>; // root, key, value name

    std::map<Location, std::wstring> values;
    std::vector<std::wstring> writes; // "name=value" or "-name", in order
    // Keys that cannot be opened for writing (reads still work).
    std::function<bool(HKEY root)> denied = [](HKEY) { return false; };
    // The number of SetString calls that succeed before every later one fails; -1: all succeed.
    int writesBeforeFailure = -1;

    std::unique_ptr<platform::win32::RegistryKey>
    OpenForWriting(HKEY root, const std::wstring& path, bool) override {
        if (denied(root)) {
            return nullptr;
        }
        return std::make_unique<Key>(*this, root, path);
    }

    std::optional<std::wstring> ReadString(HKEY root, const std::wstring& path,
                                           const std::wstring& name) override {
        const auto found = values.find({root, path, name});
        if (found == values.end()) {
            return std::nullopt;
        }
        return found->second;
    }

private:
    class Key : public platform::win32::RegistryKey {
    public:
        Key(FakeRegistry& registry, HKEY root, std::wstring path)
            : registry_(registry), root_(root), path_(std::move(path)) {}

        bool SetString(const std::wstring& name, const std::wstring& value) override {
            if (registry_.writesBeforeFailure == 0) {
                return false;
            }
            if (registry_.writesBeforeFailure > 0) {
                --registry_.writesBeforeFailure;
            }
            registry_.values[{root_, path_, name}] = value;
            registry_.writes.push_back(name + L"=" + value);
            return true;
        }

        bool DeleteValue(const std::wstring& name) override {
            registry_.writes.push_back(L"-" + name);
            return registry_.values.erase({root_, path_, name}) > 0;
        }

    private:
        FakeRegistry& registry_;
        HKEY root_;
        std::wstring path_;
    };
};

} // namespace vexmora::test
