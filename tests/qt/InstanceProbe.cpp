// A copy of the program reduced to its single-instance marker, for tests that start several at
// once: instance_probe NAME HOLD_MS [START_AT_MS]
// Waits until START_AT_MS (milliseconds since the epoch) so that copies started one after the
// other claim at the same instant, then claims the marker NAME and prints "claimed" or
// "refused". A claiming copy holds the marker for HOLD_MS, printing "raise" for each request it
// gets; a refused one asks the holder to raise its window and ends at once.
#include <QCoreApplication>
#include <QDateTime>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/QtInstanceMarker.h"

namespace {

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: instance_probe NAME HOLD_MS [START_AT_MS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    // As the program names itself, so the lock file says the same.
    QCoreApplication::setApplicationName(QStringLiteral("Vexmora"));
    const int holdMs = std::atoi(argv[2]);
    if (argc > 3) {
        const qint64 wait = std::atoll(argv[3]) - QDateTime::currentMSecsSinceEpoch();
        if (wait > 0) {
            QThread::msleep(static_cast<unsigned long>(wait));
        }
    }

    auto marker = vexmora::platform::MakeInstanceMarker(argv[1]);
    if (!marker->Claim([] { Say("raise"); })) {
        Say("refused");
        marker->RequestRaise();
        return 0;
    }
    Say("claimed");
    QTimer::singleShot(holdMs, &app, &QCoreApplication::quit);
    return QCoreApplication::exec();
}
