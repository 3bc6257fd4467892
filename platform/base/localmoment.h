#pragma once
// A wall-clock date and time made into one moment of the local time zone. QDateTime(day, time)
// is invalid inside the hour a clock change skips, and an invalid moment reads as "at once"
// wherever a delivery or a schedule is built; in the hour repeated in autumn it may be either
// occurrence. Every such moment is made here instead.
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

namespace platform {

// `day` at `time` in the local zone: a time in a gap becomes the first moment after the gap (the
// skipped 2:30 becomes 3:00), a time in an overlap its first occurrence. Invalid only when
// `day` or `time` is.
QDateTime LocalMoment(const QDate& day, const QTime& time);

// The same for a wall clock in `zone` (another party's clock), as a moment of the local zone.
QDateTime ZoneMoment(const QDate& day, const QTime& time, const QTimeZone& zone);

// The wall-clock date and time a text shows, `format` read by `locale`'s rules, held as UTC,
// where no wall time is skipped or repeated. Invalid when the text is no date in that format
// or names a zone of its own.
QDateTime ReadWallClock(const QString& text, const QString& format,
                        const QLocale& locale = QLocale::c());

// A date and time written as text, made a moment as LocalMoment does: `format` read by
// `locale`'s rules. A text that names its own offset or zone (the format's "t") is that moment.
// Invalid when the text is no date in that format.
QDateTime ReadLocalMoment(const QString& text, const QString& format,
                          const QLocale& locale = QLocale::c());
// The same for ISO 8601 text ("2026-09-06", "2026-09-06T00:30:00", "...+11:00").
QDateTime ReadLocalMoment(const QString& text, Qt::DateFormat iso);

}  // namespace platform
