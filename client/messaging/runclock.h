#pragma once
// Gaps between the service's bytes as the program would have seen them had it run all along.
#include <QtGlobal>

namespace MSMS {

// Nanoseconds on a clock that stands still while this thread waits for a processor: the steady
// clock less the kernel's run delay for the thread. A gap measured on it does not grow while a
// busy machine kept the program from running (the bytes that came meanwhile were already
// there); where the kernel does not tell the run delay, it is the steady clock.
qint64 RunClockNs();

// QElapsedTimer's part the framing needs, on that clock.
class RunTimer {
public:
    void start() { at_ = RunClockNs(); }
    void invalidate() { at_ = -1; }
    bool isValid() const { return at_ >= 0; }
    qint64 elapsed() const { return (RunClockNs() - at_) / 1000000; }

private:
    qint64 at_ = -1;
};

}  // namespace MSMS
