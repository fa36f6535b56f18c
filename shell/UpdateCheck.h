#pragma once

#include <atomic>
#include <optional>
#include <string_view>

#include "net/Text.h"

// The update check: reads the update page, writes its notice to the log and offers a newer
// version; at start-up it also opens the page's link once a day and remembers a version the
// user chose to stop hearing about.
namespace vexmora {

struct ShellServices;

// The program's own version, compared byte for byte with the page's.
inline constexpr std::string_view kCurrentVersion = "2.0";

// The three texts the update page carries, GBK. Each is empty when its markers are missing.
struct UpdateInfo {
    Text latestVersion; // between "最新版本：（" and "）"
    Text notice;        // between "公告：（" and "）"
    Text link;          // between "看看：（" and "）"
};

// Reads the three texts from the page (already turned into GBK); each is the text between the
// first opening marker and the next closing "）".
UpdateInfo ReadUpdateInfo(std::string_view page);


class UpdateCheck {
public:
    explicit UpdateCheck(ShellServices& services);
    UpdateCheck(const UpdateCheck&) = delete;
    UpdateCheck& operator=(const UpdateCheck&) = delete;

    // The button "检查更新": reports a new version (Yes opens the link and the update page) or
    // that this is the newest one. Does nothing while a check runs.
    void ManualUpdateCheck();
    // At every start: the page's link once a day, then the offer of a new version unless the
    // user silenced that version with "取消". Does nothing while a check runs.
    void StartupUpdateCheck();
    // A check is under way: fetching the page or waiting for an answer to its question.
    bool Running() const { return running_.load(); }

private:
    // Fetches the page off the user-interface thread and logs its notice. Empty when nothing
    // was received; the failure has then been logged too.
    std::optional<UpdateInfo> ReadPage();
    void Log(std::string_view message);
    // Opens a link from the page, when it is a web address.
    void OpenLink(const Text& link);
    Text TodayText() const;

    ShellServices& services_;
    std::atomic<bool> running_{false};
};

} // namespace vexmora
