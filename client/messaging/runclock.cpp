#include "client/messaging/runclock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace MSMS {

namespace {
// The thread's time spent runnable but not running, from its scheduler statistics
// ("<on cpu> <run delay> <slices>", nanoseconds); 0 where they are not kept.
qint64 RunDelayNs() {
    const int fd = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[96];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    text[got] = 0;
    char* end = nullptr;
    std::strtoull(text, &end, 10);
    if (end == text) return 0;
    const char* from = end;
    const unsigned long long delay = std::strtoull(from, &end, 10);
    return end == from ? 0 : static_cast<qint64>(delay);
}

qint64 ClockNs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

qint64 RunClockNs() { return ClockNs(CLOCK_MONOTONIC) - RunDelayNs(); }

qint64 WaitClockNs() { return RunClockNs() - ClockNs(CLOCK_THREAD_CPUTIME_ID); }

void RunTimer::start() {
    at_ = RunClockNs();
    waitAt_ = at_ - ClockNs(CLOCK_THREAD_CPUTIME_ID);
}

}  // namespace MSMS
