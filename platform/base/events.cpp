#include "platform/base/events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <thread>

namespace platform {

void doEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void doEventsPaced(int intervalMs) {
    static QElapsedTimer last;
    if (last.isValid() && !last.hasExpired(intervalMs)) return;
    doEvents();
    last.start();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    if (!QCoreApplication::instance()) return done();
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    // Conditions change in event handlers, so each batch of events is followed by a check; the
    // deadline timer wakes the wait, and a slow tick covers conditions set by other threads.
    QTimer wake;
    wake.setSingleShot(true);
    if (timeoutMs >= 0) wake.start(timeoutMs);
    QTimer tick;
    tick.start(50);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    waitUntil([&] { return deadline.hasExpired(); }, ms + 50);
}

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
