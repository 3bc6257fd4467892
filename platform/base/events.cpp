#include "platform/base/events.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace platform {

namespace {

// Catches the deferred deletes of widgets while a nested loop is open. Qt runs a deferred
// delete posted from an event handled inside a nested loop as soon as that loop's caller pumps
// again, which may be deep inside the deleted window's own handler.
class DeleteHolder : public QObject {
public:
    using QObject::QObject;

    int depth = 0;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::DeferredDelete || !watched->isWidgetType()) return false;
        if (std::none_of(held_.begin(), held_.end(),
                         [watched](const QPointer<QObject>& p) { return p == watched; }))
            held_.emplace_back(watched);
        return true;
    }

    // Posted afresh from the code that opened the loop: Qt runs them once control is back in
    // an event loop below that code's handler.
    void release() {
        std::vector<QPointer<QObject>> held;
        held.swap(held_);
        for (const QPointer<QObject>& p : held)
            if (p) QCoreApplication::postEvent(p, new QDeferredDeleteEvent());
    }

private:
    std::vector<QPointer<QObject>> held_;
};

DeleteHolder* holder() {
    static QPointer<DeleteHolder> h;
    if (!h) h = new DeleteHolder(QCoreApplication::instance());
    return h;
}

}  // namespace

NestedLoop::NestedLoop() {
    QCoreApplication* app = QCoreApplication::instance();
    // Only the window's thread runs windows.
    if (!app || QThread::currentThread() != app->thread()) return;
    active_ = true;
    DeleteHolder* h = holder();
    if (h->depth++ == 0) app->installEventFilter(h);
}

NestedLoop::~NestedLoop() {
    if (!active_) return;
    QCoreApplication* app = QCoreApplication::instance();
    DeleteHolder* h = holder();
    if (--h->depth == 0 && app) app->removeEventFilter(h);
    h->release();
}

void doEvents() {
    if (!QCoreApplication::instance()) return;
    const NestedLoop nested;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void doEventsPaced(int intervalMs) {
    static QElapsedTimer last;
    if (last.isValid() && last.elapsed() < intervalMs) return;
    doEvents();
    last.start();
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    if (!QCoreApplication::instance()) return done();
    const NestedLoop nested;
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

}  // namespace platform
