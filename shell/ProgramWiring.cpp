/*
 * Builds the program's parts once and runs them against one system's window layer. The constructor
 * loads the server addresses from the settings file before the refresh runner is made, so the
 * runner's cycles use the user's servers. Run assembles the shell services from the layer and
 * hands the window's reports to ShellEvents. It then runs the start-up sequence and, only if that
 * passes, the event loop. WindowDestroyed can arrive during start-up or during the loop; it sets
 * the flag that Run checks.
 */
#include "shell/ProgramWiring.h"

#include "acquire/ClockText.h"
#include "platform/Autostart.h"
#include "platform/HttpTransport.h"
#include "shell/Paths.h"
#include "shell/ProgramHome.h"
#include "shell/ServerSettings.h"
#include "shell/ShellEvents.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/StartupSequence.h"

namespace vexmora {
namespace {

// A refresh cycle sees only two things: the data folder under the run directory and the endpoints.
CycleEnvironment EnvironmentOf(const Text& runDirectory, const Endpoints& endpoints) {
    CycleEnvironment environment;
    environment.dataFolder = DataFolder(runDirectory);
    environment.endpoints = endpoints;
    return environment;
}

} // namespace

Program::Program() : Program(ProgramHome()) {}

// Members are built in declaration order, so runDirectory_ and endpoints_ already hold their
// values when runner_ reads them.
Program::Program(const Text& runDirectory)
    : runDirectory_(runDirectory), endpoints_(LoadEndpoints(SettingsFile(runDirectory))),
      cycleHost_(model_), runner_(cycleHost_, EnvironmentOf(runDirectory_, endpoints_)) {}

int Program::Run(WindowLayer& layer) {
    layer_ = &layer;
    const Text ownExecutable = platform::OwnExecutablePath();
    // The services and events live only as long as this call: the autostart action refers to the
    // local ownExecutable.
    ShellServices services{
        model_,
        layer.host,
        layer.messages,
        layer.browser,
        DesktopWallpaperActions(),
        runDirectory_,
        [&ownExecutable](bool on) { platform::SetAutostart(on, ownExecutable); },
        [this] { runner_.RefreshNow(); },
        endpoints_.fy4aSite + "/nsmc/cn/image/animation.html",
        endpoints_.himawariSite + "/",
        endpoints_.updatePage,
        [] { return LocalClock().dayOfMonth; },
        layer.waitWithoutFreezing,
    };
    ShellEvents events(services, runner_);
    layer.setEvents(events);

    // The marker is held until Run returns, so the claim of this copy lasts through the whole
    // event loop.
    std::unique_ptr<platform::InstanceMarker> marker =
        layer.makeInstanceMarker(InstanceMarkerName());
    StartupSteps steps;
    steps.singleInstanceGuard = [&] {
        return SingleInstanceGuard(*marker, layer.messages, AlreadyRunningMessage(), true,
                                   [&events] { events.Tray().RaiseRequested(); });
    };
    steps.startupUpdateCheck = [&events] { events.Updates().StartupUpdateCheck(); };
    int status = 0;
    // The user may have quit while the start-up update check was under way.
    if (RunStartupSequence(model_, layer.host, runDirectory_, steps) && !windowGone_) {
        status = layer.runEventLoop();
        // A refresh still downloading ends now; the runner's destructor waits for it.
        platform::CancelAllTransfers();
    }
    // Cleared so that a WindowDestroyed report after Run has returned touches no layer.
    layer_ = nullptr;
    return status;
}

void Program::WindowDestroyed() {
    windowGone_ = true;
    platform::CancelAllTransfers();
    if (layer_ && layer_->quitEventLoop) {
        layer_->quitEventLoop();
    }
}

} // namespace vexmora
