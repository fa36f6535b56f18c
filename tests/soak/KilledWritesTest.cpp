// The program's writing side killed with SIGKILL at random moments of its refresh cycles and
// settings writes, then started again: every file is whole (old or new, never partial), the
// start goes through, and after it no temporary of a cut-off write is left. And its cycles into
// a data folder that is read-only or full: they run to their end and lose nothing.

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "shell/Settings.h"
#include "tests/soak/SimulatorProcess.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;

std::string FileBytes(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::uint32_t Little32(const std::string& bytes, size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

// A picture ends where its format says it ends: a BMP's length field and rows, a PNG's IEND
// chunk, a JPEG's end-of-image marker. A cut file fails all three.
bool IsWholePicture(const std::string& bytes) {
    if (bytes.size() >= 54 && bytes.compare(0, 2, "BM") == 0) {
        const std::uint32_t width = Little32(bytes, 18);
        const std::uint32_t height = Little32(bytes, 22);
        const unsigned bits = static_cast<unsigned char>(bytes[28]);
        const size_t row = (static_cast<size_t>(width) * bits / 8 + 3) / 4 * 4;
        return Little32(bytes, 2) == bytes.size() &&
               bytes.size() >= Little32(bytes, 10) + row * height;
    }
    static const std::string kPngEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    if (bytes.size() > 20 && bytes.compare(1, 3, "PNG") == 0) {
        return bytes.compare(bytes.size() - kPngEnd.size(), kPngEnd.size(), kPngEnd) == 0;
    }
    if (bytes.size() > 4 && bytes.compare(0, 2, "\xFF\xD8") == 0) {
        return bytes.compare(bytes.size() - 2, 2, "\xFF\xD9") == 0;
    }
    return false;
}

// The settings file as whole writes leave it: the section, then the options it has so far, each
// "key=value" line complete, with a value a write can give.
bool IsWholeSettingsFile(const std::string& text) {
    const std::string header = "[" + SettingsSection() + "]\r\n";
    if (text.compare(0, header.size(), header) != 0) {
        return false;
    }
    size_t at = header.size();
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            return false;
        }
        const std::string line = text.substr(at, end - at);
        const size_t equals = line.find('=');
        if (equals == std::string::npos) {
            return false;
        }
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        const bool known = std::any_of(OptionKeys().begin(), OptionKeys().end(),
                                       [&](const OptionKey& o) { return KeyText(o.key) == key; });
        const bool valid = value == FlagText(true) || value == FlagText(false) ||
                           (value.size() == 1 && value[0] >= '0' && value[0] <= '3');
        if (!known || !valid) {
            return false;
        }
        at = end + 2;
    }
    return true;
}

std::vector<std::string> AddressArguments(const test::SimulatorProcess& sim) {
    const Endpoints& e = sim.ServerEndpoints();
    std::string himawari = e.himawariServers.front();
    himawari.resize(himawari.size() - std::string("/himawari8").size());
    return {"VEXMORA_FY4B_IMAGE_SERVER=" + e.fy4bImageServers.front(),
            "VEXMORA_FY4A_IMAGE_SERVER=" + e.fy4aImageServers.front(),
            "VEXMORA_FY4A_QUERY_SERVER=" + e.fy4aQueryServers.front(),
            "VEXMORA_FY4A_TILE_SERVER=" + e.fy4aTileServers.front(),
            "VEXMORA_HIMAWARI_SERVER=" + himawari};
}

std::vector<std::string> WriterArguments(const fs::path& run, const test::SimulatorProcess& sim) {
    // The shell prints the writer's process id first, so the test can kill the writer itself.
    std::vector<std::string> arguments = {"/bin/sh", "-c", "echo $$; exec \"$0\" \"$@\"",
                                          VEXMORA_REFRESH_WRITER, run.string()};
    for (const auto& address : AddressArguments(sim)) {
        arguments.push_back(address);
    }
    return arguments;
}

TEST(KilledWrites, EveryFileIsWholeAndTheNextStartLeavesNoTemporary) {
    test::SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Ready()) << "the simulator did not start";
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    std::mt19937 random(4242);
    constexpr int kKills = 25;
    int leftoversFound = 0;
    int cyclesDone = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        auto writer =
            test::BackgroundProcess::Start(WriterArguments(dir.path(), simulator), {}, true);
        ASSERT_TRUE(writer);
        std::string line;
        ASSERT_TRUE(writer->ReadLine(line, 10000));
        const pid_t pid = std::stoi(line);
        ASSERT_TRUE(writer->ReadLine(line, 10000) && line == "started") << line;
        // Somewhere in its first few cycles, often inside a write of a picture or the settings.
        const auto killAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 1500);
        while (std::chrono::steady_clock::now() < killAt) {
            const int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                  killAt - std::chrono::steady_clock::now())
                                                  .count());
            if (writer->ReadLine(line, std::max(left, 1)) && line.rfind("cycle", 0) == 0) {
                ++cyclesDone;
            }
        }
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        writer.reset();

        for (const auto& entry : fs::directory_iterator(data)) {
            const std::string name = entry.path().filename().string();
            if (platform::IsWriteTemporaryName(name)) {
                ++leftoversFound;
                continue;
            }
            const std::string bytes = FileBytes(entry.path());
            if (name == "vxmr.ini") {
                EXPECT_TRUE(IsWholeSettingsFile(bytes)) << bytes;
            } else {
                EXPECT_TRUE(name == "vxmr.png" || name == "vxmr_1.png") << name;
                EXPECT_TRUE(IsWholePicture(bytes)) << name << ", " << bytes.size() << " bytes";
            }
        }

        // Started again: the start goes through and leaves no temporary.
        auto again = test::BackgroundProcess::Start(
            {VEXMORA_REFRESH_WRITER, dir.path().string(), "--start-only"}, {}, true);
        ASSERT_TRUE(again);
        ASSERT_TRUE(again->ReadLine(line, 10000) && line == "started");
        for (const auto& entry : fs::directory_iterator(data)) {
            EXPECT_FALSE(platform::IsWriteTemporaryName(entry.path().filename().string()))
                << entry.path();
        }
    }
    std::printf("[ FIGURES  ] %d kills after %d whole cycles in all; %d temporaries of cut-off "
                "writes found and removed by the next start\n",
                kKills, cyclesDone, leftoversFound);
}

// Four cycles, one of each source and quality, into a data folder made read-only or full in a
// mount namespace of the writer's own. A picture that cannot be written makes the cycle a
// failed update; what must hold besides is that every cycle ends, the files there before are
// untouched, and a full folder holds no partial file and no temporary afterwards.
TEST(DataFolderFaults, CyclesRunToTheirEndAndLoseNothing) {
    test::SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Ready()) << "the simulator did not start";
    struct Case {
        const char* fault;
        const char* mount; // the shell's mount command for the data folder "$d"
    } cases[] = {
        {"read-only data folder", "mount -o bind,ro \"$d\" \"$d\""},
        {"full data folder (a 64 KiB tmpfs)", "mount -t tmpfs -o size=64k tmpfs \"$d\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        test::TempDir dir;
        const fs::path data = dir.path() / "data";
        fs::create_directories(data);
        const std::string oldIni =
            "[" + SettingsSection() + "]\r\n" + KeyText(SettingKey::Size) + "=2\r\n";
        std::ofstream(data / "vxmr.ini", std::ios::binary) << oldIni;
        std::ofstream(data / "vxmr.png", std::ios::binary) << "old framed picture";
        // After the cycles, the folder as the writer saw it: each file's name and size.
        const std::string script =
            std::string("d=$1; shift; ") + c.mount +
            " || { echo unavailable; exit 0; }; \"$@\"; "
            "for f in \"$d\"/*; do echo \"file ${f##*/} $(wc -c <\"$f\")\"; done";
        std::vector<std::string> arguments = {"unshare",
                                              "-m",
                                              "--propagation",
                                              "private",
                                              "/bin/sh",
                                              "-c",
                                              script,
                                              "sh",
                                              data.string(),
                                              VEXMORA_REFRESH_WRITER,
                                              dir.path().string(),
                                              "--cycles",
                                              "4"};
        for (const auto& address : AddressArguments(simulator)) {
            arguments.push_back(address);
        }
        auto writer = test::BackgroundProcess::Start(arguments, {}, true);
        ASSERT_TRUE(writer);
        std::vector<std::string> lines;
        std::string line;
        while (writer->ReadLine(line, 60000)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        if (!lines.empty() && lines.front() == "unavailable") {
            std::cout << "[ SKIPPED  ] " << c.fault << ": no mount namespace here\n";
            continue;
        }
        const auto count = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l.find(text) != std::string::npos;
            });
        };
        EXPECT_EQ(count("cycle "), 4) << "every cycle ended";
        EXPECT_EQ(count("end"), 1);
        // The download arrived, but a picture that cannot be kept is a failed update.
        EXPECT_EQ(count(platform::GbkToUtf8(" 更新地球图片失败。")), 4) << "each failure said";
        EXPECT_EQ(count(platform::GbkToUtf8(" 更新地球图片完成。")), 0) << "no success claimed";
        std::vector<std::string> files;
        for (const auto& l : lines) {
            if (l.rfind("file ", 0) == 0) {
                files.push_back(l.substr(5));
            }
        }
        if (std::string(c.fault).rfind("read-only", 0) == 0) {
            EXPECT_EQ(FileBytes(data / "vxmr.ini"), oldIni);
            EXPECT_EQ(FileBytes(data / "vxmr.png"), "old framed picture");
            EXPECT_FALSE(fs::exists(data / "vxmr_1.png"));
        } else {
            // The settings fit, no picture does: the folder holds whole settings only.
            ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
            EXPECT_EQ(files[0].rfind("vxmr.ini ", 0), 0u) << files[0];
        }
    }
}

} // namespace
} // namespace vexmora
