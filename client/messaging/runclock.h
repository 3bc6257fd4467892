#pragma once
// Gaps between the service's bytes as the program would have seen them had it run all along.
#include <QtGlobal>
#include <algorithm>

namespace MSMS {

// Nanoseconds on a clock that stands still while this thread waits for a processor: the steady
// clock less the kernel's run delay for the thread. A gap measured on it does not grow while a
// busy machine kept the program from running (the bytes that came meanwhile were already
// there); where the kernel does not tell the run delay, it is the steady clock.
qint64 RunClockNs();
// One moment on the run clock and on the wait clock, read once for every timer it is measured
// against: each reading is a call into the kernel, and one comes with every read of the service.
struct RunInstant {
    qint64 run = 0;
    // The run clock less the thread's own time on a processor: it stands only while the thread
    // waits for something outside it (the service's bytes, a timer). Bytes that came while the
    // program was busy were there when it looked, so a gap on it is the least the service can
    // have paused, as one on the run clock is the most.
    qint64 wait = 0;
    static RunInstant now();
};

// QElapsedTimer's part the framing needs, on that clock.
class RunTimer {
public:
    void start() { start(RunInstant::now()); }
    void start(const RunInstant& at) {
        at_ = at.run;
        waitAt_ = at.wait;
    }
    void invalidate() { at_ = -1; }
    bool isValid() const { return at_ >= 0; }
    // The most the service can have paused since the start, and the least (`waited`).
    qint64 elapsed() const { return (RunClockNs() - at_) / 1000000; }
    qint64 elapsed(const RunInstant& now) const { return (now.run - at_) / 1000000; }
    qint64 waited(const RunInstant& now) const {
        return std::max<qint64>(0, (now.wait - waitAt_) / 1000000);
    }

private:
    qint64 at_ = -1;
    qint64 waitAt_ = 0;
};

}  // namespace MSMS
