#include "platform/base/events.h"

#include <time.h>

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

// Holds the deferred deletes of windows at work. Qt runs a deferred delete posted from an event
// handled inside a nested loop as soon as that loop's caller pumps again, which may be deep
// inside the deleted window's own handler.
class DeleteHolder : public QObject {
public:
    using QObject::QObject;

    struct AtWork {
        QPointer<QObject> window;
        int depth = 0;
        bool held = false;  // its deletion was asked for meanwhile
    };
    std::vector<AtWork> atWork;

    AtWork* find(const QObject* o) {
        for (AtWork& w : atWork)
            if (w.window.data() == o) return &w;
        return nullptr;
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::DeferredDelete || !watched->isWidgetType()) return false;
        // The window itself, or a widget inside it: its deletion would take the window's
        // parts from under the handler.
        for (QObject* o = watched; o; o = o->parent()) {
            if (AtWork* w = find(o)) {
                if (o == watched) {
                    w->held = true;
                } else {
                    heldParts_.emplace_back(watched);
                }
                return true;
            }
        }
        return false;
    }

    // Posted afresh from the handler that returns: Qt runs them once control is back in an
    // event loop below that handler.
    void release(QObject* window, bool held) {
        if (held && window) QCoreApplication::postEvent(window, new QDeferredDeleteEvent());
        std::vector<QPointer<QObject>> parts;
        parts.swap(heldParts_);
        for (const QPointer<QObject>& p : parts)
            if (p) QCoreApplication::postEvent(p, new QDeferredDeleteEvent());
    }

private:
    std::vector<QPointer<QObject>> heldParts_;
};

DeleteHolder* holder() {
    static QPointer<DeleteHolder> h;
    if (!h) h = new DeleteHolder(QCoreApplication::instance());
    return h;
}

}  // namespace

WindowAtWork::WindowAtWork(QObject* window) {
    QCoreApplication* app = QCoreApplication::instance();
    // Only the window's thread runs windows.
    if (!window || !app || QThread::currentThread() != app->thread()) return;
    window_ = window;
    DeleteHolder* h = holder();
    if (h->atWork.empty()) app->installEventFilter(h);
    if (DeleteHolder::AtWork* w = h->find(window)) {
        ++w->depth;
    } else {
        h->atWork.push_back({window, 1, false});
    }
}

WindowAtWork::~WindowAtWork() {
    if (!window_) return;
    DeleteHolder* h = holder();
    DeleteHolder::AtWork* w = h->find(window_);
    if (!w || --w->depth > 0) return;
    const QPointer<QObject> window = w->window;
    const bool held = w->held;
    std::erase_if(h->atWork,
                  [](const DeleteHolder::AtWork& a) { return a.depth <= 0 || !a.window; });
    if (h->atWork.empty())
        if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(h);
    h->release(window, held);
}

void doEvents() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void doEventsPaced(int intervalMs) {
    // The coarse clock: it is read for every chunk of a transfer, where the precise one cost a
    // measurable part of the transfer's processor time, and its steps of a few milliseconds do
    // not matter at this pace.
    static qint64 lastMs = -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    const qint64 nowMs = static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
    if (lastMs >= 0 && nowMs - lastMs < intervalMs) return;
    doEvents();
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    lastMs = static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    if (done()) return true;
    if (!QCoreApplication::instance()) return done();
    QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    // Conditions change in event handlers, so each batch of events is followed by a check; the
    // deadline timer wakes the wait, and a tick covers conditions set by other threads or
    // programs. The tick starts at a millisecond and slows to 50: most such conditions come
    // true soon, and a fixed slow tick made each wait for one last a tick.
    QTimer wake;
    wake.setSingleShot(true);
    if (timeoutMs >= 0) wake.start(timeoutMs);
    int every = 1;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (every >= 50) return;
        every = std::min(every * 2, 50);
        tick.setInterval(every);
    });
    tick.start(every);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    // Wakes the wait at the deadline itself: else nothing but the slow tick ends a quiet one,
    // and a pump of a few milliseconds lasts fifty.
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    wake.start(std::max(ms, 0));
    waitUntil([&] { return deadline.hasExpired(); }, ms + 50);
}

}  // namespace platform
