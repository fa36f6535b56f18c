// Vexmora: keeps a current full-disk picture of the Earth on the desktop.
#include <QApplication>
#include <memory>

#include "acquire/ClockText.h"
#include "acquire/Endpoints.h"
#include "acquire/RefreshRunner.h"
#include "platform/Autostart.h"
#include "platform/HttpTransport.h"
#include "platform/Memory.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/QtInstanceMarker.h"
#include "platform/qt/QtMessageBoxes.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/qt/WaitWithoutFreezing.h"
#include "shell/ModelCycleHost.h"
#include "shell/Paths.h"
#include "shell/ServerSettings.h"
#include "shell/ShellEvents.h"
#include "shell/SingleInstanceGuard.h"
#include "shell/StartupSequence.h"
#include "shell/WindowModel.h"

int main(int argc, char* argv[]) {
    using namespace vexmora;
    platform::KeepFreedMemoryForReuse();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexmora"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    QApplication::setDesktopFileName(QStringLiteral("vexmora"));
    // The program lives in the tray: a message box closed while the window is hidden is the
    // last window closed, and must not end it. Only closing or destroying the window does.
    QApplication::setQuitOnLastWindowClosed(false);

    const Text runDirectory = RunDirectory();
    // The built-in addresses, or those of the settings file's "[服务器]" section.
    const Endpoints endpoints = LoadEndpoints(SettingsFile(runDirectory));

    WindowModel model;
    ModelCycleHost cycleHost(model);
    CycleEnvironment environment;
    environment.dataFolder = DataFolder(runDirectory);
    environment.endpoints = endpoints;
    RefreshRunner runner(cycleHost, environment);

    platform::MainWindow window(model);
    bool windowGone = false;
    QObject::connect(
        &window, &platform::MainWindow::windowDestroyed, &app,
        [&windowGone] {
            windowGone = true;
            // A refresh or an update check still downloading ends now, not at its time-outs.
            platform::CancelAllTransfers();
            QCoreApplication::quit();
        },
        Qt::QueuedConnection);

    platform::QtMessageBoxes messages;
    platform::QtUrlOpener browser;
    const Text ownExecutable = platform::OwnExecutablePath();
    ShellServices services{
        model,
        window,
        messages,
        browser,
        DesktopWallpaperActions(),
        runDirectory,
        [&ownExecutable](bool on) { platform::SetAutostart(on, ownExecutable); },
        [&runner] { runner.RefreshNow(); },
        endpoints.fy4aSite + "/nsmc/cn/image/animation.html",
        endpoints.himawariSite + "/",
        endpoints.updatePage,
        [] { return LocalClock().dayOfMonth; },
        platform::RunWithoutFreezing,
    };
    ShellEvents events(services, runner);
    window.SetEvents(events);

    std::unique_ptr<platform::InstanceMarker> marker =
        platform::MakeInstanceMarker(InstanceMarkerName());
    StartupSteps steps;
    steps.singleInstanceGuard = [&] {
        return SingleInstanceGuard(*marker, messages, AlreadyRunningMessage(), true,
                                   [&events] { events.Tray().RaiseRequested(); });
    };
    steps.startupUpdateCheck = [&events] { events.Updates().StartupUpdateCheck(); };
    if (!RunStartupSequence(model, window, runDirectory, steps)) {
        return 0;
    }
    // The user may have quit while the start-up update check was under way.
    const int status = windowGone ? 0 : QApplication::exec();
    platform::CancelAllTransfers();
    return status;
}
