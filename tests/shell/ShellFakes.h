#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/UrlOpener.h"
#include "shell/ShellServices.h"
#include "shell/WindowHost.h"
#include "shell/WindowModel.h"
#include "tests/support/TempDir.h"

// Stand-ins for everything outside the program that the shell's handlers act on. Each one
// records what it was asked, in one shared trace, so a test can check the order of effects.
namespace vexmora::test {

using Trace = std::vector<std::string>;

class FakeHost : public WindowHost {
public:
    explicit FakeHost(Trace& trace) : trace_(trace) {}

    bool AddTrayIcon(const Text& tip) override {
        trace_.push_back("tray-add " + tip);
        tray = trayAvailable;
        return trayAvailable;
    }
    void RemoveTrayIcon() override {
        trace_.push_back("tray-remove");
        tray = false;
    }
    bool HasTrayIcon() const override { return tray; }
    bool TrayReportsDoubleClicks() const override { return reportsDoubleClicks; }
    void SetWindowVisible(bool visibleNow) override {
        trace_.push_back(visibleNow ? "show" : "hide");
        visible = visibleNow;
    }
    bool IsWindowVisible() const override { return visible; }
    void BringForward(bool visibleNow) override {
        trace_.push_back(visibleNow ? "forward show" : "forward hide");
        visible = visibleNow;
    }
    void PopUpTrayMenu() override { trace_.push_back("menu"); }
    void DestroyWindow() override {
        trace_.push_back("destroy");
        destroyed = true;
        tray = false;
        visible = false;
    }

    bool trayAvailable = true;
    bool reportsDoubleClicks = true;
    bool tray = false;
    bool visible = false;
    bool destroyed = false;

private:
    Trace& trace_;
};

// Answers every box with the next of `answers` (Ok when they run out) and records it as
// "box <title>|<text>|<buttons>|<icon>" (GBK texts).
class FakeMessageBoxes : public platform::MessageBoxes {
public:
    explicit FakeMessageBoxes(Trace& trace) : trace_(trace) {}

    platform::MessageAnswer Show(const Text& text, const Text& title,
                                 platform::MessageButtons buttons,
                                 platform::MessageIcon icon) override {
        trace_.push_back("box " + title + "|" + text + "|" +
                         std::to_string(static_cast<int>(buttons)) + "|" +
                         std::to_string(static_cast<int>(icon)));
        ++shown;
        if (answers.empty()) {
            return platform::MessageAnswer::Ok;
        }
        platform::MessageAnswer answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }

    std::vector<platform::MessageAnswer> answers;
    int shown = 0;

private:
    Trace& trace_;
};

class FakeBrowser : public platform::UrlOpener {
public:
    explicit FakeBrowser(Trace& trace) : trace_(trace) {}
    void Open(const Text& address) override {
        trace_.push_back("open " + address);
        opened.push_back(address);
    }
    std::vector<Text> opened;

private:
    Trace& trace_;
};

class FakeWallpaper : public WallpaperActions {
public:
    explicit FakeWallpaper(Trace& trace) : trace_(trace) {}
    void SetDesktopWallpaper(const Text& path, int position) override {
        trace_.push_back("wallpaper " + std::to_string(position) + " " + path);
    }
    void ApplyWallpaper(const Text& path) override { trace_.push_back("wallpaper-own " + path); }

private:
    Trace& trace_;
};

// A model, every fake and the services built on them, over a fresh run folder whose name is
// Chinese (given to the core in GBK, as the program's own folder would be). Usable from GBK and
// UTF-8 test programs alike.
struct ShellRig {
    ShellRig()
        : host(trace), messages(trace), browser(trace),
          wallpaper(trace), services{model,
                                     host,
                                     messages,
                                     browser,
                                     wallpaper,
                                     platform::Utf8ToGbkBytes(runFolder().string()),
                                     [this](bool on) {
                                         trace.push_back(on ? "autostart on" : "autostart off");
                                     },
                                     [this] { trace.push_back("refresh"); },
                                     "http://fy.example/nsmc/cn/image/animation.html",
                                     "http://himawari.example/",
                                     "http://update.example/page.html",
                                     [this] { return day; },
                                     {}} {
        std::filesystem::create_directories(runFolder() / "data");
    }

    std::filesystem::path runFolder() const { return dir.path() / u8"运行目录"; }
    std::filesystem::path settingsPath() const { return runFolder() / "data" / "vxmr.ini"; }

    TempDir dir;
    Trace trace;
    WindowModel model;
    FakeHost host;
    FakeMessageBoxes messages;
    FakeBrowser browser;
    FakeWallpaper wallpaper;
    int day = 12;
    ShellServices services;
};

} // namespace vexmora::test
