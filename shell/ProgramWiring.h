#pragma once

#include <functional>
#include <memory>

#include "acquire/Endpoints.h"
#include "acquire/RefreshRunner.h"
#include "net/Text.h"
#include "platform/InstanceMarker.h"
#include "platform/MessageBox.h"
#include "platform/UrlOpener.h"
#include "shell/ModelCycleHost.h"
#include "shell/ShellServices.h"
#include "shell/WindowModel.h"

// The whole program apart from its window layer: the model, the refresh runner, the handlers
// and the start-up, wired once for every system. Each system's entry point creates its window
// over Model() and hands its window layer to Run.
namespace vexmora {

class WindowEvents;

// What a window layer supplies to the program. Every part is used on the user-interface thread.
struct WindowLayer {
    WindowHost& host;
    // Passes the window's reports on to the program's handlers.
    std::function<void(WindowEvents& events)> setEvents;
    platform::MessageBoxes& messages;
    platform::UrlOpener& browser;
    WaitWithoutFreezing waitWithoutFreezing;
    // The mark of a running copy (platform::MakeInstanceMarker of the system).
    std::function<std::unique_ptr<platform::InstanceMarker>(const Text& name)> makeInstanceMarker;
    // Serves the window's events until the loop is asked to end; returns the exit status.
    std::function<int()> runEventLoop;
    // Asks the running event loop to end; may be left empty when the loop ends by itself once
    // the window is gone.
    std::function<void()> quitEventLoop;
};

class Program {
public:
    // The program whose data folder is where ProgramHome() finds it: beside the executable, or
    // in the user's data folder for an installed copy.
    Program();
    // The program of `runDirectory`: its settings file's section "服务器" replaces the built-in
    // server addresses.
    explicit Program(const Text& runDirectory);
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The window's state; the window layer's view is built over it before Run.
    WindowModel& Model() { return model_; }
    const Endpoints& ServerEndpoints() const { return endpoints_; }

    // Start-up, then the event loop. Returns the exit status: 0 when another copy runs (it has
    // been told and raised) or when the window went away during start-up.
    int Run(WindowLayer& layer);

    // The window layer reports that the window is gone (destroyed, or closed with "是"): the
    // downloads under way end now, not at their time-outs, and the event loop ends.
    void WindowDestroyed();

private:
    const Text runDirectory_;
    const Endpoints endpoints_;
    WindowModel model_;
    ModelCycleHost cycleHost_;
    RefreshRunner runner_; // last: its worker thread uses everything above
    WindowLayer* layer_ = nullptr;
    bool windowGone_ = false;
};

} // namespace vexmora
