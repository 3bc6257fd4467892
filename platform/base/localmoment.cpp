#include "platform/base/localmoment.h"

#include <algorithm>
#include <optional>

namespace platform {
namespace {

constexpr qint64 DayMs = 24LL * 60 * 60 * 1000;

QDateTime localAt(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime); }

// The wall clock of a moment, counted as if it were UTC so wall clocks compare as numbers.
qint64 wallOf(const QDateTime& local) {
    return QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
}

}  // namespace

namespace {

// `day` at `time` on the clock whose moments `at` gives (a moment from milliseconds since the
// epoch, in that clock's zone).
template <class At>
QDateTime momentOn(const QDate& day, const QTime& time, At at) {
    if (!day.isValid() || !time.isValid()) return {};
    const qint64 wall = QDateTime(day, time, Qt::UTC).toMSecsSinceEpoch();
    // The offsets in force a day either side cover any one change near the wall time; each
    // gives the moment the wall time would be under it, kept when the zone agrees.
    std::optional<qint64> first;
    int lowOffset = 0, highOffset = 0;
    bool seen = false;
    for (const qint64 probe : {wall - DayMs, wall, wall + DayMs}) {
        const int offset = at(probe).offsetFromUtc();
        lowOffset = seen ? std::min(lowOffset, offset) : offset;
        highOffset = seen ? std::max(highOffset, offset) : offset;
        seen = true;
        const qint64 instant = wall - offset * 1000LL;
        if (wallOf(at(instant)) == wall) first = first ? std::min(*first, instant) : instant;
    }
    if (first) return at(*first);
    // In a gap: the clock jumps over the wall time somewhere between these two moments; the
    // moment it jumps is the first after the gap.
    qint64 before = wall - highOffset * 1000LL, after = wall - lowOffset * 1000LL;
    if (wallOf(at(before)) > wall || wallOf(at(after)) <= wall) return {};
    while (after - before > 1) {
        const qint64 mid = before + (after - before) / 2;
        (wallOf(at(mid)) > wall ? after : before) = mid;
    }
    return at(after);
}

}  // namespace

QDateTime LocalMoment(const QDate& day, const QTime& time) { return momentOn(day, time, localAt); }

QDateTime ZoneMoment(const QDate& day, const QTime& time, const QTimeZone& zone) {
    if (!zone.isValid()) return {};
    const QDateTime there = momentOn(
        day, time, [&zone](qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, zone); });
    return there.isValid() ? there.toLocalTime() : there;
}

QDateTime ReadWallClock(const QString& text, const QString& format, const QLocale& locale) {
    // Read as local time, a text in a skipped hour is no date at all.
    const QDateTime wall =
        locale.toDateTime(text + QStringLiteral(" Z"), format + QStringLiteral(" t"));
    return wall.isValid() && wall.timeSpec() == Qt::UTC ? wall : QDateTime();
}

QDateTime ReadLocalMoment(const QString& text, const QString& format, const QLocale& locale) {
    const QDateTime wall = ReadWallClock(text, format, locale);
    if (wall.isValid()) return LocalMoment(wall.date(), wall.time());
    // The format's own zone field, or no date at all.
    const QDateTime read = locale.toDateTime(text, format);
    return read.isValid() && read.timeSpec() != Qt::LocalTime ? read : QDateTime();
}

QDateTime ReadLocalMoment(const QString& text, Qt::DateFormat iso) {
    const QDateTime read = QDateTime::fromString(text, iso);
    if (read.isValid() && read.timeSpec() != Qt::LocalTime) return read;
    const QString s = text.trimmed();
    qsizetype at = s.indexOf(u'T');
    if (at < 0) at = s.indexOf(u' ');
    const QDate day = QDate::fromString(at < 0 ? s : s.left(at), iso);
    const QTime time = at < 0 ? QTime(0, 0) : QTime::fromString(s.mid(at + 1), iso);
    return LocalMoment(day, time);
}

}  // namespace platform
