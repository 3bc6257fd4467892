// Wall-clock times made into moments across a year of clock changes in three zones, checked
// against the zone's own table of transitions.
#include "platform/base/localmoment.h"

#include <gtest/gtest.h>

#include <QTimeZone>
#include <limits>
#include <optional>
#include <vector>

#include "platform/testsupport/localzone.h"

namespace {

using platform::LocalMoment;

qint64 wallMs(const QDate& d, const QTime& t) {
    return QDateTime(d, t, Qt::UTC).toMSecsSinceEpoch();
}

// The zone's periods of one offset each, read from its transitions, and what a wall time is
// under them: the first moment that shows it, or the moment the clock jumps over it.
struct Periods {
    struct Period {
        qint64 from;
        int offset;
    };
    std::vector<Period> periods;

    Periods(const QTimeZone& zone, int year) {
        const QDateTime start(QDate(year - 1, 12, 1), QTime(0, 0), Qt::UTC);
        const QDateTime end(QDate(year + 1, 2, 1), QTime(0, 0), Qt::UTC);
        periods.push_back({std::numeric_limits<qint64>::min(), zone.offsetFromUtc(start)});
        for (const auto& t : zone.transitions(start, end))
            periods.push_back({t.atUtc.toMSecsSinceEpoch(), t.offsetFromUtc});
    }
    qint64 expected(qint64 wall) const {
        std::optional<qint64> first;
        for (std::size_t i = 0; i < periods.size(); ++i) {
            const qint64 at = wall - periods[i].offset * 1000LL;
            const bool inside =
                at >= periods[i].from && (i + 1 == periods.size() || at < periods[i + 1].from);
            if (inside && (!first || at < *first)) first = at;
        }
        if (first) return *first;
        for (std::size_t i = 1; i < periods.size(); ++i) {
            const qint64 gapFrom = periods[i].from + periods[i - 1].offset * 1000LL;
            const qint64 gapTo = periods[i].from + periods[i].offset * 1000LL;
            if (wall >= gapFrom && wall < gapTo) return periods[i].from;
        }
        ADD_FAILURE() << "no period holds the wall time";
        return 0;
    }
};

TEST(LocalMoment, EveryDayOfAYearMatchesTheZonesTransitions) {
    const std::vector<QTime> times{QTime(0, 0),  QTime(0, 30), QTime(1, 0),  QTime(1, 30),
                                   QTime(1, 59), QTime(2, 0),  QTime(2, 30), QTime(2, 59),
                                   QTime(3, 0),  QTime(12, 0), QTime(18, 0), QTime(23, 59)};
    struct Zone {
        const char* id;
        int gaps;      // wall times of the table that do not exist
        int overlaps;  // wall times of the table that exist twice
    };
    for (const Zone z : {Zone{"Australia/Sydney", 3, 3}, Zone{"Europe/London", 3, 3},
                         Zone{"America/New_York", 3, 3}}) {
        SCOPED_TRACE(z.id);
        testsupport::LocalZone zone(z.id);
        const QTimeZone tz(z.id);
        ASSERT_TRUE(tz.isValid());
        const Periods periods(tz, 2026);
        int gaps = 0, overlaps = 0, made = 0;
        for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1)) {
            for (const QTime& t : times) {
                const qint64 wall = wallMs(d, t);
                const QDateTime m = LocalMoment(d, t);
                ASSERT_TRUE(m.isValid())
                    << d.toString(Qt::ISODate).toStdString() << ' ' << t.toString().toStdString();
                const qint64 want = periods.expected(wall);
                EXPECT_EQ(m.toMSecsSinceEpoch(), want)
                    << d.toString(Qt::ISODate).toStdString() << ' ' << t.toString().toStdString();
                // The moment shows the wall time asked for, or the one after the gap.
                const qint64 shown = wallMs(m.date(), m.time());
                if (shown != wall) {
                    ++gaps;
                    EXPECT_GT(shown, wall);
                    EXPECT_LE(shown - wall, 60LL * 60 * 1000);
                } else if (const QDateTime later = QDateTime::fromMSecsSinceEpoch(
                               m.toMSecsSinceEpoch() + 3600 * 1000, Qt::LocalTime);
                           wallMs(later.date(), later.time()) == wall) {
                    ++overlaps;
                }
                ++made;
            }
        }
        EXPECT_EQ(made, 365 * static_cast<int>(times.size()));
        EXPECT_EQ(gaps, z.gaps);
        EXPECT_EQ(overlaps, z.overlaps);
    }
}

TEST(LocalMoment, GapsGoToTheEndOfTheGapAndOverlapsToTheirFirstOccurrence) {
    struct Case {
        const char* zone;
        QDate day;
        QTime time;
        QTime shown;
        int offsetHours;
    };
    const std::vector<Case> cases{
        {"Australia/Sydney", QDate(2026, 10, 4), QTime(2, 30), QTime(3, 0), 11},
        {"Australia/Sydney", QDate(2026, 10, 4), QTime(3, 0), QTime(3, 0), 11},
        {"Australia/Sydney", QDate(2026, 4, 5), QTime(2, 30), QTime(2, 30), 11},
        {"Europe/London", QDate(2026, 3, 29), QTime(1, 30), QTime(2, 0), 1},
        {"Europe/London", QDate(2026, 10, 25), QTime(1, 30), QTime(1, 30), 1},
        {"America/New_York", QDate(2026, 3, 8), QTime(2, 15), QTime(3, 0), -4},
        {"America/New_York", QDate(2026, 11, 1), QTime(1, 15), QTime(1, 15), -4},
        {"America/New_York", QDate(2026, 11, 1), QTime(2, 0), QTime(2, 0), -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + ' ' + c.day.toString(Qt::ISODate).toStdString());
        testsupport::LocalZone zone(c.zone);
        const QDateTime m = LocalMoment(c.day, c.time);
        ASSERT_TRUE(m.isValid());
        EXPECT_EQ(m.date(), c.day);
        EXPECT_EQ(m.time(), c.shown);
        EXPECT_EQ(m.offsetFromUtc(), c.offsetHours * 3600);
    }
    EXPECT_FALSE(LocalMoment(QDate(), QTime(1, 0)).isValid());
    EXPECT_FALSE(LocalMoment(QDate(2026, 1, 1), QTime()).isValid());
}

}  // namespace
