#include "client/reminders/clock.h"

#include "client/messaging/outboxrun.h"

namespace reminders {
namespace {
std::function<QDateTime()>& clock() {
    static std::function<QDateTime()> c;
    return c;
}
}  // namespace

QDateTime Now() { return clock() ? clock()() : QDateTime::currentDateTime(); }

void SetClock(std::function<QDateTime()> c) {
    // The kept runs judge what is over by the same clock as the runs that made them.
    MSMS::OutboxRun::SetClock(c);
    clock() = std::move(c);
}

}  // namespace reminders
