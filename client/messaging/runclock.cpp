#include "client/messaging/runclock.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace MSMS {

namespace {
// The thread's time spent runnable but not running, from its scheduler statistics
// ("<on cpu> <run delay> <slices>", nanoseconds); 0 where they are not kept. The file is opened
// once a thread and read again from its start: a reading comes with every read of the service's
// bytes, and opening a /proc path each time cost more than the rest of taking the read.
class SchedStat {
public:
    SchedStat() : fd_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~SchedStat() {
        if (fd_ >= 0) ::close(fd_);
    }
    SchedStat(const SchedStat&) = delete;
    SchedStat& operator=(const SchedStat&) = delete;

    qint64 runDelayNs() const {
        if (fd_ < 0) return 0;
        char text[96];
        const ssize_t got = ::pread(fd_, text, sizeof text - 1, 0);
        if (got <= 0) return 0;
        text[got] = 0;
        char* end = nullptr;
        std::strtoull(text, &end, 10);
        if (end == text) return 0;
        const char* from = end;
        const unsigned long long delay = std::strtoull(from, &end, 10);
        return end == from ? 0 : static_cast<qint64>(delay);
    }

private:
    int fd_;
};

qint64 RunDelayNs() {
    thread_local const SchedStat stat;
    return stat.runDelayNs();
}

qint64 ClockNs(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}
}  // namespace

qint64 RunClockNs() { return ClockNs(CLOCK_MONOTONIC) - RunDelayNs(); }

RunInstant RunInstant::now() {
    const qint64 run = RunClockNs();
    return {run, run - ClockNs(CLOCK_THREAD_CPUTIME_ID)};
}

}  // namespace MSMS
