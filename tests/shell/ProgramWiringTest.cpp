#include "shell/ProgramWiring.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "platform/HttpTransport.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/WindowEvents.h"
#include "tests/shell/ShellFakes.h"

namespace vexmora {
namespace {

// A mark that is either free or held by another copy, recording what the program asks of it.
class FakeMarker : public platform::InstanceMarker {
public:
    FakeMarker(test::Trace& trace, bool free) : trace_(trace), free_(free) {}
    bool Claim(std::function<void()>) override {
        trace_.push_back(free_ ? "claim" : "claim refused");
        return free_;
    }
    void RequestRaise() override { trace_.push_back("raise other copy"); }

private:
    test::Trace& trace_;
    bool free_;
};

// A run folder whose settings file points the update page at a closed loopback port (the
// start-up check fails at once) and the FengYun site somewhere of its own.
class ProgramWiringTest : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(rig.runFolder() / "data");
        std::ofstream(rig.settingsPath(), std::ios::binary)
            << "[设置]\r\n图片来源=0\r\n"
               "[服务器]\r\nfy4a-site=http://fy.test\r\nupdate-page=http://127.0.0.1:1/u.html\r\n";
    }
    // The program cancels every transfer when its window goes; later tests need the network.
    void TearDown() override { platform::ResumeTransfers(); }

    // The layer over the rig's fakes; the event loop runs `loop`.
    WindowLayer Layer(bool markFree, std::function<int()> loop) {
        return WindowLayer{
            rig.host,
            [this](WindowEvents& e) { events = &e; },
            rig.messages,
            rig.browser,
            [this](const std::function<void()>& work) {
                rig.trace.push_back("wait without freezing");
                work();
                if (destroyWhileWaiting) {
                    program->WindowDestroyed();
                }
            },
            [this, markFree](const Text& name) {
                rig.trace.push_back("marker " + name);
                return std::make_unique<FakeMarker>(rig.trace, markFree);
            },
            std::move(loop),
            [this] { rig.trace.push_back("quit loop"); },
        };
    }

    test::ShellRig rig;
    std::unique_ptr<Program> program;
    WindowEvents* events = nullptr;
    bool destroyWhileWaiting = false;
};

TEST_F(ProgramWiringTest, ASecondCopyTellsTheUserRaisesTheFirstAndEndsWithZero) {
    program = std::make_unique<Program>(platform::Utf8ToGbkBytes(rig.runFolder().string()));
    bool looped = false;
    WindowLayer layer = Layer(false, [&] {
        looped = true;
        return 3;
    });
    EXPECT_EQ(program->Run(layer), 0);
    EXPECT_FALSE(looped);
    const test::Trace expected = {
        "marker " + InstanceMarkerName(), "claim refused",
        "box 友情提醒:|" + AlreadyRunningMessage() + "|" +
            std::to_string(static_cast<int>(platform::MessageButtons::Ok)) + "|" +
            std::to_string(static_cast<int>(platform::MessageIcon::Error)),
        "raise other copy"};
    EXPECT_EQ(rig.trace, expected);
    EXPECT_FALSE(rig.host.tray);
}

TEST_F(ProgramWiringTest, TheFirstCopyStartsServesItsWindowAndEndsWhenTheWindowGoes) {
    program = std::make_unique<Program>(platform::Utf8ToGbkBytes(rig.runFolder().string()));
    WindowLayer layer = Layer(true, [&] {
        // Start-up has run: tray icon, window shown, the first refresh armed.
        EXPECT_TRUE(rig.host.tray);
        EXPECT_TRUE(rig.host.visible);
        EXPECT_EQ(program->Model().TimerPeriod(), 100);
        // The handlers are wired to the servers of the settings file.
        if (events) {
            events->PictureDoubleClicked();
        }
        program->WindowDestroyed();
        return 7;
    });
    EXPECT_EQ(program->Run(layer), 7);
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(rig.browser.opened, std::vector<Text>{"http://fy.test/nsmc/cn/image/animation.html"});
    EXPECT_EQ(program->ServerEndpoints().updatePage, "http://127.0.0.1:1/u.html");
    EXPECT_EQ(rig.trace.back(), "quit loop");
    // The update check fetched its page off the user-interface thread.
    EXPECT_NE(std::find(rig.trace.begin(), rig.trace.end(), "wait without freezing"),
              rig.trace.end());
}

TEST_F(ProgramWiringTest, AWindowGoneDuringTheStartupCheckEndsTheProgramWithoutItsLoop) {
    program = std::make_unique<Program>(platform::Utf8ToGbkBytes(rig.runFolder().string()));
    destroyWhileWaiting = true;
    bool looped = false;
    WindowLayer layer = Layer(true, [&] {
        looped = true;
        return 3;
    });
    EXPECT_EQ(program->Run(layer), 0);
    EXPECT_FALSE(looped);
}

} // namespace
} // namespace vexmora
