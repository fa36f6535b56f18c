// The real vexmora.exe under Wine against the native satellite simulator: the exe from the
// Windows build, copied alone into a folder with a Chinese name and a settings file whose
// section [服务器] points every server at the simulator, runs in a fresh Wine prefix inside Wine's
// virtual desktop on a private Xvfb. One fast FengYun refresh with the stretched wallpaper; a
// second copy refused; the close question answered "是". Before that, the exe's own resources.
//
// The Windows build registers this test with the exe's path (VEXMORA_WINDOWS_EXE) and the probe
// that reads and drives the program's Windows side (VEXMORA_WINE_PROBE); a missing one fails it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/CodePage.h"
#include "platform/CommandRunner.h"
#include "platform/ImageCodec.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/FileAndWait.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "tools/satsim/SatelliteSimulator.h"

namespace vexmora {
namespace {

using test::ReadFile;
using test::WaitFor;

namespace fs = std::filesystem;
using satsim::Endpoint;
using Clock = std::chrono::steady_clock;
using platform::CommandResult;

Bytes AsBytes(const std::string& data) {
    return Bytes(data.begin(), data.end());
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Width, height and bits a pixel from an uncompressed BMP's header, when the file holds all the
// rows the header claims.
struct BitmapShape {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool operator==(const BitmapShape&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BitmapShape& shape) {
    return out << shape.width << "x" << shape.height << "x" << shape.bitsPerPixel;
}

std::optional<BitmapShape> ReadBitmapShape(const std::string& data) {
    auto u32 = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(data[at + i]);
        return value;
    };
    if (data.size() < 54 || data.compare(0, 2, "BM") != 0)
        return std::nullopt;
    BitmapShape shape;
    shape.width = static_cast<int>(u32(18));
    const int height = static_cast<int>(u32(22));
    shape.height = height < 0 ? -height : height;
    shape.bitsPerPixel = static_cast<unsigned char>(data[28]) | data[29] << 8;
    if (shape.width <= 0 || shape.height <= 0 || shape.bitsPerPixel % 8 != 0)
        return std::nullopt;
    const std::size_t stride =
        (static_cast<std::size_t>(shape.width) * shape.bitsPerPixel / 8 + 3) / 4 * 4;
    if (data.size() < u32(10) + stride * shape.height)
        return std::nullopt;
    return shape;
}

// Today's day of the month in local time, as the program writes it.
std::string DayOfMonth() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return std::to_string(local.tm_mday);
}

// The blue, green and red bytes of one pixel of a 24-bit bottom-up BMP (counted from the top).
std::string BitmapPixel(const std::string& data, int x, int y) {
    const auto shape = ReadBitmapShape(data);
    if (!shape || shape->bitsPerPixel != 24)
        return {};
    const std::size_t stride = (static_cast<std::size_t>(shape->width) * 3 + 3) / 4 * 4;
    const std::size_t offset =
        static_cast<unsigned char>(data[10]) | static_cast<unsigned char>(data[11]) << 8;
    return data.substr(offset + stride * (shape->height - 1 - y) + x * 3, 3);
}

// NAME=VALUE lines.
std::map<std::string, std::string> Values(const std::string& lines) {
    std::map<std::string, std::string> values;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// A Wine session of this test's own: a fresh prefix and HOME under `root`, its programs drawn
// inside Wine's virtual desktop on `display`, Chinese as the user's language. The variables are
// set in this process, so every program it starts inherits them. Ends the session's server and
// everything in it when it goes.
class WineSession {
public:
    WineSession(const fs::path& root, const std::string& display) : root_(root) {
        const fs::path home = root / "home";
        fs::create_directories(home);
        environment_.Set("HOME", home.string());
        environment_.Set("WINEPREFIX", (root / "prefix").string());
        environment_.Set("WINEDEBUG", "-all");
        // No Mono or Gecko prompts, no menu entries in HOME, and no host browser behind
        // ShellExecute.
        environment_.Set("WINEDLLOVERRIDES",
                         "mscoree,mshtml=;winemenubuilder.exe=d;winebrowser.exe=d");
        environment_.Set("XDG_CONFIG_HOME", (home / ".config").string());
        environment_.Set("XDG_DATA_HOME", (home / ".local/share").string());
        environment_.Set("XDG_CACHE_HOME", (home / ".cache").string());
        environment_.Set("DISPLAY", display);
        environment_.Unset("WAYLAND_DISPLAY");
        // The program's texts are wide, but Wine picks its fonts (and the font fallback that
        // finds a Chinese font) by the user's locale.
        environment_.Set("LC_ALL", "zh_CN.UTF-8");
        const std::string locales = ChineseLocaleFolder();
        if (!locales.empty())
            environment_.Set("LOCPATH", locales);
    }

    ~WineSession() {
        if (!started_)
            return;
        Shell("wineserver -k; wineserver -w", 60000);
        // Debian's Wine keeps the server's socket folder at /tmp/wine-XXXXXX, named in the prefix.
        std::string folder = ReadFile(root_ / "prefix" / "wineserver");
        while (!folder.empty() && (folder.back() == '\n' || folder.back() == '\r'))
            folder.pop_back();
        if (folder.rfind("wine-", 0) == 0 && folder.find('/') == std::string::npos) {
            std::error_code ignored;
            fs::remove_all(fs::path("/tmp") / folder, ignored);
        }
    }

    // Creates the prefix with the virtual desktop switched on for every program, and starts the
    // server and Wine's background services with their output away from any pipe of ours (they
    // outlive the commands that start them).
    std::string Create() {
        started_ = true;
        const CommandResult boot = Shell(
            "wine wineboot --init >/dev/null 2>&1 && wineserver -w && wineserver -p && "
            "wine reg add 'HKCU\\Software\\Wine\\Explorer' /v Desktop /d Default /f "
            ">/dev/null 2>&1 && "
            "wine reg add 'HKCU\\Software\\Wine\\Explorer\\Desktops' /v Default /d 1024x768 /f "
            ">/dev/null 2>&1 && wine cmd /c exit >/dev/null 2>&1",
            240000);
        return boot.Succeeded() ? "" : platform::DescribeFailure("wineboot", boot, 240000);
    }

    // Runs a Windows program to its end; its standard error goes to `errors`.
    CommandResult Run(const std::vector<std::string>& arguments, long limitMs) {
        std::vector<std::string> command = {"/bin/sh", "-c", "exec wine \"$@\" 2>>\"$0\"",
                                            (root_ / "wine-errors.log").string()};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return platform::SystemCommandRunner().Run(command, limitMs);
    }

    // Starts a Windows program in the background, its output into `log`.
    std::unique_ptr<test::BackgroundProcess> Start(const fs::path& program, const fs::path& log) {
        return test::BackgroundProcess::Start(
            {"/bin/sh", "-c", "exec wine \"$0\" >\"$1\" 2>&1", program.string(), log.string()});
    }

    // A Windows path of the prefix's drive C as the Linux path it stands for.
    fs::path LinuxPath(std::string windowsPath) const {
        if (windowsPath.size() < 3 ||
            (windowsPath.compare(0, 3, "C:\\") != 0 && windowsPath.compare(0, 3, "c:\\") != 0))
            return {};
        for (char& c : windowsPath)
            if (c == '\\')
                c = '/';
        return root_ / "prefix" / "drive_c" / windowsPath.substr(3);
    }

private:
    CommandResult Shell(const std::string& script, long limitMs) {
        return platform::SystemCommandRunner().Run({"/bin/sh", "-c", script}, limitMs);
    }

    // zh_CN.UTF-8 from the system when it has one; otherwise compiled once (localedef, from the
    // locales package) into the build folder and found through LOCPATH.
    static std::string ChineseLocaleFolder() {
        const CommandResult installed = platform::SystemCommandRunner().Run({"locale", "-a"});
        std::istringstream names(installed.output);
        for (std::string name; names >> name;)
            if (name == "zh_CN.utf8" || name == "zh_CN.UTF-8")
                return "";
        const fs::path folder = VEXMORA_WINE_E2E_LOCALES;
        if (!fs::exists(folder / "zh_CN.UTF-8" / "LC_CTYPE")) {
            fs::create_directories(folder);
            platform::SystemCommandRunner().Run(
                {"localedef", "-i", "zh_CN", "-f", "UTF-8", (folder / "zh_CN.UTF-8").string()},
                120000);
        }
        return folder.string();
    }

    fs::path root_;
    test::ScopedEnvironment environment_;
    bool started_ = false;
};

TEST(WineEndToEnd, TheWindowsProgramRefreshesSetsTheWallpaperRefusesASecondCopyAndQuits) {
    const std::string exe = Variable("VEXMORA_WINDOWS_EXE");
    const std::string probe = Variable("VEXMORA_WINE_PROBE");
    ASSERT_TRUE(!exe.empty() && fs::exists(exe)) << "VEXMORA_WINDOWS_EXE names no file: " << exe;
    ASSERT_TRUE(!probe.empty() && fs::exists(probe))
        << "VEXMORA_WINE_PROBE names no file: " << probe;
    for (const char* tool : {"wine", "wineserver", "Xvfb", "import"})
        ASSERT_TRUE(platform::SystemCommandRunner().IsInstalled(tool)) << tool << " is missing";

    satsim::SimulatorOptions options;
    options.portBase = VEXMORA_WINE_E2E_PORT_BASE;
    satsim::SatelliteSimulator simulator(options);
    ASSERT_NO_THROW(simulator.Start());
    // The current version, and no link: the start-up check neither asks nor opens a browser.
    simulator.SetUpdatePage("2.0", "Wine", "");

    test::TempDir dir;
    const auto xvfb = test::Xvfb::Start(1024, 768);
    ASSERT_TRUE(xvfb) << "Xvfb did not start";
    WineSession wine(dir.path() / "wine", xvfb->display());
    const std::string created = wine.Create();
    ASSERT_EQ(created, "");

    // The exe alone in a folder whose name needs the wide calls.
    const fs::path run = dir.path() / u8"Vexmora 地球";
    const fs::path data = run / "data";
    fs::create_directories(data);
    const fs::path program = run / "vexmora.exe";
    fs::copy_file(exe, program);
    // Wallpaper on, stretched, 640 x 480, FengYun, fast.
    const std::string optionsText = "[设置]\r\n设置壁纸=真\r\n图片位置=2\r\n图片大小=0\r\n"
                                    "图片来源=0\r\n图片画质=0\r\n";
    const std::string site = simulator.Address(Endpoint::Site);
    const std::string servers = "[服务器]\r\nfy4b-image=" + simulator.Address(Endpoint::Fy4bImage) +
                                "\r\nfy4a-image=" + simulator.Address(Endpoint::Fy4aImage) +
                                "\r\nfy4a-query=" + simulator.Address(Endpoint::Fy4aQuery) +
                                "\r\nfy4a-tile=" + simulator.Address(Endpoint::Fy4aTile) +
                                "\r\nhimawari=" + simulator.Address(Endpoint::Himawari) +
                                "/himawari8" + "\r\nfy4a-site=" + site +
                                "/fy4a\r\nhimawari-site=" + site +
                                "/himawari\r\nupdate-page=" + site + "/update.html\r\n";
    std::ofstream(data / "vxmr.ini", std::ios::binary)
        << platform::Utf8ToGbkBytes(optionsText + servers);

    // A Chinese session (Wine picks a font for the texts by it): the locale was found.
    EXPECT_EQ(wine.Run({probe, "codepage"}, 30000).output, "936\n");

    // The exe carries its icon and the version 2.0.
    const auto resources = Values(wine.Run({probe, "resources", program.string()}, 30000).output);
    EXPECT_EQ(resources, (std::map<std::string, std::string>{{"FileVersion", "2.0"},
                                                             {"ProductVersion", "2.0"},
                                                             {"ProductName", "Vexmora"},
                                                             {"Icon", "yes"}}));

    const fs::path log = dir.path() / "vexmora.log";
    const std::string dayAtStart = DayOfMonth();
    const auto first = wine.Start(program, log);
    ASSERT_TRUE(first) << "wine did not start";
    auto output = [&] { return "wine's output:\n" + ReadFile(log); };

    // The refresh: the picture as downloaded (cut and scaled to 550 x 550) and the framed one.
    ASSERT_TRUE(WaitFor(
        [&] {
            return !first->Running() ||
                   (fs::exists(data / "vxmr_1.png") && fs::exists(data / "vxmr.png"));
        },
        std::chrono::seconds(120)))
        << "no pictures after 120 s; " << output();
    ASSERT_TRUE(first->Running()) << "the program ended; " << output();
    EXPECT_EQ(ReadBitmapShape(ReadFile(data / "vxmr_1.png")), (BitmapShape{550, 550, 24}));
    const std::string framed = ReadFile(data / "vxmr.png");
    EXPECT_EQ(ReadBitmapShape(framed), (BitmapShape{640, 480, 24}));

    // The wallpaper: the desktop settings of position 2 and the picture the desktop shows.
    std::map<std::string, std::string> desktop;
    const bool wallpaperSet = WaitFor(
        [&] {
            desktop = Values(wine.Run({probe, "desktop"}, 30000).output);
            // The picture is handed over first, its style written after it.
            return desktop["SPI_GETDESKWALLPAPER"].find("vexmora-wallpaper") != std::string::npos &&
                   desktop["WallpaperStyle"] == "2" && desktop["TileWallpaper"] == "2";
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(wallpaperSet) << "the desktop shows " << desktop["SPI_GETDESKWALLPAPER"];
    EXPECT_EQ(desktop["WallpaperStyle"], "2");
    EXPECT_EQ(desktop["TileWallpaper"], "2");
    EXPECT_EQ(desktop["Wallpaper"], desktop["SPI_GETDESKWALLPAPER"]);
    // The file it names holds the framed picture (re-encoded as the desktop takes it).
    const fs::path shown = wine.LinuxPath(desktop["Wallpaper"]);
    const auto shownPicture = platform::DecodeImage(AsBytes(ReadFile(shown)));
    ASSERT_TRUE(shownPicture) << "no picture in " << shown;
    ASSERT_EQ(shownPicture->width, 640);
    ASSERT_EQ(shownPicture->height, 480);
    for (const auto& [x, y] : {std::pair{320, 240}, std::pair{10, 10}, std::pair{200, 400}}) {
        const auto at = static_cast<std::size_t>(y * 640 + x) * 4;
        EXPECT_EQ(
            std::string(shownPicture->pixels.begin() + at, shownPicture->pixels.begin() + at + 3),
            BitmapPixel(framed, x, y))
            << "pixel " << x << "," << y;
    }

    // A second copy says so in a box and ends with 0 once the box is closed.
    auto second =
        std::async(std::launch::async, [&] { return wine.Run({program.string()}, 90000); });
    const CommandResult box = wine.Run({probe, "answer", "second-copy"}, 60000);
    EXPECT_EQ(box.exitCode, 0) << box.output;
    EXPECT_EQ(box.output, "已运行本程序，请勿重复运行！\n");
    const CommandResult secondEnd = second.get();
    EXPECT_TRUE(secondEnd.started && !secondEnd.timedOut && secondEnd.exitCode == 0)
        << platform::DescribeFailure("the second vexmora.exe", secondEnd, 90000);
    EXPECT_TRUE(first->Running()) << "the first copy ended with the second; " << output();

    // The window with its Chinese texts, as an artifact.
    const fs::path artifacts = Variable("VEXMORA_WINE_E2E_ARTIFACTS").empty()
                                   ? fs::path(VEXMORA_WINE_E2E_ARTIFACTS)
                                   : fs::path(Variable("VEXMORA_WINE_E2E_ARTIFACTS"));
    fs::create_directories(artifacts);
    const fs::path screenshot = artifacts / "wine-e2e-window.png";
    const CommandResult shot =
        platform::SystemCommandRunner().Run({"import", "-display", xvfb->display(), "-window",
                                             "root", "-crop", "580x520+0+0", screenshot.string()});
    EXPECT_TRUE(shot.Succeeded()) << platform::DescribeFailure("import", shot);
    std::cout << "screenshot: " << screenshot.string() << "\n";

    // The close button's question, answered "是": every option saved, the program ends.
    const CommandResult close = wine.Run({probe, "close"}, 30000);
    EXPECT_EQ(close.exitCode, 0) << close.output;
    const CommandResult question = wine.Run({probe, "answer", "close"}, 60000);
    EXPECT_EQ(question.output, "点击“是”关闭程序，点击“否”最小化托盘隐藏程序。\n");
    EXPECT_TRUE(WaitFor([&] { return !first->Running(); }, std::chrono::seconds(30)))
        << "the program still runs after \"是\"; " << output();

    // The settings file stays GBK: the options as set and as saved, the day of the update
    // check, and the section of servers untouched.
    const std::string settings = ReadFile(data / "vxmr.ini");
    for (const std::string line : {"设置壁纸=真", "开机启动=假", "后台运行=假", "图片位置=2",
                                   "图片大小=0", "图片来源=0", "图片画质=0"})
        EXPECT_NE(settings.find(platform::Utf8ToGbkBytes(line + "\r\n")), std::string::npos)
            << line << " is missing from " << platform::GbkToUtf8(settings);
    // The day of the start-up check (the run may have passed midnight).
    const bool dayWritten =
        settings.find(platform::Utf8ToGbkBytes("当前日期=" + dayAtStart + "\r\n")) !=
            std::string::npos ||
        settings.find(platform::Utf8ToGbkBytes("当前日期=" + DayOfMonth() + "\r\n")) !=
            std::string::npos;
    EXPECT_TRUE(dayWritten) << platform::GbkToUtf8(settings);
    EXPECT_NE(settings.find(platform::Utf8ToGbkBytes(servers)), std::string::npos)
        << platform::GbkToUtf8(settings);
}

} // namespace
} // namespace vexmora
