#include "platform/base/aside.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "platform/base/events.h"

namespace platform {

void runAside(const std::function<void()>& work) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        work();
        return;
    }
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        work();
        ended = true;
        // Wakes the wait below at once rather than at its next tick.
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
    });
    waitUntil([&] { return ended.load(); }, -1);
    worker.join();
}

}  // namespace platform
