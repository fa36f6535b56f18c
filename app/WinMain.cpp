// Vexmora for Windows: the program of the Qt build over the Win32 window layer.
#include <windows.h>

#include "platform/win32/EventInstanceMarker.h"
#include "platform/win32/Win32MessageBoxes.h"
#include "platform/win32/Win32UrlOpener.h"
#include "platform/win32/window/Win32MainWindow.h"
#include "platform/win32/window/Win32WaitWithoutFreezing.h"
#include "shell/ProgramWiring.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    using namespace vexmora;
    // The built-in addresses, or those of the settings file's "[服务器]" section.
    Program program;
    platform::Win32MainWindow window(program.Model());
    window.OnDestroyed([&program] { program.WindowDestroyed(); });

    platform::Win32MessageBoxes messages;
    platform::Win32UrlOpener browser;
    WindowLayer layer{
        window,
        [&window](WindowEvents& events) { window.SetEvents(events); },
        messages,
        browser,
        platform::RunWithoutFreezing,
        platform::MakeInstanceMarker,
        // The loop ends by itself once the window is destroyed.
        [&window] { return window.RunMessageLoop(); },
        {},
    };
    return program.Run(layer);
}
