// Vexmora: keeps a current full-disk picture of the Earth on the desktop.
#include <QApplication>

#include "platform/qt/MainWindow.h"
#include "platform/qt/QtInstanceMarker.h"
#include "platform/qt/QtMessageBoxes.h"
#include "platform/qt/QtUrlOpener.h"
#include "platform/qt/WaitWithoutFreezing.h"
#include "shell/ProgramWiring.h"

int main(int argc, char* argv[]) {
    using namespace vexmora;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vexmora"));
    QApplication::setApplicationVersion(QStringLiteral("2.0"));
    QApplication::setDesktopFileName(QStringLiteral("vexmora"));
    // The program lives in the tray: a message box closed while the window is hidden is the
    // last window closed, and must not end it. Only closing or destroying the window does.
    QApplication::setQuitOnLastWindowClosed(false);

    // The built-in addresses, or those of the settings file's "[服务器]" section (LoadEndpoints).
    Program program;
    platform::MainWindow window(program.Model());
    QObject::connect(
        &window, &platform::MainWindow::windowDestroyed, &app,
        [&program] { program.WindowDestroyed(); }, Qt::QueuedConnection);

    platform::QtMessageBoxes messages;
    platform::QtUrlOpener browser;
    WindowLayer layer{
        window,
        [&window](WindowEvents& events) { window.SetEvents(events); },
        messages,
        browser,
        platform::RunWithoutFreezing,
        platform::MakeInstanceMarker,
        [] { return QApplication::exec(); },
        [] { QCoreApplication::quit(); },
    };
    return program.Run(layer);
}
