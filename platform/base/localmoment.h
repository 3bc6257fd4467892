#pragma once
// A wall-clock date and time made into one moment of the local time zone. QDateTime(day, time)
// is invalid inside the hour a clock change skips, and an invalid moment reads as "at once"
// wherever a delivery or a schedule is built; in the hour repeated in autumn it may be either
// occurrence. Every such moment is made here instead.
#include <QDateTime>

namespace platform {

// `day` at `time` in the local zone: a time in a gap becomes the first moment after the gap (the
// skipped 2:30 becomes 3:00), a time in an overlap its first occurrence. Invalid only when
// `day` or `time` is.
QDateTime LocalMoment(const QDate& day, const QTime& time);

}  // namespace platform
