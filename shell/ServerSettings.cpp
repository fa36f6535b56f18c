/*
 * Applies the settings file's server section over the built-in endpoints. Each key's value is
 * split at spaces and filtered by a validator. A list key takes every valid entry, and an address
 * key takes the first. A key that is absent, or has no valid entry left, keeps the built-in value.
 */
#include "shell/ServerSettings.h"

#include <optional>
#include <vector>

#include "platform/FileSystem.h"
#include "shell/ProfileText.h"

namespace vexmora {
namespace {

// The valid entries of the key's value; nothing when the key is absent or holds none.
std::optional<std::vector<Text>> ValidEntries(std::string_view content, std::string_view key,
                                              bool (*isValid)(std::string_view)) {
    // A missing key is told apart from a present one, so only a present key can replace anything.
    std::optional<Text> value = ReadProfileString(content, ServerSection(), key);
    if (!value) {
        return std::nullopt;
    }
    std::vector<Text> valid;
    for (Text& entry : SplitAtSpaces(*value)) {
        if (isValid(entry)) {
            valid.push_back(std::move(entry));
        }
    }
    // For example, "himawari=x y" where neither entry is a valid base returns nothing, so the
    // built-in list stays.
    if (valid.empty()) {
        return std::nullopt;
    }
    return valid;
}

void ReplaceList(std::string_view content, std::string_view key, std::vector<Text>& list) {
    if (auto entries = ValidEntries(content, key, &IsServerBase)) {
        list = std::move(*entries);
    }
}

// One address: the first valid entry.
void ReplaceAddress(std::string_view content, std::string_view key, Text& address) {
    if (auto entries = ValidEntries(content, key, &IsPageAddress)) {
        // For "fy4a-site=A B" with both entries valid, the address becomes A and B is dropped.
        address = std::move(entries->front());
    }
}

} // namespace

const Text& ServerSection() {
    // Built once, on first use, and shared by every later call.
    static const Text section = "服务器";
    return section;
}

Endpoints EndpointsWithServerSection(std::string_view content, const Endpoints& builtIn) {
    // A copy: the keys the file leaves out keep their built-in values.
    Endpoints endpoints = builtIn;
    ReplaceList(content, "fy4b-image", endpoints.fy4bImageServers);
    ReplaceList(content, "fy4a-image", endpoints.fy4aImageServers);
    ReplaceList(content, "fy4a-query", endpoints.fy4aQueryServers);
    ReplaceList(content, "fy4a-tile", endpoints.fy4aTileServers);
    ReplaceList(content, "himawari", endpoints.himawariServers);
    ReplaceAddress(content, "fy4a-site", endpoints.fy4aSite);
    ReplaceAddress(content, "himawari-site", endpoints.himawariSite);
    ReplaceAddress(content, "update-page", endpoints.updatePage);
    return endpoints;
}

Endpoints LoadEndpoints(const Text& settingsFile) {
    std::optional<Bytes> content = platform::ReadWholeFile(settingsFile);
    if (!content) {
        return CompiledEndpoints();
    }
    // The view borrows the read bytes, which stay alive until this call returns.
    return EndpointsWithServerSection(
        std::string_view(reinterpret_cast<const char*>(content->data()), content->size()),
        CompiledEndpoints());
}

} // namespace vexmora
