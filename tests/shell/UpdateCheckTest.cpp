#include "shell/UpdateCheck.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/ShellServices.h"
#include "tests/shell/ShellFakes.h"
#include "tests/support/LoopbackServer.h"

namespace vexmora {
namespace {

using platform::MessageAnswer;

// The update page is UTF-8 on the wire; the literals of this file are GBK, so the page is
// written with u8 literals.
std::string Utf8(std::u8string_view text) {
    return std::string(text.begin(), text.end());
}

std::string Page(std::string_view version, std::u8string_view notice, std::string_view link) {
    return Utf8(u8"<html><p>最新版本：（") + std::string(version) + Utf8(u8"）</p><p>公告：（") +
           Utf8(notice) + Utf8(u8"）</p><p>看看：（") + std::string(link) + Utf8(u8"）</p></html>");
}

const std::string kLink = "http://link.example/see";
const std::string kNotice = "新版预告";
const std::u8string kNoticeUtf8 = u8"新版预告";

const std::string kAskManual = "box 更新提醒：|发现新版本，是否要更新？|1|0";
const std::string kAskStartup =
    "box 更新提醒：|发现新版本，是否要更新？\r\n点击“取消”将不再提示更新。|2|0";
const std::string kNewest = "box 更新提醒：|已经是最新版本。|0|1";
const std::string kOpenLink = "open " + kLink;
const std::string kOpenPage = "open PAGE";
const std::string kFailed = " 检查更新失败。";

// The message of one log line without its CR LF: what follows the clock text "H时M分S秒".
// A line whose clock is malformed comes back whole after "bad clock: ".
Text MessageOf(const Text& line) {
    std::size_t position = 0;
    for (std::string_view unit : {"时", "分", "秒"}) {
        std::size_t end = position;
        while (end < line.size() && line[end] >= '0' && line[end] <= '9') {
            ++end;
        }
        if (end == position || end - position > 2 || line.compare(end, unit.size(), unit) != 0) {
            return "bad clock: " + line;
        }
        position = end + unit.size();
    }
    return line.substr(position);
}

// A run folder with its fakes, a loopback update page and the check wired to them.
struct UpdateScene {
    UpdateScene()
        : server([this](const test::RecordedRequest&) {
              std::lock_guard<std::mutex> lock(pageMutex);
              return test::RawReply::Http(200, page);
          }) {
        rig.services.updatePage = server.Origin() + "/update.html";
    }

    void Serve(std::string utf8Page) {
        std::lock_guard<std::mutex> lock(pageMutex);
        page = std::move(utf8Page);
    }
    void MakeUnreachable() {
        rig.services.updatePage =
            "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/update.html";
    }

    void WriteSettings(const std::string& gbk) {
        std::ofstream(rig.settingsPath(), std::ios::binary) << gbk;
    }
    // The settings file's bytes; "(none)" when there is no file.
    std::string SettingsBytes() const {
        std::ifstream in(rig.settingsPath(), std::ios::binary);
        if (!in) {
            return "(none)";
        }
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // The log's lines, each without its clock text and CR LF.
    std::vector<Text> LogMessages() const {
        std::vector<Text> messages;
        Text log = rig.model.LogText();
        std::size_t begin = 0;
        for (std::size_t end; (end = log.find("\r\n", begin)) != Text::npos; begin = end + 2) {
            messages.push_back(MessageOf(log.substr(begin, end - begin)));
        }
        if (begin != log.size()) {
            messages.push_back("unterminated: " + log.substr(begin));
        }
        return messages;
    }

    // The boxes and browser calls, the update page's address written as PAGE.
    test::Trace Effects() const {
        test::Trace effects;
        for (const std::string& entry : rig.trace) {
            effects.push_back(entry == "open " + rig.services.updatePage ? kOpenPage : entry);
        }
        return effects;
    }

    test::ShellRig rig;
    std::mutex pageMutex;
    std::string page;
    test::RawHttpServer server;
    UpdateCheck check{rig.services};
};

enum class Which { Manual, Startup };

struct CheckCase {
    const char* name;
    Which which;
    std::optional<std::string> page; // none: the page cannot be reached
    MessageAnswer answer;
    test::Trace effects;
    std::vector<Text> log;
    // The settings file afterwards; before, it holds "当前日期=11" and today is the 12th.
    std::string settings;
};

const std::string kBefore = "[设置]\r\n当前日期=11\r\n";
const std::string kToday = "[设置]\r\n当前日期=12\r\n";

TEST(UpdateCheckTest, AnswersEveryVersionAsTheUserChooses) {
    const std::string v20 = Page("2.0", kNoticeUtf8, kLink);
    const std::string v21 = Page("2.1", kNoticeUtf8, kLink);
    const std::string v19 = Page("1.9", kNoticeUtf8, kLink);
    const std::string nearV20 = Page("2.0 ", kNoticeUtf8, kLink);
    const std::string noMarkers = "<html><body>maintenance</body></html>";
    const std::vector<Text> notice{" " + kNotice};
    const std::vector<Text> blank{" "};
    const std::vector<Text> failed{" ", kFailed};
    const Which manual = Which::Manual;
    const Which startup = Which::Startup;
    const MessageAnswer ok = MessageAnswer::Ok, yes = MessageAnswer::Yes;
    const MessageAnswer no = MessageAnswer::No, cancel = MessageAnswer::Cancel;
    const std::string ignored21 = kToday + "忽略版本=2.1\r\n";
    const std::string ignored19 = kToday + "忽略版本=1.9\r\n";
    const CheckCase cases[] = {
        // The button never reads or writes a setting.
        {"manual 2.0", manual, v20, ok, {kNewest}, notice, kBefore},
        {"manual 2.1 yes", manual, v21, yes, {kAskManual, kOpenLink, kOpenPage}, notice, kBefore},
        {"manual 2.1 no", manual, v21, no, {kAskManual}, notice, kBefore},
        {"manual 1.9 yes", manual, v19, yes, {kAskManual, kOpenLink, kOpenPage}, notice, kBefore},
        {"manual '2.0 '", manual, nearV20, no, {kAskManual}, notice, kBefore},
        {"manual no markers", manual, noMarkers, yes, {kAskManual, kOpenPage}, blank, kBefore},
        // An empty body cannot be told from nothing received: no news either way.
        {"manual empty body", manual, "", yes, {}, failed, kBefore},
        {"manual unreachable", manual, std::nullopt, yes, {}, failed, kBefore},
        // At start-up the day differs from the stored one, so the link opens first.
        {"startup 2.0", startup, v20, yes, {kOpenLink}, notice, kToday},
        {"startup 2.1 yes", startup, v21, yes, {kOpenLink, kAskStartup, kOpenPage}, notice, kToday},
        {"startup 2.1 no", startup, v21, no, {kOpenLink, kAskStartup}, notice, kToday},
        {"startup 2.1 cancel", startup, v21, cancel, {kOpenLink, kAskStartup}, notice, ignored21},
        {"startup 1.9 cancel", startup, v19, cancel, {kOpenLink, kAskStartup}, notice, ignored19},
        // An empty version equals the empty ignored version: nothing to offer.
        {"startup no markers", startup, noMarkers, yes, {}, blank, kToday},
        {"startup unreachable", startup, std::nullopt, cancel, {}, failed, kBefore},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateScene scene;
        scene.WriteSettings(kBefore);
        if (c.page) {
            scene.Serve(*c.page);
        } else {
            scene.MakeUnreachable();
        }
        scene.rig.messages.answers = {c.answer};
        if (c.which == Which::Manual) {
            scene.check.ManualUpdateCheck();
        } else {
            scene.check.StartupUpdateCheck();
        }
        EXPECT_EQ(scene.Effects(), c.effects);
        EXPECT_EQ(scene.LogMessages(), c.log);
        EXPECT_EQ(scene.SettingsBytes(), c.settings);
        EXPECT_EQ(scene.server.Requests().size(), c.page ? 1u : 0u);
        EXPECT_FALSE(scene.check.Running());
    }
}

TEST(UpdateCheckTest, CancelSilencesOnlyThatVersion) {
    UpdateScene scene;
    scene.WriteSettings(kToday);
    auto start = [&](const std::string& page, MessageAnswer answer) {
        scene.Serve(page);
        scene.rig.trace.clear();
        scene.rig.messages.answers = {answer};
        scene.check.StartupUpdateCheck();
        return scene.Effects();
    };

    EXPECT_EQ(start(Page("2.1", kNoticeUtf8, ""), MessageAnswer::Cancel), test::Trace{kAskStartup});
    EXPECT_EQ(scene.SettingsBytes(), kToday + "忽略版本=2.1\r\n");
    EXPECT_EQ(start(Page("2.1", kNoticeUtf8, ""), MessageAnswer::Cancel), test::Trace{});
    // The button still tells about the silenced version.
    scene.rig.messages.answers = {MessageAnswer::No};
    scene.check.ManualUpdateCheck();
    EXPECT_EQ(scene.Effects(), test::Trace{kAskManual});

    EXPECT_EQ(start(Page("2.2", kNoticeUtf8, ""), MessageAnswer::No), test::Trace{kAskStartup});
    EXPECT_EQ(scene.SettingsBytes(), kToday + "忽略版本=2.1\r\n");
    // A page without a version differs from the silenced one too; Cancel then stores nothing
    // as the version to be silent about.
    EXPECT_EQ(start("<html></html>", MessageAnswer::Cancel), test::Trace{kAskStartup});
    EXPECT_EQ(scene.SettingsBytes(), kToday + "忽略版本=\r\n");
}

TEST(UpdateCheckTest, OpensTheLinkOnTheFirstStartOfEachDay) {
    UpdateScene scene;
    scene.Serve(Page("2.0", kNoticeUtf8, kLink));
    auto startOn = [&](int day) {
        scene.rig.trace.clear();
        scene.rig.day = day;
        scene.check.StartupUpdateCheck();
        return scene.Effects();
    };

    // No settings file yet: the day is stored and the link opened.
    EXPECT_EQ(startOn(5), test::Trace{kOpenLink});
    EXPECT_EQ(scene.SettingsBytes(), "[设置]\r\n当前日期=5\r\n");
    EXPECT_EQ(startOn(5), test::Trace{});
    EXPECT_EQ(scene.SettingsBytes(), "[设置]\r\n当前日期=5\r\n");
    EXPECT_EQ(startOn(6), test::Trace{kOpenLink});
    EXPECT_EQ(scene.SettingsBytes(), "[设置]\r\n当前日期=6\r\n");
    // A page without a link still uses up the day.
    scene.Serve(Page("2.0", kNoticeUtf8, ""));
    EXPECT_EQ(startOn(31), test::Trace{});
    EXPECT_EQ(scene.SettingsBytes(), "[设置]\r\n当前日期=31\r\n");
}

TEST(UpdateCheckTest, MarkersWithAsciiPunctuationAreNotRecognised) {
    const std::u8string pages[] = {
        u8"最新版本:（2.0）公告:（通知）看看:（http://link.example/see）",
        u8"最新版本：(2.0)公告：(通知)看看：(http://link.example/see)",
        u8"最新版本：（2.0)公告：（通知)看看：（http://link.example/see)",
    };
    for (const std::u8string& page : pages) {
        SCOPED_TRACE(Utf8(page));
        UpdateScene scene;
        scene.Serve(Utf8(page));
        scene.rig.messages.answers = {MessageAnswer::Yes};
        scene.check.ManualUpdateCheck();
        // No version read means a new one; no link read means only the update page opens.
        EXPECT_EQ(scene.Effects(), (test::Trace{kAskManual, kOpenPage}));
        EXPECT_EQ(scene.LogMessages(), std::vector<Text>{" "});
    }
}

TEST(UpdateCheckTest, OpensOnlyWebAddressesFromThePage) {
    const struct {
        std::string link;
        bool opened;
    } links[] = {
        {"/usr/bin/xterm", false},
        {"file:///etc/passwd", false},
        {"FILE:///etc/passwd", false},
        {"xterm", false},
        {"javascript:alert(1)", false},
        {"httpx://link.example/", false},
        {" http://link.example/", false},
        {"HTTP://Link.Example/see", true},
        {"hTtPs://link.example/see?a=1", true},
    };
    for (const auto& link : links) {
        SCOPED_TRACE(link.link);
        UpdateScene scene;
        scene.Serve(Page("2.1", kNoticeUtf8, link.link));
        const test::Trace openedLink =
            link.opened ? test::Trace{"open " + link.link} : test::Trace{};

        scene.rig.messages.answers = {MessageAnswer::Yes};
        scene.check.ManualUpdateCheck();
        test::Trace manual{kAskManual};
        manual.insert(manual.end(), openedLink.begin(), openedLink.end());
        manual.push_back(kOpenPage);
        EXPECT_EQ(scene.Effects(), manual);

        scene.rig.trace.clear();
        scene.rig.messages.answers = {MessageAnswer::No};
        scene.check.StartupUpdateCheck();
        test::Trace startup = openedLink;
        startup.push_back(kAskStartup);
        EXPECT_EQ(scene.Effects(), startup);
        // The day is used up either way.
        EXPECT_EQ(scene.SettingsBytes(), kToday);
    }
}

TEST(UpdateCheckTest, NoticeLineIsClockSpaceNotice) {
    UpdateScene scene;
    scene.Serve(Page("2.0", u8"服务器维护，明日恢复", kLink));
    scene.check.ManualUpdateCheck();
    scene.Serve(Page("2.0", u8"", kLink));
    scene.check.ManualUpdateCheck();

    const Text log = scene.rig.model.LogText();
    const std::size_t split = log.find("\r\n") + 2;
    EXPECT_EQ(MessageOf(log.substr(0, split)), " 服务器维护，明日恢复\r\n");
    EXPECT_EQ(MessageOf(log.substr(split)), " \r\n");
}

// Passes boxes on to the rig's fake, after noting their thread and running `onShow`.
class WatchedMessages : public platform::MessageBoxes {
public:
    explicit WatchedMessages(platform::MessageBoxes& inner) : inner_(inner) {}
    MessageAnswer Show(const Text& text, const Text& title, platform::MessageButtons buttons,
                       platform::MessageIcon icon) override {
        threads.push_back(std::this_thread::get_id());
        if (onShow) {
            onShow();
        }
        return inner_.Show(text, title, buttons, icon);
    }
    std::function<void()> onShow;
    std::vector<std::thread::id> threads;

private:
    platform::MessageBoxes& inner_;
};

class WatchedBrowser : public platform::UrlOpener {
public:
    explicit WatchedBrowser(platform::UrlOpener& inner) : inner_(inner) {}
    void Open(const Text& address) override {
        threads.push_back(std::this_thread::get_id());
        inner_.Open(address);
    }
    std::vector<std::thread::id> threads;

private:
    platform::UrlOpener& inner_;
};

// The rig's services with watched boxes and browser and the given way of waiting.
ShellServices Watched(const ShellServices& base, WatchedMessages& messages, WatchedBrowser& browser,
                      WaitWithoutFreezing wait) {
    return ShellServices{base.model,       base.host,         messages,          browser,
                         base.wallpaper,   base.runDirectory, base.setAutostart, base.refreshNow,
                         base.fengYunPage, base.himawariPage, base.updatePage,   base.dayOfMonth,
                         std::move(wait)};
}

TEST(UpdateCheckTest, ChecksStartedWhileOneRunsDoNothing) {
    UpdateScene scene;
    scene.Serve(Page("2.1", kNoticeUtf8, kLink));
    WatchedMessages messages(scene.rig.messages);
    WatchedBrowser browser(scene.rig.browser);
    UpdateCheck* running = nullptr;
    int waits = 0;
    // The event loop that keeps the window painting delivers more clicks, during the fetch
    // and while the question is open (only during the first check, so that a check that does
    // start again shows as extra requests and boxes rather than endless recursion).
    ShellServices services =
        Watched(scene.rig.services, messages, browser, [&](const std::function<void()>& work) {
            if (++waits == 1) {
                EXPECT_TRUE(running->Running());
                running->ManualUpdateCheck();
                running->StartupUpdateCheck();
                work();
                running->ManualUpdateCheck();
            } else {
                work();
            }
        });
    UpdateCheck reentered(services);
    running = &reentered;
    messages.onShow = [&] {
        if (messages.threads.size() == 1) {
            reentered.ManualUpdateCheck();
        }
    };

    scene.rig.messages.answers = {MessageAnswer::No};
    reentered.ManualUpdateCheck();
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(scene.server.Requests().size(), 1u);
    EXPECT_EQ(scene.Effects(), test::Trace{kAskManual});
    EXPECT_EQ(scene.LogMessages(), std::vector<Text>{" " + kNotice});
    EXPECT_FALSE(reentered.Running());

    // Once it has ended, the next check runs.
    scene.rig.messages.answers = {MessageAnswer::No};
    reentered.StartupUpdateCheck();
    EXPECT_EQ(waits, 2);
    EXPECT_EQ(scene.server.Requests().size(), 2u);
}

TEST(UpdateCheckTest, OnlyTheFetchLeavesTheCallingThread) {
    for (bool reachable : {true, false}) {
        SCOPED_TRACE(reachable ? "reachable" : "unreachable");
        UpdateScene scene;
        scene.Serve(Page("2.1", kNoticeUtf8, kLink));
        if (!reachable) {
            scene.MakeUnreachable();
        }
        WatchedMessages messages(scene.rig.messages);
        WatchedBrowser browser(scene.rig.browser);
        std::mutex changesMutex;
        std::vector<std::thread::id> changeThreads;
        WindowModel::Subscription subscription =
            scene.rig.model.Subscribe([&](const WindowChange&) {
                std::lock_guard<std::mutex> lock(changesMutex);
                changeThreads.push_back(std::this_thread::get_id());
            });
        std::vector<std::size_t> requestsAround;
        ShellServices services =
            Watched(scene.rig.services, messages, browser, [&](const std::function<void()>& work) {
                requestsAround.push_back(scene.server.Requests().size());
                std::thread(work).join();
                requestsAround.push_back(scene.server.Requests().size());
            });
        UpdateCheck check(services);

        scene.rig.messages.answers = {MessageAnswer::Yes};
        check.ManualUpdateCheck();
        scene.rig.messages.answers = {MessageAnswer::Yes};
        check.StartupUpdateCheck();

        const std::size_t fetched = reachable ? 1 : 0;
        EXPECT_EQ(requestsAround, (std::vector<std::size_t>{0, fetched, fetched, 2 * fetched}));
        const std::thread::id here = std::this_thread::get_id();
        EXPECT_EQ(messages.threads, std::vector<std::thread::id>(reachable ? 2 : 0, here));
        EXPECT_EQ(browser.threads, std::vector<std::thread::id>(reachable ? 4 : 0, here));
        std::lock_guard<std::mutex> lock(changesMutex);
        EXPECT_EQ(changeThreads, std::vector<std::thread::id>(reachable ? 2 : 4, here));
    }
}

} // namespace
} // namespace vexmora
