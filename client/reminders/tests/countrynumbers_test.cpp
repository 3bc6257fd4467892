// Numbers as people of six countries type them into a practice's patient records, under each
// site's country (and, where she is at the desk, as shipped): a day of bookings loaded from the
// hearing-aid program's database, handed over to the reminder window and sent, and the same day
// sent by the unattended run. Each patient is reminded at the number meant, or named with the
// country it was judged in.
#include <gtest/gtest.h>

#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>

#include "client/messaging/tests/numbersources.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/clock.h"
#include "client/reminders/tests/reminderpeer.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/odbcsources.h"

namespace reminderscountries {

namespace ui = platform::ui;
using numbersources::Batch;
using numbersources::Mark;

class ReminderSources : public remindertest::PeerTest {
protected:
    ReminderSources() {
        reminders::SetClock([] { return QDateTime(QDate(2026, 12, 11), QTime(9, 0)); });
        file = folder.file(QStringLiteral("hearaid.db"));
        dbtest::runSql(file,
                       "CREATE TABLE CALENDAR (EVENT_START DATETIME, RESOURCE_PK INTEGER,"
                       " CLIENT_PK INTEGER);"
                       "CREATE TABLE CLIENTS (CLIENT_PK INTEGER, FAMILY_NAME TEXT, GIVEN_NAME TEXT,"
                       " PHONE_1 TEXT, PHONE_2 TEXT);"
                       "CREATE TABLE CALENDAR_RESOURCES (RESOURCE_PK INTEGER, Caption TEXT);"
                       "INSERT INTO CALENDAR_RESOURCES VALUES (1, 'Audiologist A');");
        odbc.addSource(QStringLiteral("HearAidSMS"), file, false);
        addTemplate(QStringLiteral("Front_Desk"), QStringLiteral("Standard"),
                    QStringLiteral("<<Client Name>>"));
    }

    // The bookings of a day of their own, one a patient of each row; the day.
    QDate book(const Batch& batch) {
        const QDate day = QDate(2026, 12, 14).addDays(++days);
        platform::db::Connection cn;
        cn.open(file);
        for (const auto& [index, row] : batch) {
            cn.execute(QStringLiteral("INSERT INTO CLIENTS VALUES (?, 'Pat', ?, ?, NULL)"),
                       {index + 1, Mark(index), row.typed});
            cn.execute(QStringLiteral("INSERT INTO CALENDAR VALUES (?, 1, ?)"),
                       {day.toString(QStringLiteral("yyyy-MM-dd 10:00:00")), index + 1});
        }
        return day;
    }

    numbersources::Source source(const char* name, std::function<void(const Batch&)> send) {
        return {name,
                [this, send](const Batch& batch) {
                    send(batch);
                    ASSERT_TRUE(waitForMessages(0));
                    platform::pumpFor(50);
                },
                [this](std::size_t before) {
                    std::map<QString, QString> out;
                    for (std::size_t m = before; m < std::size_t(peer.messages().size()); ++m)
                        out[peer.messages()[qsizetype(m)].line.message] =
                            peer.messages()[qsizetype(m)].line.phone;
                    return out;
                },
                [this] { return std::size_t(peer.messages().size()); },
                [this] {
                    QStringList told;
                    for (const ui::ShownBox& b : boxes.shown()) told << b.prompt;
                    return told;
                },
                [this] { boxes.clear(); }};
    }

    testsupport::TestOdbcSources odbc;
    QString file;
    int days = 0;
};

TEST_F(ReminderSources, TheDayListHandsEveryPatientOverAndTheReminderWindowSendsToTheNumberMeant) {
    numbersources::Judge(source("day list and reminder window",
                                [&](const Batch& batch) {
                                    signedIn.CountryZone = MSMS::CurrentAccount().CountryZone;
                                    const QDate day = book(batch);
                                    reminders::SetDayPrompt([day] { return day; });
                                    ui::Forms::unloadAll();
                                    FrmHearAidBookings::AAAAptReminders();
                                    auto* list = ui::Forms::loadedOrNull<FrmHearAidBookings>();
                                    ASSERT_NE(list, nullptr);
                                    list->Command1->click();
                                    auto* w = ui::Forms::loadedOrNull<FrmSMSReminder>();
                                    // Nobody handed over is no reminder window.
                                    if (!w) return;
                                    w->TxtTemplate->setPlainText(QStringLiteral("<<Client Name>>"));
                                    w->Command8->click();
                                    w->Command7->click();
                                }),
                         numbersources::TypedRows());
}

TEST_F(ReminderSources, TheUnattendedRunRemindsEveryPatientAtTheNumberMeantOrNamesIt) {
    numbersources::Source s = source("unattended run", [&](const Batch& batch) {
        signedIn.CountryZone = MSMS::CurrentAccount().CountryZone;
        const QDate day = book(batch);
        FrmHearAidBookings::AutoSend(day, false, QDateTime());
    });
    // With no country chosen the run holds the day until there is one.
    s.withoutCountry = false;
    numbersources::Judge(s, numbersources::TypedRows());
}

}  // namespace reminderscountries
