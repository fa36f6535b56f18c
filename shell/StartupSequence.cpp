/*
 * Runs the fixed start-up steps, stopping early only when the instance guard refuses.
 */
#include "shell/StartupSequence.h"

#include "shell/MenuMarks.h"
#include "shell/Paths.h"
#include "shell/Settings.h"
#include "shell/WindowHost.h"
#include "shell/WindowLayout.h"
#include "shell/WindowModel.h"

namespace vexmora {

bool RunStartupSequence(WindowModel& model, WindowHost& host, const Text& runDirectory,
                        const StartupSteps& steps) {
    // With no guard supplied, the copy always proceeds.
    if (steps.singleInstanceGuard && !steps.singleInstanceGuard()) {
        return false;
    }
    bool trayShown = host.AddTrayIcon(TrayTipText());
    EnsureDataFolder(runDirectory);
    LoadSettingsIntoControls(SettingsStore(SettingsFile(runDirectory)), model);
    MirrorMenuMarks(model);
    // On a desktop without a tray a hidden window could never be brought back.
    host.SetWindowVisible(!model.IsChecked(CheckBoxId::RunInBackground) || !trayShown);
    if (steps.startupUpdateCheck) {
        steps.startupUpdateCheck();
    }
    // The first refresh comes shortly after start, whatever the interval setting says.
    model.SetTimerPeriod(kFirstRefreshDelayMs);
    return true;
}

} // namespace vexmora
