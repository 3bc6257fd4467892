// Every place that makes a moment of a wall-clock date and time, over every clock change of the
// time-zone database in 2026 and 2027: a time the change skips is the first moment after the
// skip, one it shows twice is its first occurrence, and a day whose midnight is skipped is still
// that day. Each zone runs as the process's own local time.
#include <gtest/gtest.h>

#include <QLocale>
#include <functional>
#include <set>

#include "client/contacts/MCampaign.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/sentitems.h"
#include "client/records/clsSentItem.h"
#include "client/records/datetext.h"
#include "client/reminders/autosendrules.h"
#include "client/reminders/messagingadapter.h"
#include "client/sendpane/sendtext.h"
#include "client/shell/FrmProcess.h"
#include "mycontrols/datetext.h"
#include "platform/com/variant.h"
#include "platform/db/connection.h"
#include "platform/testsupport/clockchanges.h"
#include "platform/testsupport/localzone.h"
#include "testpeers/smsservice/protocol.h"

namespace {

using testsupport::ClockChangeCase;

QString text(const ClockChangeCase& c, const char* format) {
    return QLocale::c().toString(QDateTime(c.day, c.time, Qt::UTC), QLatin1String(format));
}

// The moment one place makes of the case's wall time; invalid when it makes none.
struct Place {
    const char* name;
    std::function<QDateTime(const ClockChangeCase&)> moment;
};

// The request line's schedule of a delayed message, as the service reads it.
QString scheduleOf(const MSMS::MessageRecord& r) {
    QString line;
    if (!MSMS::BuildRequestRecord(3, r, line)) return QStringLiteral("refused");
    return testpeers::smsservice::parseRequestLine(line).schedule.left(12);
}

MSMS::MessageRecord reminderRecord(const QDateTime& at) {
    reminders::OutgoingMessage m;
    m.toPhone = QStringLiteral("61412345678");
    m.message = QStringLiteral("Reminder");
    m.deliverAt = at;
    MSMS::AccountSettings account;
    account.AcNo = 123456;
    account.Password = QStringLiteral("pw");
    return MSMS::RecordOf(m, account);
}

const std::vector<Place>& places() {
    static const std::vector<Place> table{
        {"When To Send, day first",
         [](const ClockChangeCase& c) {
             QDateTime out;
             return records::ReadDateText(text(c, "dd/MM/yyyy HH:mm"), out) ? out : QDateTime();
         }},
        {"When To Send, ISO",
         [](const ClockChangeCase& c) {
             QDateTime out;
             return records::ReadDateText(text(c, "yyyy-MM-ddTHH:mm:ss"), out) ? out : QDateTime();
         }},
        {"When To Send, 12-hour clock",
         [](const ClockChangeCase& c) {
             QDateTime out;
             return records::ReadDateText(text(c, "d/M/yyyy h:mm AP"), out) ? out : QDateTime();
         }},
        {"stored date",
         [](const ClockChangeCase& c) {
             const QDateTime d = platform::db::fromStoredDate(text(c, "yyyy-MM-dd HH:mm:ss"));
             return d == platform::db::dateZero() ? QDateTime() : d;
         }},
        {"component date value",
         [](const ClockChangeCase& c) {
             using platform::com::Variant;
             return Variant::fromOleDate(Variant::toOleDate(QDateTime(c.day, c.time, Qt::UTC)));
         }},
        {"date box",
         [](const ClockChangeCase& c) {
             QDateTime out;
             return tesmoor::DateText::parse(text(c, "dd/MM/yyyy HH:mm"), &out) ? out : QDateTime();
         }},
        {"reminder delivery",
         [](const ClockChangeCase& c) {
             return reminders::DeliveryMoment(QStringLiteral("Next Day"), c.day, c.day.addDays(-1),
                                              c.time);
         }},
        {"last run",
         [](const ClockChangeCase& c) {
             return reminders::ReadLastSend(text(c, "yyyy-MM-ddTHH:mm:ss"));
         }},
        {"sent log's delivery cell",
         [](const ClockChangeCase& c) {
             QDateTime out;
             return sendpane::ReadGridDate(text(c, "dd/MM/yyyy hh:mm AP"), out) ? out : QDateTime();
         }},
        {"campaign date, day number",
         [](const ClockChangeCase& c) {
             const double days =
                 platform::com::Variant::toOleDate(QDateTime(c.day, c.time, Qt::UTC));
             const QDateTime d = MCampaign::ReadCampaignDate(days);
             return d == platform::db::dateZero() ? QDateTime() : d;
         }},
        {"campaign date, day-first text",
         [](const ClockChangeCase& c) {
             const QDateTime d = MCampaign::ReadCampaignDate(text(c, "d/M/yyyy H:mm"));
             return d == platform::db::dateZero() ? QDateTime() : d;
         }},
        // A delayed send's moment, as every sender now sets it, logged in Sent Items.
        {"delivery logged in Sent Items",
         [](const ClockChangeCase& c) {
             MSMS::MessageRecord r =
                 reminderRecord(QDateTime::fromMSecsSinceEpoch(c.expectedMs, Qt::LocalTime));
             return MSMS::SentItemOf(r).WhenToDeliver();
         }},
    };
    return table;
}

std::vector<ClockChangeCase> cases() {
    static const std::vector<ClockChangeCase> all = testsupport::ClockChanges(2026, 2027);
    return all;
}

TEST(ClockChanges, EveryPlaceMakesTheFirstValidMomentOfAWallTime) {
    const std::vector<ClockChangeCase> all = cases();
    // The zones whose midnight a change skips: the table must hold them, or it proves nothing.
    std::set<QByteArray> midnightGaps;
    for (const auto& c : all)
        if (c.gap && c.midnight) midnightGaps.insert(c.zone);
    for (const char* z : {"America/Santiago", "America/Havana", "Asia/Beirut", "Africa/Cairo"})
        EXPECT_TRUE(midnightGaps.count(z)) << z;
    ASSERT_GT(all.size(), 500u);

    std::map<std::string, int> failures;
    for (const ClockChangeCase& c : all) {
        testsupport::LocalZone zone(c.zone.constData());
        for (const Place& p : places()) {
            const QDateTime m = p.moment(c);
            const bool right = m.isValid() && m.toMSecsSinceEpoch() == c.expectedMs;
            // A failure is told for the first few cases of each place only.
            if (!right && ++failures[p.name] <= 3)
                ADD_FAILURE() << p.name << ": " << c.name() << " became "
                              << (m.isValid() ? m.toString(Qt::ISODateWithMs).toStdString() +
                                                    " offset " + std::to_string(m.offsetFromUtc())
                                              : std::string("no moment"));
        }
    }
    for (const auto& [place, n] : failures) ADD_FAILURE() << place << ": " << n << " cases wrong";
}

// What only shows the day: a date alone in settings and in date values stays that day, and a
// delayed message on a day whose midnight is skipped still carries its day and time.
TEST(ClockChanges, ADayWhoseMidnightIsSkippedIsStillThatDay) {
    std::size_t checked = 0;
    for (const ClockChangeCase& c : cases()) {
        if (!c.midnight) continue;
        SCOPED_TRACE(c.name());
        testsupport::LocalZone zone(c.zone.constData());
        ++checked;
        // The server list's and the backup's day settings.
        EXPECT_EQ(background::SettingDate(text(c, "dd/MM/yyyy")), std::optional<QDate>(c.day));
        // A date value that is the day alone shows as that day, and reads back as it.
        using platform::com::Variant;
        const double day = Variant::toOleDate(QDateTime(c.day, QTime(0, 0), Qt::UTC));
        EXPECT_EQ(Variant::date(day).toString(), c.day.toString(QStringLiteral("dd/MM/yyyy")));
        double read = -1;
        EXPECT_NO_THROW(read = Variant(c.day.toString(QStringLiteral("d/M/yyyy"))).toDate());
        EXPECT_EQ(read, day);
        // A message delayed to that day at 10:00 is delayed, to that day and time.
        const QDateTime ten = QDateTime(c.day, QTime(10, 0));
        ASSERT_TRUE(ten.isValid());
        EXPECT_EQ(scheduleOf(reminderRecord(ten)),
                  c.day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("1000"));
        MSMS::MessageRecord r;
        MSMS::SetDelivery(r, ten);
        EXPECT_EQ(scheduleOf(r),
                  c.day.toString(QStringLiteral("ddMMyyyy")) + QStringLiteral("1000"));
    }
    EXPECT_GT(checked, 10u);
}

}  // namespace
