// The window's longest freeze while a step runs: the longest gap between two ticks of a 5 ms
// timer on the window's thread, from the probe's making to its reading.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace bench {

class FreezeProbe {
public:
    FreezeProbe() {
        clock_.start();
        last_ = clock_.nsecsElapsed();
        tick_.setTimerType(Qt::PreciseTimer);
        tick_.setInterval(5);
        QObject::connect(&tick_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            worst_ = std::max(worst_, now - last_);
            last_ = now;
        });
        tick_.start();
    }
    // The gap still open counts: a step that never let the timer run froze the window whole.
    double longestMs() const { return std::max(worst_, clock_.nsecsElapsed() - last_) / 1e6; }

private:
    QElapsedTimer clock_;
    QTimer tick_;
    qint64 last_ = 0, worst_ = 0;
};

}  // namespace bench
