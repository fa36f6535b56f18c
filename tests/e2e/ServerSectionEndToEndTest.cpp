// The real program built with the operators' public addresses follows a server that moved: its
// settings file's section [服务器] points every role at the simulator on loopback, and a fast
// Himawari-8 refresh (failing over from a refusing first base), an HD FengYun refresh (FengYun-4B
// first, whose list of 2019 is stale by the real clock, then FengYun-4A's tiles) and a fast
// FengYun refresh (FengYun-4B's thumbnail) all complete.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/FileAndWait.h"
#include "tests/support/TempDir.h"
#include "tools/satsim/SatelliteSimulator.h"

namespace vexmora {
namespace {

using test::ReadFile;
using test::WaitFor;

namespace fs = std::filesystem;
using satsim::Endpoint;
using satsim::Fault;
using Clock = std::chrono::steady_clock;

TEST(ServerSectionEndToEnd, APublicBuildRefreshesFromTheServersOfItsSettingsFile) {
    if (!VEXMORA_E2E_MAIN_READS_SERVERS)
        GTEST_SKIP() << "app/main.cpp does not read the [服务器] section yet (LoadEndpoints)";
    satsim::SimulatorOptions options;
    options.fixedNow = 1565582400; // 2019-08-12 04:00 UTC
    satsim::SatelliteSimulator simulator(options);
    ASSERT_NO_THROW(simulator.Start());
    simulator.SetFault(Endpoint::Himawari, Fault::Forbidden);

    test::TempDir run;
    const fs::path app = run.path() / "vexmora";
    fs::copy_file(VEXMORA_E2E_PUBLIC_APP, app);
    const fs::path data = run.path() / "data";
    fs::create_directories(data);
    const fs::path home = run.path() / "home";
    fs::create_directories(home);
    const std::string site = simulator.Address(Endpoint::Site);
    const std::string servers = "[服务器]\r\n"
                                "fy4b-image=" +
                                simulator.Address(Endpoint::Fy4bImage) +
                                "\r\n"
                                "fy4a-image=" +
                                simulator.Address(Endpoint::Fy4aImage) +
                                "\r\n"
                                "fy4a-query=" +
                                simulator.Address(Endpoint::Fy4aQuery) +
                                "\r\n"
                                "fy4a-tile=" +
                                simulator.Address(Endpoint::Fy4aTile) +
                                "\r\n"
                                "himawari=" +
                                simulator.Address(Endpoint::Himawari) + "/himawari8 " +
                                simulator.Address(Endpoint::HimawariMirror) +
                                "\r\n"
                                "fy4a-site=" +
                                site + "/fy4a\r\nhimawari-site=" + site +
                                "/himawari\r\n"
                                "update-page=" +
                                site + "/update.html\r\n";

    // Runs the program until it has written vxmr_1.png; returns that file's bytes.
    auto refresh = [&](const std::string& options) -> std::string {
        fs::remove(data / "vxmr_1.png");
        std::ofstream(data / "vxmr.ini", std::ios::binary)
            << platform::Utf8ToGbkBytes("[设置]\r\n" + options + "\r\n" + servers);
        const fs::path log = run.path() / "vexmora.log";
        auto program = test::BackgroundProcess::Start(
            {"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", app.string(), log.string()},
            {{"HOME", home.string()},
             {"XDG_DATA_HOME", (home / ".local/share").string()},
             {"XDG_CONFIG_HOME", (home / ".config").string()},
             {"XDG_RUNTIME_DIR", run.path().string()},
             {"QT_QPA_PLATFORM", "offscreen"},
             {"TMPDIR", run.path().string()}});
        if (!program) {
            ADD_FAILURE() << "the program did not start";
            return {};
        }
        // Replaced atomically: a file that exists is whole.
        const bool written =
            WaitFor([&] { return !program->Running() || fs::exists(data / "vxmr_1.png"); },
                    std::chrono::seconds(30));
        EXPECT_TRUE(written) << "no picture after 30 s: " << ReadFile(log);
        EXPECT_TRUE(program->Running()) << "the program ended: " << ReadFile(log);
        program->Stop();
        return ReadFile(data / "vxmr_1.png");
    };

    // Fast Himawari-8: the first base answers 403, the mirror serves the thumbnail as it is.
    EXPECT_EQ(refresh("图片来源=1\r\n图片画质=0"), simulator.HimawariThumbnail());
    // HD FengYun: the four FengYun-4A tiles joined into one bitmap.
    const std::string joined = refresh("图片来源=0\r\n图片画质=1");
    EXPECT_EQ(joined.substr(0, 2), "BM");
    // Fast FengYun: FengYun-4B's thumbnail, cut to its disk and scaled to 550 x 550.
    const std::string thumbnail = refresh("图片来源=0\r\n图片画质=0");
    EXPECT_EQ(thumbnail.substr(0, 2), "BM");

    std::vector<std::string> seen;
    for (const auto& request : simulator.Requests()) {
        if (request.endpoint == "fy4b-image")
            seen.push_back(request.endpoint + " " + request.target);
        else if (request.endpoint != "site")
            seen.push_back(request.endpoint);
    }
    const std::string list = std::string("fy4b-image ") + simulator.Fy4bListPath();
    const std::string fy4bThumbnail = std::string("fy4b-image ") + simulator.Fy4bThumbnailPath();
    const std::vector<std::string> expected = {
        "himawari",  "himawari-mirror", "himawari-mirror", list,        "fy4a-query",
        "fy4a-tile", "fy4a-tile",       "fy4a-tile",       "fy4a-tile", fy4bThumbnail};
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace vexmora
