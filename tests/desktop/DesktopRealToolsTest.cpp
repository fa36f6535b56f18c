// The desktop background against the real tools where they run headless: gsettings with its
// keyfile back end, xfconf-query on a private session bus, and root-window setters on Xvfb.

#include "platform/DesktopBackground.h"

#include "platform/CommandRunner.h"
#include "platform/ImageCodec.h"
#include "tests/desktop/DesktopTesting.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

#include <map>
#include <set>

#include <gtest/gtest.h>

namespace vexmora::platform {
namespace {

using namespace test_desktop;

// The real runner, with some programs hidden as if they were not installed.
class HidingRunner : public CommandRunner {
public:
    // The hidden set is matched against the program name only, that is, the first argument of a
    // command.
    explicit HidingRunner(std::set<std::string> hidden) : hidden_(std::move(hidden)) {}
    CommandResult Run(const std::vector<std::string>& arguments, long timeLimitMs) override {
        // A hidden program gets a default-constructed result instead of being run.
        if (hidden_.count(arguments.front()))
            return {};
        return SystemCommandRunner().Run(arguments, timeLimitMs);
    }
    // Reports a hidden program as absent even when it is installed, so the desktop code chooses
    // among the tools that remain.
    bool IsInstalled(const std::string& program) override {
        return !hidden_.count(program) && SystemCommandRunner().IsInstalled(program);
    }

private:
    std::set<std::string> hidden_;
};

// Fails the test on a non-zero result but still returns the output; tools print their value
// followed by a newline, which the callers' expected strings include.
std::string Query(const std::vector<std::string>& command) {
    const CommandResult result = SystemCommandRunner().Run(command);
    EXPECT_TRUE(result.Succeeded()) << result.errors;
    return result.output;
}

// The keyfile back end with XDG_CONFIG_HOME in the temporary folder makes the real gsettings write
// there rather than into the user's settings.
TEST(DesktopRealToolsTest, GsettingsKeepsPictureAndStyleAndApplyingLeavesTheStyle) {
    CommandRunner& runner = SystemCommandRunner();
    if (!runner.IsInstalled("gsettings") ||
        !runner.Run({"gsettings", "list-keys", "org.gnome.desktop.background"}).Succeeded())
        GTEST_SKIP() << "gsettings or the GNOME background schema is missing";
    test::TempDir dir;
    test::ScopedEnvironment environment;
    environment.Set("GSETTINGS_BACKEND", "keyfile");
    environment.Set("XDG_CONFIG_HOME", dir.slashed() + "config");
    std::vector<std::string> reports;
    auto desktop = RealDesktop({{"XDG_CURRENT_DESKTOP", "GNOME"}}, dir, reports);
    const Bytes picture = HalvesPicture(4, 4, {255, 0, 0}, {0, 0, 255});

    // What SetDesktopWallpaper(path, 1) and then ApplyWallpaper do to the desktop.
    ASSERT_TRUE(desktop->SetPicture(picture));
    // Setting the style between two pictures checks that the later SetPicture keeps the Tiled
    // style.
    ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Tiled));
    ASSERT_TRUE(desktop->SetPicture(picture));
    EXPECT_TRUE(reports.empty());

    // The name ends in 2 because this is the second SetPicture. gsettings prints a string value in
    // single quotes, followed by a newline.
    const std::string uri = "'file://" + dir.slashed() + "pictures/vexmora-wallpaper-2.png'\n";
    EXPECT_EQ(Query({"gsettings", "get", "org.gnome.desktop.background", "picture-uri"}), uri);
    // The dark-theme key must hold the same URI as the light one.
    EXPECT_EQ(Query({"gsettings", "get", "org.gnome.desktop.background", "picture-uri-dark"}), uri);
    EXPECT_EQ(Query({"gsettings", "get", "org.gnome.desktop.background", "picture-options"}),
              "'wallpaper'\n");

    for (const auto& [style, options] : {std::pair{WallpaperStyle::Centred, "'centered'\n"},
                                         std::pair{WallpaperStyle::Stretched, "'stretched'\n"}}) {
        ASSERT_TRUE(desktop->SetStyle(style));
        EXPECT_EQ(Query({"gsettings", "get", "org.gnome.desktop.background", "picture-options"}),
                  options);
    }
}

// Writes a fake xfdesktop layout on a private bus: one monitor that only has a workspace0 entry,
// and an xfwm4 count of two workspaces. The setter must still fill both workspaces.
TEST(DesktopRealToolsTest, XfconfGetsEveryWorkspaceOfEveryMonitor) {
    if (!SystemCommandRunner().IsInstalled("xfconf-query"))
        GTEST_SKIP() << "xfconf-query is not installed";
    test::TempDir dir;
    // xfconfd started on this bus keeps its data under the temporary config folder.
    auto bus = test::SessionBus::Start({{"XDG_CONFIG_HOME", dir.slashed() + "config"}});
    if (!bus)
        GTEST_SKIP() << "no session bus";
    test::ScopedEnvironment environment;
    environment.Set("DBUS_SESSION_BUS_ADDRESS", bus->address());
    // A session xfdesktop has seen: one monitor with one workspace entry, two workspaces.
    const std::string monitor = "/backdrop/screen0/monitorVirtual-1";
    // -n creates the property, which is needed because the channel starts out empty.
    Query({"xfconf-query", "-c", "xfce4-desktop", "-p", monitor + "/workspace0/last-image", "-n",
           "-t", "string", "-s", "/usr/share/old.png"});
    Query({"xfconf-query", "-c", "xfwm4", "-p", "/general/workspace_count", "-n", "-t", "int", "-s",
           "2"});

    std::vector<std::string> reports;
    auto desktop = RealDesktop({{"XDG_CURRENT_DESKTOP", "XFCE"}}, dir, reports);
    ASSERT_TRUE(desktop->SetPicture(HalvesPicture(4, 4, {0, 255, 0}, {0, 0, 0})));
    ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Stretched));
    EXPECT_TRUE(reports.empty());

    for (const char* workspace : {"/workspace0", "/workspace1"}) {
        SCOPED_TRACE(workspace);
        EXPECT_EQ(Query({"xfconf-query", "-c", "xfce4-desktop", "-p",
                         monitor + workspace + "/last-image"}),
                  dir.slashed() + "pictures/vexmora-wallpaper-1.png\n");
        EXPECT_EQ(Query({"xfconf-query", "-c", "xfce4-desktop", "-p",
                         monitor + workspace + "/image-style"}),
                  "3\n");
    }
}

// Changes between red and blue along one row.
int ColourChanges(const test::Screenshot& shot, int y, Colour a, Colour b) {
    // Pixels near neither colour, such as blended borders, are skipped without resetting `last`. A
    // blur between red and blue therefore counts as one change.
    int changes = 0;
    int last = -1;
    for (int x = 0; x < shot.width; ++x) {
        const std::uint32_t pixel = shot.Pixel(x, y);
        const int now = Near(pixel, a) ? 0 : Near(pixel, b) ? 1 : -1;
        if (now >= 0 && last >= 0 && now != last)
            ++changes;
        if (now >= 0)
            last = now;
    }
    return changes;
}

// Runs xwallpaper, hsetroot and feh in turn on one Xvfb and checks each mode by its pixels. Tools
// that are not installed are skipped.
TEST(DesktopRealToolsTest, RootWindowSettersDrawCentredTiledAndStretched) {
    auto xvfb = test::Xvfb::Start(320, 240);
    if (!xvfb)
        GTEST_SKIP() << "Xvfb is not available";
    if (!SystemCommandRunner().IsInstalled("import"))
        GTEST_SKIP() << "ImageMagick's import is needed to read the screen back";
    test::ScopedEnvironment environment;
    environment.Set("DISPLAY", xvfb->display());

    const Colour red{255, 0, 0}, blue{0, 0, 255}, green{0, 255, 0};
    const Bytes picture = HalvesPicture(40, 30, red, blue);
    const struct {
        const char* tool;
        std::set<std::string> hidden;
    } tools[] = {
        {"xwallpaper", {}}, {"hsetroot", {"xwallpaper"}}, {"feh", {"xwallpaper", "hsetroot"}}};
    int tested = 0;
    for (const auto& [tool, hidden] : tools) {
        if (!SystemCommandRunner().IsInstalled(tool))
            continue;
        SCOPED_TRACE(tool);
        ++tested;
        test::TempDir dir;
        HidingRunner runner(hidden);
        std::vector<std::string> reports;
        // Passing the hiding runner is what makes the hidden tools look absent to the desktop
        // code.
        auto desktop = RealDesktop({{"DISPLAY", xvfb->display()}}, dir, reports, &runner);
        ASSERT_TRUE(desktop->SetPicture(picture));

        ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Centred));
        auto shot = xvfb->GrabRoot();
        ASSERT_TRUE(shot);
        // Centred, the 40 x 30 picture spans x 140..179 and y 105..134 on the 320 x 240 screen. x
        // 150 falls in the red half (140..159) and x 170 in the blue half (160..179).
        EXPECT_TRUE(Near(shot->Pixel(150, 120), red));
        EXPECT_TRUE(Near(shot->Pixel(170, 120), blue));
        // x 100 on the same row and the corner (5, 5) lie outside the picture, so neither may hold
        // its colours.
        EXPECT_FALSE(Near(shot->Pixel(100, 120), red) || Near(shot->Pixel(100, 120), blue));
        EXPECT_FALSE(Near(shot->Pixel(5, 5), red) || Near(shot->Pixel(5, 5), blue));

        ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Tiled));
        shot = xvfb->GrabRoot();
        ASSERT_TRUE(shot);
        // 320 pixels of 20-pixel halves: red and blue take turns all along the row, and
        // every corner holds the picture.
        EXPECT_GE(ColourChanges(*shot, 120, red, blue), 12);
        for (const auto& [x, y] : {std::pair{2, 2}, {317, 2}, {2, 237}, {317, 237}})
            EXPECT_TRUE(Near(shot->Pixel(x, y), red) || Near(shot->Pixel(x, y), blue));

        ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Stretched));
        shot = xvfb->GrabRoot();
        ASSERT_TRUE(shot);
        // Stretched, each half covers 160 pixels, so the row changes colour exactly once, at about
        // x 160.
        EXPECT_EQ(ColourChanges(*shot, 120, red, blue), 1);
        // Away from the edges, where scaling filters blend in the border.
        EXPECT_TRUE(Near(shot->Pixel(12, 12), red));
        EXPECT_TRUE(Near(shot->Pixel(140, 228), red));
        EXPECT_TRUE(Near(shot->Pixel(308, 228), blue));

        // A new picture shows at once, in the style kept.
        ASSERT_TRUE(desktop->SetPicture(HalvesPicture(40, 30, green, green)));
        shot = xvfb->GrabRoot();
        ASSERT_TRUE(shot);
        EXPECT_TRUE(Near(shot->Pixel(12, 12), green));
        EXPECT_TRUE(Near(shot->Pixel(308, 228), green));
        EXPECT_TRUE(reports.empty());
    }
    // Fails when every tool was skipped, so a machine with none of them does not pass silently.
    EXPECT_GT(tested, 0) << "no root-window setter is installed";
}

} // namespace
} // namespace vexmora::platform
