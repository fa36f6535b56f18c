#include "platform/qt/WaitWithoutFreezing.h"

#include <QEventLoop>
#include <QMetaObject>
#include <atomic>
#include <thread>

namespace vexmora::platform {

void RunWithoutFreezing(const std::function<void()>& work) {
    QEventLoop loop;
    std::atomic<bool> done = false;
    // The quit is queued to this thread, so it is served even when the work ends before
    // exec() starts.
    std::thread worker([&work, &loop, &done] {
        work();
        done = true;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done) {
        loop.exec();
    }
    // The loop also ends when the program quits; quitting cancels every transfer, so the work
    // is over soon.
    worker.join();
}

} // namespace vexmora::platform
