/*
 * Tests SingleInstanceGuard against a fake marker and a fake message box that write to one shared
 * trace, so each case checks both the returned value and the order of effects. A first copy claims
 * the marker without showing any box, and every later raise request calls the handler it passed
 * in. A copy that finds the marker held shows the already-running box and returns false. It then
 * asks the holder to come forward only when bringForward is true.
 */
#include "shell/SingleInstanceGuard.h"

#include <functional>
#include <gtest/gtest.h>
#include <utility>

#include "tests/shell/ShellFakes.h"

namespace vexmora {
namespace {

using test::Trace;

// A marker that another copy already holds (`held`) or that this copy claims. Records "claim" and
// "raise"; `RaiseFromLaterCopy` plays a later copy's request to the holder.
class FakeInstanceMarker : public platform::InstanceMarker {
public:
    explicit FakeInstanceMarker(Trace& trace) : trace_(trace) {}

    // Claim records "claim" before it checks held, so a refused claim still shows in the trace;
    // only a successful claim stores the handler.
    bool Claim(std::function<void()> onRaiseRequest) override {
        trace_.push_back("claim");
        if (held) {
            return false;
        }
        held = true;
        onRaise_ = std::move(onRaiseRequest);
        return true;
    }
    void RequestRaise() override { trace_.push_back("raise"); }

    // Calls the handler as a real marker would: unconditionally.
    void RaiseFromLaterCopy() { onRaise_(); }

    bool held = false;

private:
    Trace& trace_;
    // Set only by a successful Claim and then called without any check. The second test passes no
    // raise handler and still expects a request to be survived, so the guard must store a callable
    // even then.
    std::function<void()> onRaise_;
};

TEST(SingleInstanceGuardTest, FirstCopyClaimsQuietlyAndServesRaiseRequests) {
    Trace trace;
    FakeInstanceMarker marker(trace);
    test::FakeMessageBoxes messages(trace);
    int raised = 0;

    EXPECT_TRUE(
        SingleInstanceGuard(marker, messages, AlreadyRunningMessage(), true, [&] { ++raised; }));
    EXPECT_EQ(trace, (Trace{"claim"}));

    // Two requests give two calls: the handler keeps serving every later copy, not just the first.
    marker.RaiseFromLaterCopy();
    marker.RaiseFromLaterCopy();
    EXPECT_EQ(raised, 2);
}

TEST(SingleInstanceGuardTest, FirstCopyWithoutARaiseHandlerSurvivesARequest) {
    Trace trace;
    FakeInstanceMarker marker(trace);
    test::FakeMessageBoxes messages(trace);

    ASSERT_TRUE(SingleInstanceGuard(marker, messages, AlreadyRunningMessage(), true));
    marker.RaiseFromLaterCopy();
}

TEST(SingleInstanceGuardTest, SecondCopyIsToldThenRaisesTheFirstWhenAsked) {
    // The box line as FakeMessageBoxes formats it: title, text, then the Ok buttons and the Error
    // icon as their integer values.
    const Text box = "box 友情提醒:|已运行本程序，请勿重复运行！|" +
                     std::to_string(static_cast<int>(platform::MessageButtons::Ok)) + "|" +
                     std::to_string(static_cast<int>(platform::MessageIcon::Error));
    struct Case {
        bool bringForward;
        Trace expected;
    };
    const Case cases[] = {
        {true, {"claim", box, "raise"}},
        {false, {"claim", box}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bringForward);
        Trace trace;
        FakeInstanceMarker marker(trace);
        // A held marker makes Claim refuse, which plays another copy that is already running.
        marker.held = true;
        test::FakeMessageBoxes messages(trace);

        EXPECT_FALSE(
            SingleInstanceGuard(marker, messages, AlreadyRunningMessage(), c.bringForward));
        EXPECT_EQ(trace, c.expected);
    }
}

} // namespace
} // namespace vexmora
