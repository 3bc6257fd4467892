#pragma once
// The reminders' one source of the time of day, so the scheduler and the delayed sends can run
// on a fake clock.
#include <QDateTime>
#include <functional>

namespace reminders {

QDateTime Now();
// Replaces the clock; an empty function restores the system clock.
void SetClock(std::function<QDateTime()> clock);

}  // namespace reminders
