#pragma once
// Waits until every notice posted from another thread has been told (a box or a balloon), so a
// test looks at what was told once it is there, not after a guess at how long that takes.
#include <QCoreApplication>
#include <QEvent>

#include "platform/base/events.h"
#include "platform/ui/notices.h"

namespace testsupport {

inline bool noticesTold(int timeoutMs = 60000) {
    return platform::waitUntil([] { return platform::ui::NoticesOnTheirWay() == 0; },
                               timeoutMs);
}

// Runs the events posted so far, deferred deletes included, then waits for the notices on their
// way: what a window or run the test ended leaves behind is done with once this returns, where
// a pause would guess how long that takes.
inline bool settled(int timeoutMs = 60000) {
    if (QCoreApplication::instance()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return noticesTold(timeoutMs);
}

}  // namespace testsupport
