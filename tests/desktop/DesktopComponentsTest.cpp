// The desktop background against the desktops' own components, not fakes: xfdesktop (XFCE) and
// pcmanfm (LXDE) drawing our picture on Xvfb, and the Cinnamon and MATE keys set through real
// gsettings against those desktops' installed schemas.

#include "platform/DesktopBackground.h"

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "platform/CommandRunner.h"
#include "platform/ImageCodec.h"
#include "tests/desktop/DesktopTesting.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace vexmora::platform {
namespace {

using namespace test_desktop;

constexpr Colour kRed{255, 0, 0}, kBlue{0, 0, 255};

// A 40 x 30 picture, red on the left half and blue on the right.
Bytes RedBluePicture() {
    return HalvesPicture(40, 30, kRed, kBlue);
}

// What the three position modes must put on a 320 x 240 screen from the 40 x 30 picture: the
// picture in the middle on the desktop's own colour, the picture repeated from the top-left
// corner, or the picture over the whole screen.
struct ModeCase {
    WallpaperStyle style;
    const char* name;
    std::function<bool(const test::Screenshot&)> drawn;
};

const std::vector<ModeCase>& ModeCases() {
    static const std::vector<ModeCase> cases = {
        {WallpaperStyle::Centred, "centred",
         [](const test::Screenshot& s) {
             return Near(s.Pixel(150, 120), kRed) && Near(s.Pixel(170, 120), kBlue) &&
                    !Near(s.Pixel(10, 10), kRed) && !Near(s.Pixel(10, 10), kBlue);
         }},
        {WallpaperStyle::Tiled, "tiled",
         [](const test::Screenshot& s) {
             return Near(s.Pixel(10, 10), kRed) && Near(s.Pixel(30, 10), kBlue) &&
                    Near(s.Pixel(50, 10), kRed) && Near(s.Pixel(10, 40), kRed);
         }},
        {WallpaperStyle::Stretched, "stretched",
         [](const test::Screenshot& s) {
             return Near(s.Pixel(10, 10), kRed) && Near(s.Pixel(150, 120), kRed) &&
                    Near(s.Pixel(170, 120), kBlue) && Near(s.Pixel(310, 230), kBlue) &&
                    Near(s.Pixel(50, 10), kRed);
         }},
    };
    return cases;
}

// Grabs the screen until `drawn` holds or ten seconds have passed: the desktop component draws
// on its own time, after it has noticed the change.
bool ScreenBecomes(const test::Xvfb& xvfb,
                   const std::function<bool(const test::Screenshot&)>& drawn) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        if (auto shot = xvfb.GrabRoot(); shot && drawn(*shot))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// A desktop component running on its own Xvfb and session bus, with a private home.
class DesktopSession {
public:
    static std::unique_ptr<DesktopSession> Start(const std::string& program) {
        auto session = std::unique_ptr<DesktopSession>(new DesktopSession);
        if (!SystemCommandRunner().IsInstalled(program))
            return nullptr;
        session->xvfb_ = test::Xvfb::Start(320, 240);
        if (!session->xvfb_)
            return nullptr;
        const std::string home = session->dir_.slashed() + "home";
        session->variables_ = {{"HOME", home},
                               {"XDG_CONFIG_HOME", home + "/.config"},
                               {"XDG_DATA_HOME", home + "/.local/share"},
                               {"XDG_CACHE_HOME", home + "/.cache"},
                               {"DISPLAY", session->xvfb_->display()}};
        session->bus_ =
            test::SessionBus::Start({session->variables_.begin(), session->variables_.end()});
        if (!session->bus_)
            return nullptr;
        session->variables_["DBUS_SESSION_BUS_ADDRESS"] = session->bus_->address();
        for (const auto& [name, value] : session->variables_)
            session->environment_.Set(name, value);
        return session;
    }

    bool Run(const std::vector<std::string>& arguments) {
        component_ =
            test::BackgroundProcess::Start(arguments, {variables_.begin(), variables_.end()});
        return component_ != nullptr;
    }

    const test::Xvfb& xvfb() const { return *xvfb_; }
    const test::TempDir& dir() const { return dir_; }
    Variables Desktop(const std::string& name) const {
        Variables variables = variables_;
        variables["XDG_CURRENT_DESKTOP"] = name;
        return variables;
    }

private:
    DesktopSession() = default;

    test::TempDir dir_;
    std::unique_ptr<test::Xvfb> xvfb_;
    std::unique_ptr<test::SessionBus> bus_;
    Variables variables_;
    test::ScopedEnvironment environment_;
    std::unique_ptr<test::BackgroundProcess> component_;
};

// Sets our picture once, then each position mode, and reads the screen back each time.
void ExpectEveryModeDrawn(DesktopSession& session, const std::string& desktopName) {
    std::vector<std::string> reports;
    auto desktop = RealDesktop(session.Desktop(desktopName), session.dir(), reports);
    ASSERT_TRUE(desktop->SetPicture(RedBluePicture()));
    for (const ModeCase& mode : ModeCases()) {
        SCOPED_TRACE(mode.name);
        ASSERT_TRUE(desktop->SetStyle(mode.style));
        EXPECT_TRUE(ScreenBecomes(session.xvfb(), mode.drawn));
    }
    EXPECT_TRUE(reports.empty()) << reports.front();
}

TEST(DesktopComponentsTest, XfdesktopDrawsOurPictureInEveryMode) {
    auto session = DesktopSession::Start("xfdesktop");
    if (!session)
        GTEST_SKIP() << "xfdesktop, Xvfb or a session bus is missing";
    ASSERT_TRUE(session->Run({"xfdesktop"}));
    // Our setter writes the monitors xfdesktop has registered in xfconf, so wait for them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool registered = false;
    while (!registered && std::chrono::steady_clock::now() < deadline) {
        const CommandResult listing =
            SystemCommandRunner().Run({"xfconf-query", "-c", "xfce4-desktop", "-l"});
        registered = listing.output.find("/last-image") != std::string::npos;
        if (!registered)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(registered) << "xfdesktop registered no monitor";
    ExpectEveryModeDrawn(*session, "XFCE");
}

TEST(DesktopComponentsTest, PcmanfmDrawsOurPictureInEveryMode) {
    auto session = DesktopSession::Start("pcmanfm");
    if (!session)
        GTEST_SKIP() << "pcmanfm, Xvfb or a session bus is missing";
    ASSERT_TRUE(session->Run({"pcmanfm", "--desktop", "--profile=LXDE"}));
    // The desktop window is up once it has painted the screen in its own colour.
    ASSERT_TRUE(ScreenBecomes(session->xvfb(), [](const test::Screenshot&) { return true; }));
    ExpectEveryModeDrawn(*session, "LXDE");
}

// Cinnamon and MATE keep the background in gsettings; their daemons draw it from there. The
// keys are set through real gsettings against the desktops' installed schemas (a wrong key,
// value or enum nick fails there), then read back by a new process.
TEST(DesktopComponentsTest, CinnamonAndMateKeysHoldPictureAndEveryMode) {
    const struct {
        const char* desktop;
        const char* schema;
        const char* pictureKey;
        bool uri;
    } desktops[] = {
        {"X-Cinnamon", "org.cinnamon.desktop.background", "picture-uri", true},
        {"MATE", "org.mate.background", "picture-filename", false},
    };
    const std::map<WallpaperStyle, std::string> options = {
        {WallpaperStyle::Centred, "'centered'\n"},
        {WallpaperStyle::Tiled, "'wallpaper'\n"},
        {WallpaperStyle::Stretched, "'stretched'\n"},
    };
    for (const auto& d : desktops) {
        SCOPED_TRACE(d.desktop);
        if (!SystemCommandRunner().Run({"gsettings", "list-keys", d.schema}).Succeeded()) {
            ADD_FAILURE() << "the schema " << d.schema << " is not installed";
            continue;
        }
        test::TempDir dir;
        test::ScopedEnvironment environment;
        environment.Set("GSETTINGS_BACKEND", "keyfile");
        environment.Set("XDG_CONFIG_HOME", dir.slashed() + "config");
        std::vector<std::string> reports;
        auto desktop = RealDesktop({{"XDG_CURRENT_DESKTOP", d.desktop}}, dir, reports);
        ASSERT_TRUE(desktop->SetPicture(RedBluePicture()));
        const CommandResult picture =
            SystemCommandRunner().Run({"gsettings", "get", d.schema, d.pictureKey});
        ASSERT_TRUE(picture.Succeeded()) << picture.errors;
        const std::string file = dir.slashed() + "pictures/";
        EXPECT_EQ(picture.output.rfind(d.uri ? "'file://" + file : "'" + file, 0), 0u)
            << picture.output;
        for (const auto& [style, expected] : options) {
            ASSERT_TRUE(desktop->SetStyle(style));
            const CommandResult read =
                SystemCommandRunner().Run({"gsettings", "get", d.schema, "picture-options"});
            EXPECT_EQ(read.output, expected);
        }
        EXPECT_TRUE(reports.empty()) << reports.front();
    }
}

} // namespace
} // namespace vexmora::platform
