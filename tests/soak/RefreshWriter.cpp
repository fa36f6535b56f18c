// The program's writing side on its own, for the kill test: starts as the program does (the data
// folder made ready, the options read), then runs refresh cycles without end against the servers
// it is given, saving every option before each cycle as the close question's "是" does. Sources,
// qualities and sizes change from cycle to cycle, so each file keeps getting new content.
//
//   vexmora-refresh-writer RUN_DIRECTORY NAME=ADDRESS...   (the simulator's address lines)
//   vexmora-refresh-writer RUN_DIRECTORY --start-only     (the start alone, then exit)
//   vexmora-refresh-writer RUN_DIRECTORY --cycles N NAME=ADDRESS...
//                                        (N cycles, then the log in UTF-8 and "end")
// Prints "started" once ready and "cycle N" after each cycle.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "acquire/RefreshCycle.h"
#include "platform/CodePage.h"
#include "shell/ModelCycleHost.h"
#include "shell/Paths.h"
#include "shell/Settings.h"
#include "shell/WindowModel.h"

namespace {

// The desktop is not this program's subject; the wallpaper is left alone.
class NoWallpaper : public vexmora::WallpaperActions {
public:
    void SetDesktopWallpaper(const vexmora::Text&, int) override {}
    void ApplyWallpaper(const vexmora::Text&) override {}
};

} // namespace

int main(int argc, char** argv) {
    using namespace vexmora;
    if (argc < 2) {
        std::fputs("usage: vexmora-refresh-writer RUN_DIRECTORY NAME=ADDRESS...\n", stderr);
        return 2;
    }
    std::map<std::string, std::string> addresses;
    int cycles = -1; // without end
    for (int i = 2; i < argc; ++i) {
        const std::string pair = argv[i];
        if (pair == "--cycles" && i + 1 < argc) {
            cycles = std::atoi(argv[++i]);
            continue;
        }
        const size_t equals = pair.find('=');
        if (equals != std::string::npos) {
            addresses[pair.substr(0, equals)] = pair.substr(equals + 1);
        }
    }
    const Text runDirectory = platform::Utf8ToGbkBytes(argv[1]);
    EnsureDataFolder(runDirectory);
    const SettingsStore store(SettingsFile(runDirectory));
    WindowModel model;
    LoadSettingsIntoControls(store, model);
    std::puts("started");
    std::fflush(stdout);
    if (argc > 2 && std::string(argv[2]) == "--start-only") {
        return 0;
    }

    NoWallpaper wallpaper;
    ModelCycleHost host(model);
    CycleEnvironment environment;
    environment.dataFolder = DataFolder(runDirectory);
    environment.endpoints.fy4bImageServers = {addresses["VEXMORA_FY4B_IMAGE_SERVER"]};
    environment.endpoints.fy4aImageServers = {addresses["VEXMORA_FY4A_IMAGE_SERVER"]};
    environment.endpoints.fy4aQueryServers = {addresses["VEXMORA_FY4A_QUERY_SERVER"]};
    environment.endpoints.fy4aTileServers = {addresses["VEXMORA_FY4A_TILE_SERVER"]};
    environment.endpoints.himawariServers = {addresses["VEXMORA_HIMAWARI_SERVER"] + "/himawari8"};
    environment.wallpaper = &wallpaper;
    environment.pause = [](std::chrono::milliseconds) {};
    for (int cycle = 0; cycle != cycles; ++cycle) {
        model.SelectIndex(ListId::Source, cycle % 2);
        model.SelectIndex(ListId::Quality, (cycle / 2) % 2);
        model.SelectIndex(ListId::Size, (cycle / 4) % 4);
        model.SetChecked(CheckBoxId::SwitchOnFailure, cycle % 3 == 0);
        SaveAllSettings(store, model);
        RunRefreshCycle(model.SelectedIndex(ListId::Quality), host, environment);
        std::printf("cycle %d\n", cycle);
        std::fflush(stdout);
    }
    std::fputs(platform::GbkToUtf8(model.LogText()).c_str(), stdout);
    std::puts("end");
    return 0;
}
