// Hundreds of refresh cycles against the simulator, with the size handler and the tray's setting
// items driven at random on this thread (the user-interface thread) while the runner's worker
// refreshes: resident memory, open descriptors and threads must level off.
//
// The timer is compressed: whenever the model's refresh timer is armed and no cycle runs, the
// next tick comes at once. VEXMORA_SOAK_CYCLES sets the number of cycles (300 by default); the
// memory bound is checked only with 300 or more and without a sanitizer, whose own bookkeeping
// grows by design.

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "acquire/RefreshRunner.h"
#include "platform/CodePage.h"
#include "shell/ModelCycleHost.h"
#include "shell/Paths.h"
#include "shell/SettingHandlers.h"
#include "shell/ShellServices.h"
#include "shell/StartupSequence.h"
#include "shell/WindowHost.h"
#include "shell/WindowModel.h"
#include "tests/soak/SimulatorProcess.h"
#include "tests/support/TempDir.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

namespace vexmora {
namespace {

// The window layer's side, keeping nothing: the soak measures the program, not its fakes.
class QuietHost : public WindowHost {
public:
    bool AddTrayIcon(const Text&) override { return true; }
    void RemoveTrayIcon() override {}
    bool HasTrayIcon() const override { return true; }
    void SetWindowVisible(bool) override {}
    bool IsWindowVisible() const override { return true; }
    void BringForward(bool) override {}
    void PopUpTrayMenu() override {}
    void DestroyWindow() override {}
};

class QuietBoxes : public platform::MessageBoxes {
public:
    platform::MessageAnswer Show(const Text&, const Text&, platform::MessageButtons,
                                 platform::MessageIcon) override {
        return platform::MessageAnswer::No;
    }
};

class QuietBrowser : public platform::UrlOpener {
public:
    void Open(const Text&) override {}
};

// Counts the wallpaper calls; the desktop itself is not the soak's subject.
class CountingWallpaper : public WallpaperActions {
public:
    void SetDesktopWallpaper(const Text&, int) override { ++calls; }
    void ApplyWallpaper(const Text&) override { ++calls; }
    std::atomic<int> calls{0};
};

struct Sample {
    long rssKb = 0;
    int descriptors = 0;
    int threads = 0;
};

int EntriesIn(const char* folder) {
    int count = 0;
    if (DIR* dir = ::opendir(folder)) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(dir);
    }
    return count;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

Sample TakeSample() {
    Sample sample;
    sample.rssKb = ResidentKb();
    // Less one: the listing's own descriptor.
    sample.descriptors = EntriesIn("/proc/self/fd") - 1;
    sample.threads = EntriesIn("/proc/self/task");
    return sample;
}

int CyclesWanted() {
    const char* wanted = std::getenv("VEXMORA_SOAK_CYCLES");
    return wanted && std::atoi(wanted) > 0 ? std::atoi(wanted) : 300;
}

TEST(Soak, CyclesWithHandlersKeepMemoryDescriptorsAndThreadsFlat) {
    test::SimulatorProcess simulator;
    ASSERT_TRUE(simulator.Ready()) << "the simulator did not start";
    test::TempDir dir;
    const Text runDirectory = platform::Utf8ToGbkBytes(dir.path().string());

    WindowModel model;
    QuietHost host;
    QuietBoxes boxes;
    QuietBrowser browser;
    CountingWallpaper wallpaper;
    ModelCycleHost cycleHost(model);
    CycleEnvironment environment;
    environment.dataFolder = DataFolder(runDirectory);
    environment.endpoints = simulator.ServerEndpoints();
    environment.wallpaper = &wallpaper;
    environment.pause = [](std::chrono::milliseconds) {};
    RefreshRunner runner(cycleHost, environment);
    ShellServices services{model,
                           host,
                           boxes,
                           browser,
                           wallpaper,
                           runDirectory,
                           [](bool) {},
                           [&runner] { runner.RefreshNow(); },
                           environment.endpoints.fy4aSite,
                           environment.endpoints.himawariSite,
                           environment.endpoints.updatePage,
                           [] { return 12; },
                           {}};
    SettingHandlers handlers(services);
    ASSERT_TRUE(RunStartupSequence(model, host, runDirectory));
    model.SetChecked(CheckBoxId::SetWallpaper, true);
    handlers.CheckBoxClicked(CheckBoxId::SetWallpaper);
    // Every ten minutes: each cycle re-arms the timer, whose next tick the loop brings forward.
    model.SelectIndex(ListId::Interval, 1);
    handlers.ListSelected(ListId::Interval);

    const int wanted = CyclesWanted();
    constexpr int kSettled = 20;
    std::mt19937 random(2026);
    const MenuItemId kTrayItems[] = {MenuItemId::Size640,         MenuItemId::Size800,
                                     MenuItemId::Size1024,        MenuItemId::Size1280,
                                     MenuItemId::PositionCentre,  MenuItemId::PositionTile,
                                     MenuItemId::PositionStretch, MenuItemId::PositionSystem,
                                     MenuItemId::SwitchOnFailure, MenuItemId::SetWallpaper};
    // Between cycles (idle), and the highest resident memory seen on every turn of the loop,
    // cycles running, in the first 20 cycles and after them.
    std::vector<Sample> samples;
    long busyPeakSettling = 0;
    long busyPeakAfter = 0;
    int cycles = 0;
    int actions = 0;
    while (cycles < wanted) {
        long& busyPeak = cycles <= kSettled ? busyPeakSettling : busyPeakAfter;
        busyPeak = std::max(busyPeak, ResidentKb());
        if (!runner.Running() && model.TimerPeriod() > 0) {
            samples.push_back(TakeSample());
            // Sources and qualities in turn: FengYun fast, Himawari fast, FengYun HD, Himawari HD.
            const bool himawari = cycles % 2 == 1;
            const bool hd = cycles % 4 >= 2;
            if (model.SelectedIndex(ListId::Source) != (himawari ? 1 : 0)) {
                ASSERT_TRUE(handlers.MenuItemChosen(himawari ? MenuItemId::SourceHimawari
                                                             : MenuItemId::SourceFengYun));
            }
            if (model.SelectedIndex(ListId::Quality) != (hd ? 1 : 0)) {
                ASSERT_TRUE(
                    handlers.MenuItemChosen(hd ? MenuItemId::QualityHd : MenuItemId::QualityFast));
            }
            if (runner.Tick()) {
                ++cycles;
                if (cycles % 20 == 0) {
                    const Sample now = samples.back();
                    std::printf("[ FIGURES  ] cycle %d: VmRSS %ld kB, %d descriptors, %d threads\n",
                                cycles, now.rssKb, now.descriptors, now.threads);
                    std::fflush(stdout);
                }
            }
        }
        // The user meanwhile: a size from the list (which re-frames on this thread while the
        // worker may be writing) or a tray item.
        if (random() % 3 == 0) {
            if (random() % 2 == 0) {
                model.SelectIndex(ListId::Size, static_cast<int>(random() % 4));
                handlers.ListSelected(ListId::Size);
            } else {
                handlers.MenuItemChosen(kTrayItems[random() % std::size(kTrayItems)]);
            }
            ++actions;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(runner.WaitUntilIdle(std::chrono::seconds(120)));
    samples.push_back(TakeSample());

    const Text log = model.LogText();
    size_t completed = 0;
    for (size_t at = log.find(" 更新地球图片完成。"); at != Text::npos;
         at = log.find(" 更新地球图片完成。", at + 1)) {
        ++completed;
    }

    const Sample first = samples.front();
    const Sample settled = samples[std::min<size_t>(kSettled, samples.size() - 1)];
    const Sample last = samples.back();
    Sample peak;
    for (size_t i = kSettled; i < samples.size(); ++i) {
        peak.rssKb = std::max(peak.rssKb, samples[i].rssKb);
        peak.descriptors = std::max(peak.descriptors, samples[i].descriptors);
        peak.threads = std::max(peak.threads, samples[i].threads);
    }
    std::printf("[ FIGURES  ] soak: %d cycles (%zu completed downloads), %d user actions, "
                "%d wallpaper calls\n",
                cycles, completed, actions, wallpaper.calls.load());
    std::printf("[ FIGURES  ] between cycles     %10s %12s %8s\n", "VmRSS kB", "descriptors",
                "threads");
    const std::pair<const char*, Sample> rows[] = {{"first cycle", first},
                                                   {"after 20 cycles", settled},
                                                   {"peak after 20", peak},
                                                   {"end", last}};
    for (const auto& [name, sample] : rows) {
        std::printf("[ FIGURES  ] %-18s %10ld %12d %8d\n", name, sample.rssKb, sample.descriptors,
                    sample.threads);
    }
    // Reported, not judged: the peak while a cycle runs depends on whether a re-frame on this
    // thread happens to overlap the worker's largest picture, which the machine's load decides.
    std::printf("[ FIGURES  ] VmRSS peak while cycles ran: %ld kB in the first 20, %ld kB after\n",
                busyPeakSettling, busyPeakAfter);
    std::fflush(stdout);

    EXPECT_EQ(completed, static_cast<size_t>(cycles)) << "every cycle downloaded its picture";
    EXPECT_LE(peak.descriptors, settled.descriptors) << "descriptors grew";
    EXPECT_LE(peak.threads, settled.threads) << "threads grew";
    if (!kSanitized && wanted >= 300) {
        EXPECT_LE(peak.rssKb, settled.rssKb + settled.rssKb / 10)
            << "resident memory between cycles grew more than 10% after the first 20 cycles";
    }
}

} // namespace
} // namespace vexmora
