// Refresh cycles against a server that misbehaves in one way while the simulator serves every
// other role: each ends with the usual lines (the failure, the fallback, or the other server's
// picture), the controls enabled and the timer armed, within the source's time-outs and without
// the process's memory ballooning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "acquire/RefreshCycle.h"
#include "net/HttpRequest.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/HttpTransport.h"
#include "tests/acquire/AcquireTesting.h"
#include "tests/support/TempDir.h"
#include "tools/satsim/HostileServer.h"
#include "tools/satsim/HostileSwitch.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VEXMORA_SANITIZED 1
#endif
#if defined(__SANITIZE_THREAD__)
#define VEXMORA_THREAD_SANITIZED 1
#endif

namespace vexmora {
namespace {

using satsim::Endpoint;
using satsim::HostileMode;
using satsim::HostileServer;
using satsim::HostileTarget;
using test::RecordedHost;
using test::Simulator;

const Text kStart = " 正在更新地球图片……";
const Text kDone = " 更新地球图片完成。";
const Text kFailed = " 更新地球图片失败。";
const Text kToFengYun = " 正在获取风云4号图片……";
const Text kToHimawari = " 正在获取向日葵8号图片……";
const Text kFraming = " 正在处理图片大小……";
const Text kFramed = " 处理图片大小完成。";
const Text kWallpaper = " 正在更换背景图片……";
const Text kWallpaperDone = " 更换背景图片完成。";

const std::vector<Text> kServed = {kStart, kDone, kFraming, kFramed, kWallpaper, kWallpaperDone};
const std::vector<Text> kFailedOnly = {kStart, kFailed};
const std::vector<Text> kHimawariServes = {kStart,   kFailed, kToHimawari, kDone,
                                           kFraming, kFramed, kWallpaper,  kWallpaperDone};
const std::vector<Text> kFengYunServes = {kStart,   kFailed, kToFengYun, kDone,
                                          kFraming, kFramed, kWallpaper, kWallpaperDone};

// Short time-outs, so that a server that stalls or trickles costs seconds, not minutes. A byte
// a second never lets the idle time-out pass; only the budget ends it.
FetchLimits TestLimits() {
    FetchLimits limits;
    limits.budgetMs = 3'000;
    limits.connectTimeoutMs = 1'000;
    limits.idleTimeoutMs = 1'500;
    return limits;
}

// Two sources at most are asked in a cycle, each within its budget; the rest is reading the
// answers, decoding, joining and scaling.
constexpr long kWorkMs = 4'000;
constexpr long kPeakLimitKb = 300 * 1024;

// The process's peak resident memory starts again from what it holds now.
void ResetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

long PeakMemoryKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// The server role the hostile server takes; the simulator keeps the others.
enum class Role { Fy4aImage, Fy4aQuery, Fy4aTile, Himawari, Fy4bImage };

Endpoint SimulatorEndpoint(Role role) {
    switch (role) {
    case Role::Fy4aImage:
        return Endpoint::Fy4aImage;
    case Role::Fy4aQuery:
        return Endpoint::Fy4aQuery;
    case Role::Fy4aTile:
        return Endpoint::Fy4aTile;
    case Role::Himawari:
        return Endpoint::Himawari;
    case Role::Fy4bImage:
        return Endpoint::Fy4bImage;
    }
    return Endpoint::Site;
}

// The environment's bases with `role` at `base`. A FengYun-4B server is asked only when there
// is one, so the other cases keep to FengYun-4A.
void PointRoleAt(Endpoints& endpoints, Role role, const Text& base) {
    switch (role) {
    case Role::Fy4aImage:
        endpoints.fy4aImageServers = {base};
        break;
    case Role::Fy4aQuery:
        endpoints.fy4aQueryServers = {base};
        break;
    case Role::Fy4aTile:
        endpoints.fy4aTileServers = {base};
        break;
    case Role::Himawari:
        endpoints.himawariServers = {base + "/himawari8"};
        break;
    case Role::Fy4bImage:
        endpoints.fy4bImageServers = {base};
        break;
    }
}

struct HostileCase {
    const char* name;
    HostileMode mode;
    Role role;
    int quality; // 0 fast, 1 high definition
    int source;  // 0 FengYun, 1 Himawari-8
    bool fallback;
    HostileTarget target;
    std::vector<Text> messages;
};

void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.name;
}

constexpr int kFast = 0;
constexpr int kHd = 1;
constexpr int kFengYun = 0;
constexpr int kHimawari = 1;
constexpr HostileTarget kEvery = HostileTarget::Every;
constexpr HostileTarget kPictures = HostileTarget::Pictures;

#ifdef VEXMORA_THREAD_SANITIZED
// Under ThreadSanitizer every case costs seconds of simulator start-up and the cycle runs on
// one thread, so only the modes that work the server's own threads differently run there (a
// 10 MB answer alone is a minute of instrumented text work).
bool RunsUnderThreadSanitizer(HostileMode mode) {
    switch (mode) {
    case HostileMode::StallAfterHeaders:
    case HostileMode::OneBytePerSecond:
    case HostileMode::RedirectOtherHost:
    case HostileMode::GarbageTile:
    case HostileMode::NotTls:
    case HostileMode::KilledMidBody:
        return true;
    default:
        return false;
    }
}
#endif

class HostileServersTest : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
#ifdef VEXMORA_THREAD_SANITIZED
        if (!RunsUnderThreadSanitizer(GetParam().mode)) {
            GTEST_SKIP() << "left to the other builds";
        }
#endif
        test::ResetSimulator();
        // Picture addresses of the list relative to it, so that they lead back to the server
        // that served the list.
        Simulator().SetFy4bList(satsim::Fy4bList::Relative);
        environment_.dataFolder = platform::Utf8ToGbkBytes(folder_.path().string()) + "/data";
        platform::MakeDirectories(environment_.dataFolder);
        environment_.endpoints = test::SimulatorEndpoints();
        environment_.limits = TestLimits();
        environment_.wallpaper = &wallpaper_;
        environment_.pause = [](std::chrono::milliseconds) {};
        environment_.clock = [] { return ClockReading{9, 5, 3}; };
        environment_.utcNow = [] { return std::int64_t{1565583300}; }; // the simulator's now
    }

    // The redirecting server sets a cookie for 127.0.0.1, where every other test's servers are.
    void TearDown() override {
        platform::ClearCookieStore();
    }

    test::TempDir folder_;
    CycleEnvironment environment_;
    test::RecordedWallpaper wallpaper_;
};

TEST_P(HostileServersTest, TheCycleEndsCleanlyWithinItsTimeOuts) {
    const HostileCase& c = GetParam();
    satsim::HostileOptions options;
    options.mode = c.mode;
    options.target = c.target;
    options.upstream = Simulator().Address(SimulatorEndpoint(c.role));
    HostileServer server(options);
    server.Start();
    PointRoleAt(environment_.endpoints, c.role, server.Address());

    RecordedHost::Options settings;
    settings.quality = c.quality;
    settings.source = c.source;
    settings.switchOnFailure = c.fallback;
    settings.interval = 1;
    RecordedHost host(settings);

    ResetPeakMemory();
    const auto started = std::chrono::steady_clock::now();
    RunRefreshCycle(c.quality, host, environment_);
    const long elapsedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                 std::chrono::steady_clock::now() - started)
                                                 .count());
    const long peakKb = PeakMemoryKb();
    server.Stop();
    RecordProperty("elapsed_ms", std::to_string(elapsedMs));
    RecordProperty("peak_kb", std::to_string(peakKb));
    std::printf("[ hostile  ] %s: %ld ms, peak %ld MB\n", c.name, elapsedMs, peakKb / 1024);

    if (c.mode != HostileMode::Refused) {
        EXPECT_FALSE(server.Requests().empty()) << "the hostile server was never asked";
    }
    EXPECT_EQ(host.Messages(), c.messages);
    // Nothing of what the hostile server sent reaches the picture files when no server served.
    if (std::find(c.messages.begin(), c.messages.end(), kDone) == c.messages.end()) {
        EXPECT_FALSE(platform::ReadWholeFile(environment_.dataFolder + "/vxmr_1.png"));
        EXPECT_FALSE(platform::ReadWholeFile(environment_.dataFolder + "/vxmr.png"));
    }
    const std::vector<std::string> events = host.Events();
    ASSERT_GE(events.size(), 8u);
    EXPECT_EQ(events.front(), "timer 0");
    EXPECT_EQ(std::vector<std::string>(events.end() - 4, events.end()),
              (std::vector<std::string>{"enable group 1", "enable button 1", "enable tray 1",
                                        "timer 600000"}));
#ifndef VEXMORA_SANITIZED
    // Under the sanitizers the work outside the requests takes many times longer, and their
    // shadow memory and quarantine count as the process's.
    EXPECT_LE(elapsedMs, 2 * TestLimits().budgetMs + kWorkMs);
    EXPECT_LT(peakKb, kPeakLimitKb);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    EveryMode, HostileServersTest,
    ::testing::Values(HostileCase{"RefusedFastFengYun", HostileMode::Refused, Role::Fy4aImage,
                                  kFast, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"RefusedHdHimawariNoFallback", HostileMode::Refused,
                                  Role::Himawari, kHd, kHimawari, false, kEvery, kFailedOnly},
                      HostileCase{"StallFastFengYun", HostileMode::StallAfterHeaders,
                                  Role::Fy4aImage, kFast, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"StallHdHimawariTiles", HostileMode::StallAfterHeaders,
                                  Role::Himawari, kHd, kHimawari, true, kPictures, kFengYunServes},
                      HostileCase{"OneBytePerSecondFastHimawari", HostileMode::OneBytePerSecond,
                                  Role::Himawari, kFast, kHimawari, false, kPictures, kFailedOnly},
                      HostileCase{"OneBytePerSecondHdFengYunTiles", HostileMode::OneBytePerSecond,
                                  Role::Fy4aTile, kHd, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"EndlessBodyFastFengYun", HostileMode::EndlessBody,
                                  Role::Fy4aImage, kFast, kFengYun, false, kEvery, kFailedOnly},
                      HostileCase{"EndlessBodyHdHimawariTiles", HostileMode::EndlessBody,
                                  Role::Himawari, kHd, kHimawari, true, kPictures, kFengYunServes},
                      HostileCase{"ContentLength10GbHdFengYunTiles", HostileMode::HugeContentLength,
                                  Role::Fy4aTile, kHd, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"ContentLength10GbFastHimawari", HostileMode::HugeContentLength,
                                  Role::Himawari, kFast, kHimawari, true, kPictures,
                                  kFengYunServes},
                      HostileCase{"RedirectLoopFastHimawari", HostileMode::RedirectLoop,
                                  Role::Himawari, kFast, kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"RedirectLoopHdFengYunQuery", HostileMode::RedirectLoop,
                                  Role::Fy4aQuery, kHd, kFengYun, false, kEvery, kFailedOnly},
                      HostileCase{"RedirectOtherHostHdHimawari", HostileMode::RedirectOtherHost,
                                  Role::Himawari, kHd, kHimawari, true, kEvery, kServed},
                      HostileCase{"Png100000FastHimawari", HostileMode::PngClaiming100000,
                                  Role::Himawari, kFast, kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"Png100000HdFengYunTiles", HostileMode::PngClaiming100000,
                                  Role::Fy4aTile, kHd, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"TruncatedJpegHdFengYunTiles", HostileMode::TruncatedJpeg,
                                  Role::Fy4aTile, kHd, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"TruncatedJpegFastFengYun", HostileMode::TruncatedJpeg,
                                  Role::Fy4aImage, kFast, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"GarbageTileHdHimawari", HostileMode::GarbageTile, Role::Himawari,
                                  kHd, kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"HtmlErrorPageFastFengYun", HostileMode::HtmlErrorPage,
                                  Role::Fy4aImage, kFast, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"HtmlErrorPageHdHimawariTiles", HostileMode::HtmlErrorPage,
                                  Role::Himawari, kHd, kHimawari, false, kPictures, kFailedOnly},
                      HostileCase{"Index10MbFastHimawari", HostileMode::HugeIndex, Role::Himawari,
                                  kFast, kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"Index10MbHdHimawari", HostileMode::HugeIndex, Role::Himawari,
                                  kHd, kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"Index10MbHdFengYunQuery", HostileMode::HugeIndex,
                                  Role::Fy4aQuery, kHd, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"Index10MbHdFengYun4bList", HostileMode::HugeIndex,
                                  Role::Fy4bImage, kHd, kFengYun, false, kEvery, kServed},
                      HostileCase{"NotTlsHdFengYunTiles", HostileMode::NotTls, Role::Fy4aTile, kHd,
                                  kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"NotTlsFastFengYun4b", HostileMode::NotTls, Role::Fy4bImage,
                                  kFast, kFengYun, false, kEvery, kServed},
                      HostileCase{"KilledMidBodyFastFengYun", HostileMode::KilledMidBody,
                                  Role::Fy4aImage, kFast, kFengYun, true, kEvery, kHimawariServes},
                      HostileCase{"KilledMidBodyHdHimawariTiles", HostileMode::KilledMidBody,
                                  Role::Himawari, kHd, kHimawari, true, kPictures, kFengYunServes},
                      HostileCase{"KilledMidBodyHdFengYun4bPicture", HostileMode::KilledMidBody,
                                  Role::Fy4bImage, kHd, kFengYun, false, kPictures, kServed}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// Pictures of about 200 KB that decode to far more than any tile: before the decoders checked a
// tile's size against what the servers send, four of them took the process to 660 MB.
INSTANTIATE_TEST_SUITE_P(
    TileBombs, HostileServersTest,
    ::testing::Values(HostileCase{"TileBombHdHimawari", HostileMode::TileBomb, Role::Himawari, kHd,
                                  kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"MixedTileBombHdHimawari", HostileMode::TileBombMixed,
                                  Role::Himawari, kHd, kHimawari, true, kEvery, kFengYunServes},
                      HostileCase{"TileBombHdFengYunTiles", HostileMode::TileBomb, Role::Fy4aTile,
                                  kHd, kFengYun, false, kEvery, kFailedOnly}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

// A redirect to another host takes nothing of the caller's along: neither the Referer line that
// names the first address nor a Cookie line (a cookie the first host set included).
TEST(HostileRedirect, TheCallersCookieAndRefererStayWithTheFirstHost) {
#ifdef VEXMORA_THREAD_SANITIZED
    GTEST_SKIP() << "no threads of its own; left to the other builds";
#endif
    test::ResetSimulator();
    satsim::HostileOptions options;
    options.mode = HostileMode::RedirectOtherHost;
    options.upstream = Simulator().Address(Endpoint::Himawari);
    HostileServer server(options);
    server.Start();

    const Text index = server.Address() + "/himawari8/img/FULL_24h/latest.json";
    HttpRequestOptions request;
    request.sendCookies = Text("session=secret");
    Bytes body = HttpRequest(index, request);
    EXPECT_FALSE(body.empty());
    Bytes plain = HttpRequest(index); // the process-wide cookie store, which got "hostile=1"
    EXPECT_FALSE(plain.empty());

    platform::ClearCookieStore();
    const auto requests = Simulator().Requests(Endpoint::Himawari);
    ASSERT_EQ(requests.size(), 2u);
    for (const satsim::RecordedRequest& followed : requests) {
        EXPECT_EQ(followed.Header("Host").rfind("localhost", 0), 0u);
        EXPECT_EQ(followed.Header("Cookie"), "");
        EXPECT_EQ(followed.Header("Referer"), "");
    }
}

// The command line's switch: the role's build variables lead to the hostile server, a page keeps
// its path behind the new address, and the other roles keep the simulator's addresses.
TEST(HostileSwitch, PointsTheRolesVariablesAtTheHostileServer) {
#ifdef VEXMORA_THREAD_SANITIZED
    GTEST_SKIP() << "no threads of its own; left to the other builds";
#endif
    satsim::HostileSwitch parsed;
    ASSERT_TRUE(satsim::ParseHostileSwitch("site=stall:pictures", parsed));
    EXPECT_EQ(parsed.endpoint, Endpoint::Site);
    EXPECT_EQ(parsed.mode, HostileMode::StallAfterHeaders);
    EXPECT_EQ(parsed.target, HostileTarget::Pictures);
    for (const char* bad : {"site", "site=", "nowhere=stall", "site=stall:everything", "=stall"}) {
        EXPECT_FALSE(satsim::ParseHostileSwitch(bad, parsed)) << bad;
    }

    auto variables = Simulator().Variables();
    const auto before = variables;
    auto server = satsim::StartHostileServer(Simulator(), parsed, variables);
    const std::string site = Simulator().Address(Endpoint::Site);
    ASSERT_EQ(variables.size(), before.size());
    int moved = 0;
    for (std::size_t i = 0; i < variables.size(); ++i) {
        if (before[i].second.rfind(site, 0) == 0) {
            ++moved;
            EXPECT_EQ(variables[i].second,
                      server->Address() + before[i].second.substr(site.size()));
        } else {
            EXPECT_EQ(variables[i], before[i]);
        }
    }
    EXPECT_GE(moved, 1); // the update page at least
}

} // namespace
} // namespace vexmora
