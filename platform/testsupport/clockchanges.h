#pragma once
// The clock changes of the time-zone database over a span of years, read from each zone's own
// table of transitions (not from the local-time functions the program uses): the wall times a
// change skips or shows twice, and the moment each wall time stands for.
#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline qint64 wallMs(const QDate& d, const QTime& t) {
    return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch();
}

// A zone's periods of one offset each; what a wall time is under them: its first occurrence, or
// the moment the clock jumps over it.
struct ZonePeriods {
    struct Period {
        qint64 from;
        int offset;
    };
    std::vector<Period> periods;

    ZonePeriods(const QTimeZone& zone, int firstYear, int lastYear) {
        const QDateTime start(QDate(firstYear - 1, 12, 1), QTime(0, 0), Qt::UTC);
        const QDateTime end(QDate(lastYear + 1, 2, 1), QTime(0, 0), Qt::UTC);
        periods.push_back({std::numeric_limits<qint64>::min(), zone.offsetFromUtc(start)});
        for (const auto& t : zone.transitions(start, end))
            periods.push_back({t.atUtc.toMSecsSinceEpoch(), t.offsetFromUtc});
    }
    // The moment of `wall` (a wall clock counted as UTC milliseconds); nullopt if none.
    std::optional<qint64> expected(qint64 wall) const {
        std::optional<qint64> first;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const qint64 at = wall - periods[i].offset * 1000LL;
            const bool inside =
                at >= periods[i].from && (i + 1 == periods.size() || at < periods[i + 1].from);
            if (inside && (!first || at < *first)) first = at;
        }
        if (first) return first;
        for (std::size_t i = 1; i < periods.size(); ++i) {
            const qint64 gapFrom = periods[i].from + periods[i - 1].offset * 1000LL;
            const qint64 gapTo = periods[i].from + periods[i].offset * 1000LL;
            if (wall >= gapFrom && wall < gapTo) return periods[i].from;
        }
        return std::nullopt;
    }
};

// One wall time around a clock change, with the moment it stands for.
struct ClockChangeCase {
    QByteArray zone;
    QDate day;
    QTime time;
    bool gap;           // the change skips this wall time (else it shows it twice or once)
    bool midnight;      // the change's day's midnight is skipped or shown twice
    qint64 expectedMs;  // the first moment showing it, or the end of the skip

    std::string name() const {
        return zone.toStdString() + ' ' + day.toString(Qt::ISODate).toStdString() + ' ' +
               time.toString(QStringLiteral("HH:mm")).toStdString() +
               (gap ? " (skipped)" : " (shown twice)");
    }
};

// For every zone (every zone of the database when `zones` is empty) and every clock change
// between `firstYear` and `lastYear`: the first skipped or doubled wall time, one in its middle,
// the last minute of it, and the change's day's midnight when it falls inside.
inline std::vector<ClockChangeCase> ClockChanges(int firstYear, int lastYear,
                                                 std::vector<QByteArray> zones = {}) {
    if (zones.empty())
        for (const QByteArray& id : QTimeZone::availableTimeZoneIds()) zones.push_back(id);
    std::vector<ClockChangeCase> out;
    for (const QByteArray& id : zones) {
        const QTimeZone tz(id);
        if (!tz.isValid()) continue;
        const ZonePeriods periods(tz, firstYear, lastYear);
        for (std::size_t i = 1; i < periods.periods.size(); ++i) {
            const int before = periods.periods[i - 1].offset, after = periods.periods[i].offset;
            if (before == after) continue;
            const qint64 at = periods.periods[i].from;
            // The wall times the change skips (forward) or repeats (back): [from, to).
            const qint64 from = at + std::min(before, after) * 1000LL;
            const qint64 to = at + std::max(before, after) * 1000LL;
            const QDateTime fromWall = QDateTime::fromMSecsSinceEpoch(from, Qt::UTC);
            if (fromWall.date().year() < firstYear || fromWall.date().year() > lastYear) continue;
            std::vector<qint64> walls{from, from + (to - from) / 2, to - 60 * 1000};
            const QDate lastDay = QDateTime::fromMSecsSinceEpoch(to - 1, Qt::UTC).date();
            for (QDate d = fromWall.date(); d <= lastDay; d = d.addDays(1)) {
                const qint64 midnight = wallMs(d, QTime(0, 0));
                if (midnight >= from && midnight < to && midnight != from)
                    walls.push_back(midnight);
            }
            for (const qint64 wall : walls) {
                const QDateTime w = QDateTime::fromMSecsSinceEpoch(wall, Qt::UTC);
                const auto moment = periods.expected(wall);
                if (!moment) continue;
                const qint64 dayStart = wallMs(w.date(), QTime(0, 0));
                out.push_back({id, w.date(), w.time(), after > before,
                               dayStart >= from && dayStart < to, *moment});
            }
        }
    }
    return out;
}

}  // namespace testsupport
