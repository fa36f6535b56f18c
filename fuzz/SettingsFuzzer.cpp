// The settings file's readers on arbitrary file contents: the profile text functions, the
// options of section "设置" as start-up reads them into the window model, and the server
// section that may replace the built-in addresses.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "acquire/Endpoints.h"
#include "fuzz/FuzzCheck.h"
#include "shell/ProfileText.h"
#include "shell/ServerSettings.h"
#include "shell/Settings.h"
#include "shell/WindowModel.h"

using namespace vexmora;

namespace {

constexpr SettingKey kAllKeys[] = {
    SettingKey::SetWallpaper,    SettingKey::StartWithSystem, SettingKey::RunInBackground,
    SettingKey::SwitchOnFailure, SettingKey::Position,        SettingKey::Size,
    SettingKey::Source,          SettingKey::Quality,         SettingKey::Interval,
    SettingKey::LastCheckDay,    SettingKey::IgnoredVersion};

// One settings file for the whole run, in a folder of its own that is removed at exit.
class ScratchFile {
public:
    ScratchFile() {
        char pattern[] = "/tmp/vexmora-fuzz-settings-XXXXXX";
        if (const char* made = mkdtemp(pattern)) {
            folder_ = made;
            path_ = folder_ + "/vxmr.ini";
        }
    }
    ~ScratchFile() {
        if (!folder_.empty()) {
            unlink(path_.c_str());
            rmdir(folder_.c_str());
        }
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

// The part of `before` that `after` does not keep: what lies between their common beginning
// and their common end.
std::string_view ReplacedPart(std::string_view before, std::string_view after) {
    std::size_t head = 0;
    while (head < before.size() && head < after.size() && before[head] == after[head]) {
        ++head;
    }
    std::size_t tail = 0;
    while (tail < before.size() - head && tail < after.size() - head &&
           before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) {
        ++tail;
    }
    return before.substr(head, before.size() - head - tail);
}

void CheckEndpoints(const Endpoints& endpoints, const Endpoints& builtIn) {
    for (const auto* list :
         {&endpoints.fy4bImageServers, &endpoints.fy4aImageServers, &endpoints.fy4aQueryServers,
          &endpoints.fy4aTileServers, &endpoints.himawariServers}) {
        for (const Text& base : *list) {
            FUZZ_CHECK(IsServerBase(base) || base.empty());
        }
    }
    for (const auto& [page, builtInPage] :
         {std::pair(&endpoints.fy4aSite, &builtIn.fy4aSite),
          std::pair(&endpoints.himawariSite, &builtIn.himawariSite),
          std::pair(&endpoints.updatePage, &builtIn.updatePage)}) {
        FUZZ_CHECK(*page == *builtInPage || IsPageAddress(*page));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile scratch;
    const std::string_view content(reinterpret_cast<const char*>(data), size);

    for (const SettingKey key : kAllKeys) {
        if (const auto value = ReadProfileString(content, SettingsSection(), KeyText(key))) {
            FUZZ_CHECK(value->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
            (void)ReadFlag(*value);
            (void)ReadIndex(*value);
        }
    }

    // A written value reads back, and the write touches no other line.
    for (const SettingKey key : {SettingKey::Size, SettingKey::IgnoredVersion}) {
        const Text written = WriteProfileString(content, SettingsSection(), KeyText(key), "3");
        FUZZ_CHECK(ReadProfileString(written, SettingsSection(), KeyText(key)) == Text("3"));
        FUZZ_CHECK(ReplacedPart(content, written).find_first_of("\r\n") == std::string::npos);
    }

    const Endpoints& builtIn = CompiledEndpoints();
    CheckEndpoints(EndpointsWithServerSection(content, builtIn), builtIn);

    // The same content as a file, read the way start-up reads it.
    if (scratch.Path().empty()) {
        return 0;
    }
    if (FILE* file = std::fopen(scratch.Path().c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const SettingsStore store(scratch.Path());
    WindowModel model;
    LoadSettingsIntoControls(store, model);
    const Settings options = CurrentOptions(model);
    FUZZ_CHECK(options.position >= -1 && options.position <= 3);
    FUZZ_CHECK(options.size >= -1 && options.size <= 3);
    FUZZ_CHECK(options.source >= -1 && options.source <= 1);
    FUZZ_CHECK(options.quality >= -1 && options.quality <= 1);
    FUZZ_CHECK(options.interval >= -1 && options.interval <= 3);
    FUZZ_CHECK(store.ReadSetting(SettingKey::IgnoredVersion, "").size() <=
               SettingsStore::kMaxValueLength);
    CheckEndpoints(LoadEndpoints(scratch.Path()), builtIn);
    return 0;
}
