// Lists of servers per role: a fetch that yields no picture on one base is made again, whole,
// on the next; the cycle's log does not show it; the base that served is asked first next time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acquire/FengYunSource.h"
#include "acquire/HimawariSource.h"
#include "acquire/RefreshCycle.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/acquire/AcquireTesting.h"
#include "tests/support/FengYunRequests.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

using satsim::Endpoint;
using satsim::Fault;
using test::RecordedHost;
using test::Simulator;
using Clock = std::chrono::steady_clock;

const Text kStart = " 正在更新地球图片……";
const Text kDone = " 更新地球图片完成。";
const Text kFailed = " 更新地球图片失败。";
const Text kToFengYun = " 正在获取风云4号图片……";
const Text kFraming = " 正在处理图片大小……";
const Text kFramed = " 处理图片大小完成。";

// How a base fails. Down: nothing listens; Forbidden: 403 to everything; Hang: the request is
// read and never answered, so only the idle time-out ends it.
enum class Dead { Down, Forbidden, Hang };

Fault FaultOf(Dead dead) {
    switch (dead) {
    case Dead::Down:
        return Fault::Down;
    case Dead::Forbidden:
        return Fault::Forbidden;
    case Dead::Hang:
        break;
    }
    return Fault::Hang;
}

const char* NameOf(Dead dead) {
    switch (dead) {
    case Dead::Down:
        return "Refused";
    case Dead::Forbidden:
        return "Forbidden";
    case Dead::Hang:
        break;
    }
    return "Hanging";
}

// Short time-outs, so a hanging base costs half a second.
FetchLimits TestLimits() {
    FetchLimits limits;
    limits.budgetMs = 20'000;
    limits.connectTimeoutMs = 2'000;
    limits.idleTimeoutMs = 500;
    return limits;
}

const std::string kHimawariDatePath = "2019/08/12/035000";
const std::string kFy4aThumbnail = "/CLOUDIMAGE/FY4A/THUMBNAIL/FY4A_AGRI_DISK_MTCC.jpg";

std::vector<std::string> HimawariTargets(const std::string& endpoint, const std::string& root,
                                         bool hd) {
    std::vector<std::string> out = {endpoint + " " + root + "/img/FULL_24h/latest.json"};
    if (!hd) {
        out.push_back(endpoint + " " + root + "/img/D531106/thumbnail/550/" + kHimawariDatePath +
                      "_0_0.png");
        return out;
    }
    for (const char* ending : {"_0_0.png", "_1_0.png", "_0_1.png", "_1_1.png"}) {
        out.push_back(endpoint + " " + root + "/img/D531106/2d/550/" + kHimawariDatePath + ending);
    }
    return out;
}

std::vector<std::string> FengYunTileTargets(const std::string& endpoint) {
    std::vector<std::string> out;
    for (const char* box : test::kFengYunTileBoxes) {
        out.push_back(endpoint + " " + test::FengYunTileTarget(test::kFy4aDate, "0345", box));
    }
    return out;
}

std::vector<std::string> Seen() {
    std::vector<std::string> out;
    for (const auto& request : Simulator().Requests()) {
        out.push_back(request.endpoint + " " + request.target);
    }
    return out;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

struct FailoverCase {
    int source; // 0 FengYun-4A, 1 Himawari-8
    int quality;
    Dead dead;
};

std::string CaseName(const ::testing::TestParamInfo<FailoverCase>& info) {
    return std::string(info.param.source == 0 ? "FengYun" : "Himawari") +
           (info.param.quality == 0 ? "Fast" : "Hd") + "First" + NameOf(info.param.dead);
}

class ServerFailoverTest : public ::testing::TestWithParam<FailoverCase> {
protected:
    void SetUp() override {
        test::ResetSimulator();
        environment_.dataFolder = platform::Utf8ToGbkBytes(folder_.path().string()) + "/data";
        platform::MakeDirectories(environment_.dataFolder);
        environment_.endpoints = test::SimulatorEndpoints();
        environment_.limits = TestLimits();
    }
    void TearDown() override { test::ResetSimulator(); } // lets hanging requests go

    test::TempDir folder_;
    CycleEnvironment environment_;
};

// The dead base is first in its list; the second serves. For Himawari-8 the dead one is the
// download server with its "/himawari8" root and the one that serves the mirror without it; for
// FengYun-4A the mirror plays the dead base of every role, before the real servers.
TEST_P(ServerFailoverTest, TheSecondBaseServesAndIsAskedFirstNextTime) {
    const FailoverCase c = GetParam();
    const bool hd = c.quality == 1;
    const std::string kDead = c.source == 1 ? "himawari" : "himawari-mirror";
    Endpoints& endpoints = environment_.endpoints;
    const std::string mirror = Simulator().Address(Endpoint::HimawariMirror);
    if (c.source == 1) {
        endpoints.himawariServers = {Simulator().Address(Endpoint::Himawari) + "/himawari8",
                                     mirror};
        Simulator().SetFault(Endpoint::Himawari, FaultOf(c.dead));
    } else {
        endpoints.fy4aImageServers.insert(endpoints.fy4aImageServers.begin(), mirror);
        endpoints.fy4aQueryServers.insert(endpoints.fy4aQueryServers.begin(), mirror);
        endpoints.fy4aTileServers.insert(endpoints.fy4aTileServers.begin(), mirror);
        Simulator().SetFault(Endpoint::HimawariMirror, FaultOf(c.dead));
    }
    // What the dead base is asked when it answers at all: the index (or query, or first tile)
    // and nothing more, since no picture can follow from it.
    const bool recorded = c.dead != Dead::Down;
    std::vector<std::string> served;
    std::vector<std::string> first;
    if (c.source == 1) {
        if (recorded) {
            first.push_back(kDead + " /himawari8/img/FULL_24h/latest.json");
        }
        served = HimawariTargets("himawari-mirror", "", hd);
        Append(first, served);
    } else if (!hd) {
        if (recorded) {
            first.push_back(kDead + " " + kFy4aThumbnail);
        }
        served = {"fy4a-image " + kFy4aThumbnail};
        Append(first, served);
    } else {
        served = {std::string("fy4a-query ") + test::kFengYunQueryTarget};
        Append(served, FengYunTileTargets("fy4a-tile"));
        if (recorded) {
            first.push_back(kDead + " " + test::kFengYunQueryTarget);
        }
        first.push_back(served[0]);
        if (recorded) {
            first.push_back(FengYunTileTargets(kDead)[0]);
        }
        Append(first, FengYunTileTargets("fy4a-tile"));
    }

    RecordedHost host({.quality = c.quality, .source = c.source, .setWallpaper = false});
    RunRefreshCycle(c.quality, host, environment_);
    const std::vector<Text> expectedLog =
        hd ? std::vector<Text>{kStart, kDone} : std::vector<Text>{kStart, kDone, kFraming, kFramed};
    EXPECT_EQ(host.Messages(), expectedLog);
    EXPECT_EQ(host.Pictures().size(), 1u);
    EXPECT_TRUE(platform::ReadWholeFile(environment_.dataFolder + "/vxmr_1.png"));
    EXPECT_EQ(Seen(), first);

    // The next refresh (the runner's copy of the environment shares the memory) starts at the
    // base that served.
    Simulator().ClearRequests();
    RecordedHost again({.quality = c.quality, .source = c.source, .setWallpaper = false});
    CycleEnvironment copy = environment_;
    RunRefreshCycle(c.quality, again, copy);
    EXPECT_EQ(again.Messages(), expectedLog);
    EXPECT_EQ(Seen(), served);
}

std::vector<FailoverCase> AllCases() {
    std::vector<FailoverCase> cases;
    for (int source : {0, 1}) {
        for (int quality : {0, 1}) {
            for (Dead dead : {Dead::Down, Dead::Forbidden, Dead::Hang}) {
                cases.push_back({source, quality, dead});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryRoleAndFailure, ServerFailoverTest, ::testing::ValuesIn(AllCases()),
                         CaseName);

// Every Himawari-8 base dead (one hangs, one refuses): the cycle logs exactly what a single
// dead server gives, then falls back to FengYun-4A when allowed.
TEST(ServerFailoverCycle, AllBasesDeadGivesThePartFailureLinesThenTheFallback) {
    for (int quality : {0, 1}) {
        for (bool fallback : {false, true}) {
            SCOPED_TRACE("quality " + std::to_string(quality) + " fallback " +
                         std::to_string(fallback));
            test::ResetSimulator();
            test::TempDir folder;
            CycleEnvironment environment;
            environment.dataFolder = platform::Utf8ToGbkBytes(folder.path().string()) + "/data";
            platform::MakeDirectories(environment.dataFolder);
            environment.endpoints = test::SimulatorEndpoints();
            environment.endpoints.himawariServers.push_back(
                Simulator().Address(Endpoint::HimawariMirror));
            environment.limits = TestLimits();
            Simulator().SetFault(Endpoint::Himawari, Fault::Hang);
            Simulator().SetFault(Endpoint::HimawariMirror, Fault::Down);

            RecordedHost host({.quality = quality,
                               .source = 1,
                               .setWallpaper = false,
                               .switchOnFailure = fallback});
            RunRefreshCycle(quality, host, environment);
            std::vector<Text> expected = {kStart, kFailed};
            if (fallback) {
                expected.push_back(kToFengYun);
                expected.push_back(kDone);
                if (quality == 0) {
                    expected.push_back(kFraming);
                    expected.push_back(kFramed);
                }
            }
            EXPECT_EQ(host.Messages(), expected);
            test::ResetSimulator();
        }
    }
}

// However the servers behave, one source gives up when its budget is spent: both bases hang
// far longer than the budget, and the second is not even asked.
TEST(ServerFailoverBudget, ASourceGivesUpWhenItsBudgetIsSpent) {
    test::ResetSimulator();
    Endpoints endpoints = test::SimulatorEndpoints();
    endpoints.himawariServers.push_back(Simulator().Address(Endpoint::HimawariMirror));
    Simulator().SetFault(Endpoint::Himawari, Fault::Hang);
    Simulator().SetFault(Endpoint::HimawariMirror, Fault::Hang);
    FetchLimits limits; // the real time-outs: a minute of silence before a request is dropped
    limits.budgetMs = 1'000;
    LastServers last;
    const auto started = Clock::now();
    EXPECT_TRUE(FetchHimawariHd(endpoints, &last, limits).empty());
    const auto took = Clock::now() - started;
    const std::vector<std::string> seen = Seen();
    test::ResetSimulator();
    EXPECT_LT(took, std::chrono::seconds(10)) << "the budget did not end the hanging request";
    EXPECT_EQ(seen, (std::vector<std::string>{"himawari /himawari8/img/FULL_24h/latest.json"}));
    EXPECT_EQ(last.Get(ServerRole::Himawari), 0u);
}

} // namespace
} // namespace vexmora
