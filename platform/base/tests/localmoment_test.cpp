// Wall-clock times made into moments across a year of clock changes in three zones, checked
// against the zone's own table of transitions.
#include "platform/base/localmoment.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTimeZone>
#include <limits>
#include <optional>
#include <vector>

#include "platform/testsupport/clockchanges.h"
#include "platform/testsupport/localzone.h"

namespace {

using platform::LocalMoment;

using testsupport::wallMs;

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
        const testsupport::ZonePeriods periods(tz, 2026, 2026);
        int gaps = 0, overlaps = 0, made = 0;
        for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1)) {
            for (const QTime& t : times) {
                const qint64 wall = wallMs(d, t);
                const QDateTime m = LocalMoment(d, t);
                ASSERT_TRUE(m.isValid())
                    << d.toString(Qt::ISODate).toStdString() << ' ' << t.toString().toStdString();
                const std::optional<qint64> want = periods.expected(wall);
                ASSERT_TRUE(want) << "no period holds the wall time";
                EXPECT_EQ(m.toMSecsSinceEpoch(), *want)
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

// Another party's wall clock (the SMS service's, in Sydney) as a moment here, whatever zone
// this desktop is in: gaps and overlaps are the other zone's.
TEST(ZoneMoment, AnotherZonesWallClockIsItsMomentHere) {
    const QTimeZone sydney(QByteArrayLiteral("Australia/Sydney"));
    struct Case {
        QDate day;
        QTime time;
        QDateTime utc;
    };
    const std::vector<Case> cases{
        {QDate(2026, 12, 16), QTime(19, 41), QDateTime(QDate(2026, 12, 16), QTime(8, 41), Qt::UTC)},
        {QDate(2026, 7, 1), QTime(0, 5), QDateTime(QDate(2026, 6, 30), QTime(14, 5), Qt::UTC)},
        // Sydney skips 2:30 on 4 October 2026: the first moment after.
        {QDate(2026, 10, 4), QTime(2, 30), QDateTime(QDate(2026, 10, 3), QTime(16, 0), Qt::UTC)},
        // And shows 2:30 twice on 5 April 2026: the first.
        {QDate(2026, 4, 5), QTime(2, 30), QDateTime(QDate(2026, 4, 4), QTime(15, 30), Qt::UTC)},
    };
    for (const char* here : {"UTC", "America/Los_Angeles", "Europe/London", "Australia/Sydney"}) {
        testsupport::LocalZone zone(here);
        for (const Case& c : cases) {
            const QDateTime m = ZoneMoment(c.day, c.time, sydney);
            EXPECT_EQ(m.timeSpec(), Qt::LocalTime);
            EXPECT_EQ(m.toUTC(), c.utc) << here << ' ' << c.day.toString(Qt::ISODate).toStdString();
        }
    }
    EXPECT_FALSE(ZoneMoment(QDate(2026, 1, 1), QTime(1, 0), QTimeZone()).isValid());
}

}  // namespace

namespace {

// Every clock change of the time-zone database in 2026 and 2027, written as text in the forms
// the program reads: the moment is the one the zone's own table gives, and the wall clock read
// is the text's.
TEST(ReadLocalMoment, TextOfEveryClockChangeIsItsFirstValidMoment) {
    const auto cases = testsupport::ClockChanges(2026, 2027);
    ASSERT_GT(cases.size(), 500u);
    int wrong = 0;
    for (const testsupport::ClockChangeCase& c : cases) {
        testsupport::LocalZone zone(c.zone.constData());
        const QDateTime wall(c.day, c.time, Qt::UTC);
        for (const char* format :
             {"yyyy-MM-dd HH:mm:ss", "dd/MM/yyyy h:mm AP", "d-MMM-yyyy HH:mm"}) {
            const QString text = QLocale::c().toString(wall, QLatin1String(format));
            const QDateTime m = platform::ReadLocalMoment(text, QLatin1String(format));
            const QDateTime read = platform::ReadWallClock(text, QLatin1String(format));
            if ((!m.isValid() || m.toMSecsSinceEpoch() != c.expectedMs || read != wall) &&
                ++wrong <= 5)
                ADD_FAILURE() << c.name() << " as " << format << " read as "
                              << m.toString(Qt::ISODate).toStdString();
        }
        const QDateTime iso = platform::ReadLocalMoment(
            wall.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")), Qt::ISODate);
        if ((!iso.isValid() || iso.toMSecsSinceEpoch() != c.expectedMs) && ++wrong <= 5)
            ADD_FAILURE() << c.name() << " as ISO read as "
                          << iso.toString(Qt::ISODate).toStdString();
        if (c.midnight) {
            const QDateTime day =
                platform::ReadLocalMoment(c.day.toString(Qt::ISODate), Qt::ISODate);
            EXPECT_EQ(day.date(), c.day) << c.name();
        }
    }
    EXPECT_EQ(wrong, 0);
    // A text with its own offset is that moment; a text that is no date is none.
    EXPECT_EQ(platform::ReadLocalMoment(QStringLiteral("2026-10-04T02:30:00+11:00"), Qt::ISODate),
              QDateTime(QDate(2026, 10, 3), QTime(15, 30), Qt::UTC));
    EXPECT_FALSE(platform::ReadLocalMoment(QStringLiteral("2026-02-30 10:00:00"),
                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .isValid());
    EXPECT_FALSE(platform::ReadLocalMoment(QStringLiteral("soon"), Qt::ISODate).isValid());
}

}  // namespace
