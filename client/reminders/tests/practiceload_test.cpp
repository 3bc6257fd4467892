// A day's appointments loaded from a practice database that another program holds locked: the
// wait is bounded, the box names the lock, and the window goes on answering meanwhile.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

#include "client/appointments/tests/appointmentsfixture.h"
#include "client/messaging/tests/writelock.h"
#include "client/reminders/FrmAppointmentList.h"

namespace {

using reminders::AptSource;

const QDate Day(2024, 3, 5);

class PracticeLoad : public apttest::SourcesTest {
protected:
    void SetUp() override {
        SourcesTest::SetUp();
        // The rollback journal, as a program that never asked for another keeps it: a writer
        // there shuts readers out.
        file = fixture(
            QStringLiteral("hearaid.db"),
            "PRAGMA journal_mode=DELETE;"
            "CREATE TABLE CALENDAR (EVENT_START DATETIME, RESOURCE_PK INTEGER, CLIENT_PK INTEGER);"
            "CREATE TABLE CLIENTS (CLIENT_PK INTEGER, FAMILY_NAME TEXT, GIVEN_NAME TEXT,"
            " PHONE_1 TEXT, PHONE_2 TEXT);"
            "CREATE TABLE CALENDAR_RESOURCES (RESOURCE_PK INTEGER, Caption TEXT);"
            "INSERT INTO CALENDAR_RESOURCES VALUES (1, 'Audiologist A');"
            "INSERT INTO CLIENTS VALUES (1, 'Lee', 'Ann', '0412-345-678', NULL);"
            "INSERT INTO CALENDAR VALUES ('2024-03-05 09:30:00', 1, 1);");
        // As sites set it up: the driver's own wait for a lock is 100 s a statement.
        odbc.addSource(QStringLiteral("HearAidSMS"), file, false);
        dbtest::writeFile(
            folder.file(QStringLiteral("sqlquery.txt")),
            "SELECT CALENDAR.EVENT_START, CALENDAR.RESOURCE_PK, CLIENTS.FAMILY_NAME,"
            " CLIENTS.GIVEN_NAME, CLIENTS.PHONE_1 AS PHONE"
            " FROM CALENDAR JOIN CLIENTS ON CLIENTS.CLIENT_PK = CALENDAR.CLIENT_PK"
            " WHERE CALENDAR.EVENT_START > <<StartDate>> AND CALENDAR.EVENT_START < <<EndDate>>"
            " ORDER BY CALENDAR.RESOURCE_PK, CALENDAR.EVENT_START");
    }
    // Loads the day while counting the window thread's timer ticks.
    int load(AptDayArray& apts) {
        QTimer tick;
        ticks = 0;
        QObject::connect(&tick, &QTimer::timeout, [this] { ++ticks; });
        tick.start(50);
        QElapsedTimer took;
        took.start();
        const int n = reminders::LoadAptDay(AptSource::HearAid, Day, apts, false, 0);
        elapsedMs = took.elapsed();
        return n;
    }

    QString file;
    int ticks = 0;
    qint64 elapsedMs = 0;
};

TEST_F(PracticeLoad, ALockedDatabaseIsNamedInSecondsWhileTheWindowGoesOn) {
    requesttest::WriteLock lock;
    lock.take(file);
    boxes.answer(platform::ui::Abort);
    AptDayArray apts(AptDayArray::Layout::HearingAid);
    EXPECT_EQ(load(apts), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    const QString& text = boxes.shown()[0].prompt;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Load apts "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"HearAidSMS\" is in use by another program")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Unable to connect"))) << text.toStdString();
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    // A few seconds a statement, not the driver's 100.
    EXPECT_LT(elapsedMs, 30000);
    // The window's thread took its events all along: at least a tick for every two seconds (a
    // tick is due every 50 ms; a thread held by the driver gets none), and one at the least.
    EXPECT_GE(ticks, std::max<qint64>(1, elapsedMs / 2000)) << elapsedMs << " ms";
    EXPECT_EQ(apts.rowCount(), 0);
}

TEST_F(PracticeLoad, RetryAfterTheOtherProgramLetGoLoadsTheDay) {
    requesttest::WriteLock lock;
    lock.take(file);
    boxes.answer(platform::ui::Retry).onShow([&](const platform::ui::ShownBox&) {
        lock.release();
    });
    AptDayArray apts(AptDayArray::Layout::HearingAid);
    EXPECT_EQ(load(apts), 1);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_FALSE(lock.held());
}

}  // namespace
