// The whole start-up in one recorded sequence: the guard, the tray icon, the window, the update
// check's log line, browser call and question, and the first refresh armed last.
#include <fstream>
#include <gtest/gtest.h>
#include <string_view>

#include "shell/SingleInstanceGuard.h"
#include "shell/StartupSequence.h"
#include "shell/UpdateCheck.h"
#include "tests/shell/ShellFakes.h"
#include "tests/support/LoopbackServer.h"

namespace vexmora {
namespace {

// Claim only reports whether the marker is free and drops the handler, so no raise request ever
// reaches this copy. A refusal is recorded as "claim refused".
class ClaimingMarker : public platform::InstanceMarker {
public:
    ClaimingMarker(test::Trace& trace, bool free) : trace_(trace), free_(free) {}
    bool Claim(std::function<void()>) override {
        trace_.push_back(free_ ? "claim" : "claim refused");
        return free_;
    }
    void RequestRaise() override { trace_.push_back("raise"); }

private:
    test::Trace& trace_;
    bool free_;
};

class StartupTraceTest : public testing::Test {
protected:
    StartupTraceTest() {
        // Log lines and timer changes join the trace, without their clock text.
        subscription = rig.model.Subscribe([this](const WindowChange& change) {
            if (change.kind == WindowChange::Kind::Timer) {
                rig.trace.push_back("timer " + std::to_string(rig.model.TimerPeriod()));
            } else if (change.kind == WindowChange::Kind::Log) {
                // The clock text on the last log line ends in 秒. The entry keeps what follows it:
                // +2 skips that character's two GBK bytes. A line ending "秒 今日晴\r\n" gives "log
                // 今日晴".
                Text log = rig.model.LogText();
                std::size_t end = log.rfind("\r\n");
                std::size_t start = log.rfind("秒", end);
                rig.trace.push_back("log" + log.substr(start + 2, end - start - 2));
            }
        });
        // Points the update check at the loopback server, so its request and reply stay inside the
        // test.
        rig.services.updatePage = server.Origin() + "/update.html";
    }

    bool Start(bool markerFree) {
        // Marker and checker live only for this call. The guard is given bringForward true and no
        // raise handler.
        ClaimingMarker marker(rig.trace, markerFree);
        UpdateCheck updates(rig.services);
        StartupSteps steps;
        steps.singleInstanceGuard = [&] {
            return SingleInstanceGuard(marker, rig.messages, AlreadyRunningMessage(), true);
        };
        steps.startupUpdateCheck = [&] { updates.StartupUpdateCheck(); };
        return RunStartupSequence(rig.model, rig.host, rig.services.runDirectory, steps);
    }

    test::ShellRig rig;
    test::RawHttpServer server{[](const test::RecordedRequest&) {
        // UTF-8 on the wire, where the literals of this file are GBK.
        std::u8string_view page =
            u8"最新版本：（2.1）公告：（今日晴）看看：（http://link.example/）";
        return test::RawReply::Http(200, std::string(page.begin(), page.end()));
    }};
    WindowModel::Subscription subscription;
};

TEST_F(StartupTraceTest, StepsLogLinesAndHostCallsInOrder) {
    // The stored day differs from the rig's day of 12. With this file and reply, the expected
    // trace shows the notice logged, its link opened and the update question asked.
    std::ofstream(rig.settingsPath(), std::ios::binary) << "[设置]\r\n当前日期=11\r\n";
    rig.day = 12;
    // No to the update question. The expected "timer 100" comes last, after every update-check
    // effect.
    rig.messages.answers = {platform::MessageAnswer::No};
    ASSERT_TRUE(Start(true));
    EXPECT_EQ(rig.trace, (test::Trace{"claim", "tray-add Vexmora", "show", "log 今日晴",
                                      "open http://link.example/",
                                      "box 更新提醒：|发现新版本，是否要更新？\r\n"
                                      "点击“取消”将不再提示更新。|2|0",
                                      "timer 100"}));
}

TEST_F(StartupTraceTest, SecondCopyStopsAfterTheGuard) {
    // The refused claim shows the already-running box and then "raise". The server sees no
    // request, so the update check never ran.
    EXPECT_FALSE(Start(false));
    EXPECT_EQ(rig.trace, (test::Trace{"claim refused",
                                      "box 友情提醒:|已运行本程序，请勿重复运行！|0|2", "raise"}));
    EXPECT_EQ(server.Requests().size(), 0u) << "no update check";
}

} // namespace
} // namespace vexmora
