// The daily reminder run over the kept outbox: killed anywhere and started again the same day;
// a service that drops at any answer of the batch, loses an acknowledgement or cannot be reached
// and comes back; two copies on one folder; patients whose names the line cannot carry.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <iostream>
#include <map>
#include <memory>

#include "client/messaging/batchsend.h"
#include "client/messaging/outbox.h"
#include "client/messaging/outboxrun.h"
#include "client/records/basGeneral.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/FrmSMSReminder.h"
#include "client/reminders/reminderrun.h"
#include "client/reminders/tests/reminderpeer.h"
#include "client/reminders/tests/runprocesses.h"
#include "platform/db/sqlitefile.h"
#include "platform/testsupport/otherprogram.h"
#include "platform/ui/grid.h"

namespace {

using namespace remindertest;
using reminders::AptSource;
namespace ui = platform::ui;

// A Thursday after the default 16:00 alarm: the run reminds Friday's appointments at once.
const QDateTime RunAt(QDate(2026, 12, 10), QTime(16, 6));
const QDate RunFriday(2026, 12, 11);

QString patientMobile(int i) { return QStringLiteral("0412%1").arg(100000 + i); }
QString wire(int i) { return QStringLiteral("61412%1").arg(100000 + i); }

// `count` patients on `day`, each with a mobile of their own (or the names given).
reminders::AptLoader patients(const QDate& day, int count, const QStringList& names = {}) {
    return [day, count, names](const QDate& d, AptDayArray& apts, bool, int) {
        if (d != day) return 0;
        AptDayArray filled(apts.layout());
        for (int i = 0; i < count; ++i)
            filled.appendRow({QTime(8, 0).addSecs(i * 300).toString(QStringLiteral("h:mm AP")),
                              i < names.size() ? names[i] : QStringLiteral("P%1").arg(i),
                              QStringLiteral("Dr B"), patientMobile(i)});
        return apts.takeRowsFrom(filled);
    };
}

void addReminderTemplate() {
    ASSERT_TRUE(MListsGeneral::EnsureListTable(QStringLiteral("Front_Desk")));
    ASSERT_GT(MListsGeneral::AddListEntry(QStringLiteral("Standard"), QStringLiteral("Front_Desk"),
                                          QStringLiteral("Hi <<Client Name>>, <<Day>> <<Time>>")),
              0);
}

using remindertest::perPhone;
using remindertest::sentItems;

std::map<QString, int> eachOnce(int count) {
    std::map<QString, int> n;
    for (int i = 0; i < count; ++i) n[wire(i)] = 1;
    return n;
}

std::map<QString, int> sentItemsOnce(int count) {
    std::map<QString, int> n;
    for (int i = 0; i < count; ++i) n[patientMobile(i)] = 1;
    return n;
}

// The tries a waiting run made after it told her its messages wait: each writes "… still
// wait: …" to the program log.
qsizetype waitingTries() {
    QFile f(basGeneral::ProgramLogPath());
    return f.open(QIODevice::ReadOnly) ? f.readAll().count(" still wait: ") : 0;
}

// The day's run recorded by the scheduler, as the settings hold it.
QString lastSend() {
    return platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"));
}

// ---- Runs in this process, the service's faults through the in-process peer ------------------

class KeptRuns : public PeerTest {
protected:
    KeptRuns() {
        reminders::OutboxRun::SetRetryDelays(50, 400);
        reminders::SetClock([] { return RunAt; });
        addReminderTemplate();
    }
    ~KeptRuns() override { reminders::OutboxRun::SetRetryDelays(5000, 120000); }

    // Runs the reminders of `day` as the scheduler hands them over, and waits until the run is
    // finished (every message sent or refused).
    bool runDay(const QDate& day, int ms = 20000) {
        FrmThrane7::AAAAutoReminders(day, false, QDateTime());
        return RunFinished(reminders::ReminderRunKey(AptSource::Thrane, day, RunAt.date()), ms);
    }
    // Friday's run of `count` patients made by the scheduler while the service refuses, until
    // she has been told they wait.
    void startRunTheServiceRefuses(int count) {
        reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, count));
        setSetting("Auto", "State", QStringLiteral("1"));
        setSetting("Auto", "Prompt", QStringLiteral("2"));
        peer.setRefusing(1, true);
        auto* scheduler = ui::Forms::instance<FrmAutoSend>();
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
        ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    }
    QStringList phonesFrom(qsizetype from) const {
        QStringList out;
        for (qsizetype i = from; i < peer.messages().size(); ++i)
            out << peer.messages()[i].line.phone.trimmed();
        return out;
    }
};

// The scheduler shows the day's list (the practice product's appointment list) and she works
// from it: the day is made when she closes the list unsent, or when her Send of its reminders is
// kept, under the day's run, so that the scheduler's look finds it. Until then no test records
// the day or shows the list again. A Send the log cannot keep (another program holds SMSLog.MDB)
// sends nothing, says so, and leaves Send on with the rows in place; the next press sends each
// once. Wrong before: the day was recorded as soon as the list was shown, and a Send that could
// not be kept left Send off for good.
TEST_F(KeptRuns, TheDaysListIsMadeByHerKeptSendOrHerClosingItUnsent) {
    struct Case {
        const char* name;
        bool sends;
    };
    for (const Case c : {Case{"closed unsent", false}, Case{"sent", true}}) {
        SCOPED_TRACE(c.name);
        ui::Forms::unloadAll();
        records::KeptOutbox::SetAsideFinished(reminders::ReminderRunsOf(RunAt.date()));
        for (const char* key : {"LastSend", "LastSendDay"}) setSetting("Auto", key, QString());
        setSetting("Auto", "State", QStringLiteral("1"));
        setSetting("Auto", "Prompt", QStringLiteral("0"));
        reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, 3));
        const qsizetype before = peer.messages().size();
        auto* scheduler = ui::Forms::instance<FrmAutoSend>();
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
        auto* list = ui::Forms::loadedOrNull<FrmThrane7>();
        ASSERT_TRUE(list && list->isVisible());
        EXPECT_TRUE(lastSend().isEmpty());
        // The next test neither records the day nor shows the list a second time.
        list->hide();
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
        EXPECT_FALSE(list->isVisible());
        EXPECT_TRUE(lastSend().isEmpty());
        const QString key = reminders::ReminderRunKey(AptSource::Thrane, RunFriday, RunAt.date());
        if (!c.sends) {
            list->close();
            EXPECT_FALSE(lastSend().isEmpty());
            EXPECT_EQ(records::KeptOutbox::Look(key).outcome, records::ClaimOutcome::NoRun);
            EXPECT_EQ(peer.messages().size(), before);
            continue;
        }
        list->Command1_Click();  // every clinician's patients to the reminder window
        auto* reminder = ui::Forms::loadedOrNull<FrmSMSReminder>();
        ASSERT_NE(reminder, nullptr);
        reminder->Command8_Click();  // the first template builds the messages
        ASSERT_EQ(reminder->VSFlexGrid1->Rows(), 4);
        list->close();  // the list went to the reminder window: closing it is no choice
        EXPECT_TRUE(lastSend().isEmpty());
        {
            testsupport::ShellWriteLock lock;
            lock.take(QDir::current().filePath(QStringLiteral("SMSLog.MDB")));
            boxes.clear();
            reminder->Command7_Click();
            ASSERT_TRUE(SendsAtRest());
        }
        ASSERT_EQ(boxes.prompts().filter(QStringLiteral("could not be kept")).size(), 1)
            << boxes.prompts().join(u'|').toStdString();
        EXPECT_TRUE(lastSend().isEmpty());
        EXPECT_TRUE(reminder->Command7->isEnabled());
        EXPECT_TRUE(reminder->MyButton1->isEnabled());
        EXPECT_EQ(reminder->VSFlexGrid1->Rows(), 4);
        reminder->Command7_Click();
        EXPECT_FALSE(lastSend().isEmpty());
        EXPECT_NE(records::KeptOutbox::Look(key).outcome, records::ClaimOutcome::NoRun);
        ASSERT_TRUE(waitForMessages(static_cast<int>(before) + 3));
        EXPECT_EQ(phonesFrom(before), (QStringList{wire(0), wire(1), wire(2)}));
        reminder->close();
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
        EXPECT_FALSE(ui::Forms::isLoaded<FrmThrane7>());
        EXPECT_EQ(peer.messages().size(), before + 3);
    }
}

// The service ends the connection at every answer of the batch in turn (the login's included),
// either before it takes the line that came or after taking it without a word; it answers again
// at once. Every patient is reminded once, the user is told what waits and then that it went.
TEST_F(KeptRuns, AServiceThatDropsAtAnyAnswerStillRemindsEveryPatientOnce) {
    constexpr int count = 6;
    int caseNo = 0;
    for (int at = 0; at <= count; ++at) {
        for (const bool taken : {false, true}) {
            if (taken && at == 0) continue;  // the login takes no message
            SCOPED_TRACE(QStringLiteral("connection ends at answer %1, line %2")
                             .arg(at)
                             .arg(taken ? "taken" : "not taken")
                             .toStdString());
            const QDate day = RunFriday.addDays(7 * ++caseNo);
            reminders::SetAptLoader(AptSource::Thrane, patients(day, count));
            peer.clearFaults();
            if (taken) {
                // The (at)th message is taken, but its acknowledgement never comes.
                testpeers::smsservice::AnswerRule lost;
                lost.code = 1;
                lost.skip = at - 1;
                lost.uses = 1;
                lost.text = QString();
                lost.resetAfterMs = 0;
                peer.addRule(lost);
            } else {
                peer.addDrop({at, false, 0, 1});
            }
            boxes.clear();
            const qsizetype from = peer.messages().size();
            ASSERT_TRUE(runDay(day)) << boxes.prompts().join(u'\n').toStdString();
            EXPECT_EQ(perPhone(phonesFrom(from)), eachOnce(count));
            ASSERT_TRUE(platform::waitUntil([&] { return boxes.prompts().size() >= 2; }, 5000));
            const QStringList told = boxes.prompts();
            ASSERT_EQ(told.size(), 2) << told.join(u'\n').toStdString();
            const int acked = taken ? at - 1 : std::max(0, at - 1);
            const int left = count - acked;
            EXPECT_TRUE(told[0].startsWith(
                left == 1
                    ? QStringLiteral("1 appointment reminder has not been sent yet")
                    : QStringLiteral("%1 appointment reminders have not been sent yet").arg(left)))
                << told[0].toStdString();
            EXPECT_EQ(told[1],
                      left == 1 ? QStringLiteral("1 appointment reminder that was waiting has now "
                                                 "been sent.")
                                : QStringLiteral("The appointment reminders that were waiting "
                                                 "have now been sent."));
        }
    }
    std::map<QString, int> logged;
    for (int i = 0; i < count; ++i) logged[patientMobile(i)] = caseNo;
    EXPECT_EQ(sentItems(), logged);
}

// Unreachable when the run is made: the user is told how many wait and why; the run sends them
// on its own once the service answers, and LastSend is only written then.
TEST_F(KeptRuns, AnUnreachableServiceHoldsTheRunUntilItAnswers) {
    constexpr int count = 5;
    ASSERT_NO_FATAL_FAILURE(startRunTheServiceRefuses(count));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("5 appointment reminders have not been sent yet: the SMS service "
                             "could not be reached.\r\nThey are kept, and the program sends them "
                             "on its own as soon as the SMS service takes them."));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Appointment reminders"));
    EXPECT_TRUE(peer.messages().empty());
    EXPECT_TRUE(
        platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"))
            .isEmpty());
    // A later test of the scheduler neither asks again nor makes a second run.
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    peer.setRefusing(1, false);
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil([&] { return boxes.prompts().size() >= 2; }, 10000));
    EXPECT_EQ(boxes.prompts()[1],
              QStringLiteral("The appointment reminders that were waiting have now been sent."));
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_FALSE(
        platform::settings::GetSetting(App, QStringLiteral("Auto"), QStringLiteral("LastSend"))
            .isEmpty());
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(peer.messages().size(), static_cast<qsizetype>(count));
}

// A run waiting for the service while another program holds SMSLog.MDB: its tries wait for the
// log away from the window's thread, which goes on taking its events; once the service answers
// and the log is let go, each patient is reminded once. Before, each try waited out the lock's
// timeout on the window's thread (the window frozen for seconds at a time).
TEST_F(KeptRuns, AWaitingRunLeavesTheWindowFreeWhileAnotherProgramHoldsTheLog) {
    constexpr int count = 3;
    ASSERT_NO_FATAL_FAILURE(startRunTheServiceRefuses(count));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    ASSERT_TRUE(peer.messages().empty());

    // The longest stretch the window's thread went without taking its events.
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, sinceTick.restart());
    });
    {
        testsupport::ShellWriteLock held;
        held.take(QDir::current().filePath(QStringLiteral("SMSLog.MDB")));
        peer.setRefusing(1, false);
        sinceTick.start();
        tick.start();
        // Several of the run's tries (and a test of the scheduler) fall within the hold: each
        // one that finds the log held notes that the reminders still wait.
        // The tries come as fast as the machine lets them: each wait ends when they have been
        // made, and its limit is there only so that a run that stops trying fails here rather
        // than at CTest's.
        constexpr int untilTheyCome = 300000;
        const qsizetype before = waitingTries();
        ASSERT_TRUE(platform::waitUntil([&] { return waitingTries() >= before + 2; }, untilTheyCome));
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
        ASSERT_TRUE(platform::waitUntil([&] { return waitingTries() >= before + 4; }, untilTheyCome));
        tick.stop();
        EXPECT_TRUE(peer.messages().empty()) << "sent while its rows could not be kept";
    }
    // Far under the lock's own timeout, which a try on the window's thread waits out.
    EXPECT_LT(longest, platform::db::detail::kBusyTimeoutMs / 2);
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil([&] { return !lastSend().isEmpty(); }, 15000));
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_EQ(sentItems(), sentItemsOnce(count));
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(peer.messages().size(), static_cast<qsizetype>(count));
}

// The log held by another program when the run is made: nothing goes and the user is told; the
// day is not marked made, so the scheduler's next test makes the run, and each patient is
// reminded once.
TEST_F(KeptRuns, ALogHeldByAnotherProgramWhenTheRunIsMadeIsMadeAtTheNextTest) {
    constexpr int count = 3;
    reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, count));
    setSetting("Auto", "State", QStringLiteral("1"));
    setSetting("Auto", "Prompt", QStringLiteral("2"));
    const auto lastSend = [] {
        return platform::settings::GetSetting(App, QStringLiteral("Auto"),
                                              QStringLiteral("LastSend"));
    };
    auto holder = std::make_unique<platform::db::Connection>();
    holder->open(QStringLiteral("SMSLog.MDB"));
    holder->beginTransaction();
    holder->execute(QStringLiteral("CREATE TABLE Held (x)"));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 10000));
    EXPECT_TRUE(boxes.prompts()[0].startsWith(
        QStringLiteral("3 appointment reminders were not sent: they could not be kept")))
        << boxes.prompts()[0].toStdString();
    EXPECT_TRUE(lastSend().isEmpty());
    holder->commit();
    holder.reset();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil([&] { return !lastSend().isEmpty(); }, 10000));
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_EQ(boxes.prompts().size(), 1);
}

// The program was not running over Saturday's prepare time and starts on Monday morning:
// Saturday's run (Monday's appointments) is made late, and stands for Saturday, so Monday's
// own run (Tuesday's appointments) is still made at its time.
TEST_F(KeptRuns, ARunMadeLateStandsForItsOwnDayNotTheDayItIsMade) {
    constexpr int count = 3;
    const QDate monday(2026, 12, 14);
    const QDate tuesday(2026, 12, 15);
    // Shared with the clock, which may outlive the test's body by a moment.
    const auto now = std::make_shared<QDateTime>(monday, QTime(7, 30));
    reminders::SetClock([now] { return *now; });
    reminders::SetAptLoader(
        AptSource::Thrane, [mondays = patients(monday, count), tuesdays = patients(tuesday, count),
                            monday](const QDate& d, AptDayArray& apts, bool all, int n) {
            return d == monday ? mondays(d, apts, all, n) : tuesdays(d, apts, all, n);
        });
    setSetting("Auto", "State", QStringLiteral("1"));
    setSetting("Auto", "Prompt", QStringLiteral("2"));
    // Thursday's run was the last one made.
    setSetting("Auto", "LastSend", QStringLiteral("2026-12-10T16:01:00"));
    setSetting("Auto", "LastSendDay", QStringLiteral("2026-12-10"));
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    const auto test = [&] {
        for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    };
    const auto lastSendDay = [] {
        return platform::settings::GetSetting(App, QStringLiteral("Auto"),
                                              QStringLiteral("LastSendDay"));
    };
    test();
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            return !reminders::OutboxRun::Running(
                       reminders::ReminderRunKey(AptSource::Thrane, monday, QDate(2026, 12, 12))) &&
                   !MSMS::BatchSends().busy();
        },
        10000));
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(lastSendDay(), QStringLiteral("2026-12-12"));
    ASSERT_FALSE(boxes.prompts().isEmpty());
    EXPECT_TRUE(boxes.prompts()[0].startsWith(QStringLiteral("Saturday's appointment reminders")))
        << boxes.prompts()[0].toStdString();

    *now = QDateTime(monday, QTime(16, 6));
    test();
    ASSERT_TRUE(waitForMessages(2 * count));
    ASSERT_TRUE(
        platform::waitUntil([&] { return lastSendDay() == QStringLiteral("2026-12-14"); }, 10000))
        << lastSendDay().toStdString();
    std::map<QString, int> twice;
    for (int i = 0; i < count; ++i) twice[wire(i)] = 2;
    EXPECT_EQ(perPhone(phonesFrom(0)), twice);
    // And once only: a later test makes nothing more.
    *now = QDateTime(monday, QTime(16, 12));
    test();
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(peer.messages().size(), 2 * count);
}

// The practice database cannot be read when the run is made (the practice program holds it
// locked): the box says the reminders were not sent and are tried again; the day is not
// recorded as made, so the next test reminds every patient once.
TEST_F(KeptRuns, AnAppointmentLoadThatFailsIsMadeAgainAtTheNextTest) {
    constexpr int count = 3;
    const auto loads = std::make_shared<int>(0);
    reminders::SetAptLoader(
        AptSource::Thrane, [loads, day = patients(RunFriday, count)](
                               const QDate& d, AptDayArray& apts, bool all, int n) {
            if (++*loads == 1)
                throw platform::RuntimeError(
                    platform::err::Unspecified,
                    QStringLiteral("The database is in use by another program"));
            return day(d, apts, all, n);
        });
    setSetting("Auto", "State", QStringLiteral("1"));
    setSetting("Auto", "Prompt", QStringLiteral("2"));
    const auto lastSend = [] {
        return platform::settings::GetSetting(App, QStringLiteral("Auto"),
                                              QStringLiteral("LastSend"));
    };
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.prompts().isEmpty(); }, 5000));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Appointment reminders"));
    const QString told = boxes.prompts()[0];
    EXPECT_TRUE(told.startsWith(QStringLiteral("Load apts The database is in use")))
        << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("were not sent"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("tries again"))) << told.toStdString();
    EXPECT_TRUE(lastSend().isEmpty()) << lastSend().toStdString();
    EXPECT_TRUE(peer.messages().empty());

    for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
    ASSERT_TRUE(waitForMessages(count));
    ASSERT_TRUE(platform::waitUntil([&] { return !lastSend().isEmpty(); }, 10000));
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_EQ(*loads, 2);
    EXPECT_EQ(boxes.prompts().size(), 1);
}

// The log refuses Sent Items rows (as a full disk holding it would) while the rest of it works:
// the service takes every reminder and their rows wait in the journal. Once the log takes rows
// again each patient has one Sent Items row, not a second one for asking the service after it.
TEST_F(KeptRuns, RowsWaitingInTheJournalAreNotWrittenAgainAfterAskingTheService) {
    constexpr int count = 3;
    reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, count));
    int asks = 0;
    QObject::connect(&peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
                     [&](const testpeers::smsservice::Request& r) {
                         if (!r.text.startsWith(QLatin1String("31"))) return;
                         ++asks;
                         // The status request's own layout: nothing of the message behind its
                         // fields, which the service would read as a second request.
                         EXPECT_EQ(r.text.size(), MSMS::RequestLineFixedWidth) << r.text.toStdString();
                         EXPECT_EQ(r.text.mid(59).trimmed(), QStringLiteral("0000001357"));
                     });
    const auto log = [](const char* sql) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        cn.execute(QLatin1String(sql));
        cn.close();
        platform::db::releaseIdleHandles();
    };
    log("CREATE TRIGGER refuse BEFORE INSERT ON SentSMSMessage "
        "BEGIN SELECT RAISE(ABORT, 'refused by a rule'); END");
    const qsizetype triesBefore = waitingTries();
    FrmThrane7::AAAAutoReminders(RunFriday, false, QDateTime());
    ASSERT_TRUE(platform::waitUntil([&] { return peer.messages().size() >= count; }, 20000));
    const QString key = reminders::ReminderRunKey(AptSource::Thrane, RunFriday, RunAt.date());
    // The run tells her the rows wait, then tries again while the database still refuses them:
    // whatever it asks in those tries, each row is written once in the end.
    ASSERT_TRUE(platform::waitUntil(
        [&] { return !boxes.prompts().isEmpty() && waitingTries() >= triesBefore + 3; }, 60000));
    log("DROP TRIGGER refuse");
    ASSERT_TRUE(platform::waitUntil(
        [&] { return records::KeptOutbox::Look(key).outcome == records::ClaimOutcome::Finished; },
        60000));
    ASSERT_TRUE(SendsAtRest());
    EXPECT_EQ(perPhone(phonesFrom(0)), eachOnce(count));
    EXPECT_EQ(sentItems(), sentItemsOnce(count)) << asks << " asked";
    // She is not told they wait to be sent: she might send them again.
    ASSERT_FALSE(boxes.prompts().isEmpty());
    EXPECT_TRUE(boxes.prompts()[0].startsWith(
        QStringLiteral("3 appointment reminders were sent, but the Sent Items database cannot be "
                       "written")))
        << boxes.prompts()[0].toStdString();
}

// Greek letters and an emoji in names the template puts in the text: those patients are named
// to the user with the reason, the others are reminded once; with no window up, in the tray.
TEST_F(KeptRuns, PatientsWhoseNamesTheLineCannotCarryAreNamedToTheUser) {
    struct Tray : messaging::TrayHost {
        QStringList balloons;
        void BalloonTipShow(int, const QString& prompt, const QString& title, int) override {
            balloons << title + u'|' + prompt;
        }
        void StartFlashing() override {}
    };
    for (const bool inTray : {false, true}) {
        SCOPED_TRACE(inTray ? "in the tray" : "in a box");
        Tray tray;
        if (inTray) messaging::SetTrayHost(&tray);
        const QDate day = inTray ? RunFriday.addDays(7) : RunFriday;
        reminders::SetAptLoader(AptSource::Thrane,
                                patients(day, 3,
                                         {QStringLiteral("Ζωή"), QStringLiteral("Bo"),
                                          QStringLiteral("Ann \U0001F600")}));
        boxes.clear();
        const qsizetype from = peer.messages().size();
        ASSERT_TRUE(runDay(day));
        messaging::SetTrayHost(nullptr);
        EXPECT_EQ(phonesFrom(from), QStringList{wire(1)});
        ASSERT_TRUE(SendsAtRest());
        const QStringList told = inTray ? tray.balloons : boxes.prompts();
        ASSERT_EQ(told.size(), 1) << told.join(u'\n').toStdString();
        const QString text = told[0];
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(inTray ? "Appointment reminders|" : "") +
                                    QStringLiteral("These patients were not reminded:\r\n")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Ζωή (0412100000): ")));
        EXPECT_TRUE(text.contains(QStringLiteral("Ann \U0001F600 (0412100002): ")));
        EXPECT_TRUE(text.contains(QStringLiteral("U+1F600"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Bo (")));
        EXPECT_EQ(inTray ? boxes.prompts().size() : tray.balloons.size(), 0);
    }
}

// ---- The run in processes of its own, beside a service in a process of its own --------------

using remindertest::ClientStart;
using remindertest::finishOf;
using remindertest::ServiceProcess;

constexpr int KilledPatients = 40;

// The scheduler's test every few moments, as its timer makes it, until `done` (a minute at most).
bool testUntil(const std::function<bool()>& done) {
    auto* scheduler = ui::Forms::instance<FrmAutoSend>();
    QElapsedTimer sinceTest;
    bool tested = false;
    return platform::waitUntil(
        [&] {
            if (!tested || sinceTest.elapsed() > 300) {
                for (int i = 0; i < 6; ++i) scheduler->Timer1_Timer();
                tested = true;
                sinceTest.start();
            }
            return done();
        },
        60000);
}

// The child: the scheduler of one start of the program, under the settings folder and in the
// working folder its parent names, tested every few moments until the day's run is finished.
TEST(KeptRunChild, MakesTheDay) {
    if (!remindertest::ChildStart::isChild())
        GTEST_SKIP() << "only run as the child of the kept-run tests";
    const remindertest::ChildStart child;
    for (const auto& [key, value] :
         {std::pair{"State", QStringLiteral("1")},
          std::pair{"Prompt", qEnvironmentVariable("ORLIMAR_RUN_CHILD_PROMPT")},
          std::pair{"Prompt1Wait", qEnvironmentVariable("ORLIMAR_RUN_CHILD_WAIT")}})
        platform::settings::SaveSetting(App, QStringLiteral("Auto"), QLatin1String(key), value);
    reminders::SetClock([] { return RunAt; });
    reminders::SetAptLoader(AptSource::Thrane, patients(RunFriday, KilledPatients));
    reminders::SetWaitPrompt([](int seconds) {
        std::cout << "COUNTDOWN" << std::endl;
        FrmWait dialog(seconds);
        ui::exec(dialog);
        return static_cast<int>(dialog.answer());
    });
    ui::MsgBoxScript boxes;
    std::cout << "READY" << std::endl;
    const QString key = reminders::ReminderRunKey(AptSource::Thrane, RunFriday, RunAt.date());
    const bool done = testUntil([&] {
        return !lastSend().isEmpty() && !reminders::OutboxRun::Running(key) &&
               !MSMS::BatchSends().busy();
    });
    std::cout << "DONE " << (done ? "finished" : "unfinished") << " boxes "
              << boxes.prompts().join(u'|').toStdString() << std::endl;
    ui::Forms::unloadAll();
}

struct KillMoment {
    const char* name;
    enum { AfterStart, Countdown, Taken } trigger;
    int n;       // messages taken (Taken), or milliseconds after the trigger
    int prompt;  // 2 send without asking, 1 ask with a countdown
    childtest::Stop stop = childtest::Stop::Kill;
};

void PrintTo(const KillMoment& m, std::ostream* os) {
    *os << childtest::nameOf(m.stop) << " " << m.name << " " << m.n;
}

// Moments before, during and after the send, in the countdown, and seeded ones.
std::vector<KillMoment> killMoments() {
    std::vector<KillMoment> m{
        {"at the start", KillMoment::AfterStart, 0, 2},
        {"in the countdown", KillMoment::Countdown, 300, 1},
        {"after the first message", KillMoment::Taken, 1, 2},
        {"after 2 messages", KillMoment::Taken, 2, 2},
        {"after 13 messages", KillMoment::Taken, 13, 2},
        {"after 27 messages, asked first", KillMoment::Taken, 27, 1},
        {"after 39 messages", KillMoment::Taken, 39, 2},
        {"after the last message", KillMoment::Taken, 40, 2},
    };
    QRandomGenerator seeded(7301);
    for (int i = 0; i < 6; ++i)
        m.push_back({"at a seeded moment", KillMoment::AfterStart,
                     static_cast<int>(seeded.bounded(200, 2500)), i % 2 ? 1 : 2});
    return m;
}

// The power cut at moments of the run, every file as of its last sync (and, every other row, the
// names its folders never synced gone too): after each message the service took and at seeded
// moments after the start.
std::vector<KillMoment> cutMoments() {
    std::vector<KillMoment> m;
    const auto cut = [&m] {
        return m.size() % 2 ? childtest::Stop::CutNames : childtest::Stop::Cut;
    };
    m.push_back({"at the start", KillMoment::AfterStart, 0, 2, cut()});
    m.push_back({"in the countdown", KillMoment::Countdown, 300, 1, cut()});
    for (int taken = 1; taken <= KilledPatients; ++taken)
        m.push_back({"after a message", KillMoment::Taken, taken, taken % 5 ? 2 : 1, cut()});
    QRandomGenerator seeded(7313);
    for (int i = 0; i < 6; ++i)
        m.push_back({"at a seeded moment", KillMoment::AfterStart,
                     static_cast<int>(seeded.bounded(200, 2500)), i % 2 ? 1 : 2, cut()});
    return m;
}

class KeptRunProcesses : public remindertest::RunProcesses {
protected:
    KeptRunProcesses() { addReminderTemplate(); }
};

class KilledRuns : public KeptRunProcesses, public ::testing::WithParamInterface<KillMoment> {};

// Killed (or its power cut) at the moment, then started again the same day: every patient
// exactly once, on the service and in the Sent Items log.
TEST_P(KilledRuns, AStartTheSameDaySendsExactlyTheUnsent) {
    const KillMoment moment = GetParam();
    ASSERT_NE(service.port(), 0);
    const ClientStart start{newConfig(), folder.path(), service.port(), moment.prompt, 2};
    const childtest::ChildStop stopping(moment.stop, start.keptIn());
    ClientStart watched = start;
    watched.cut = stopping.cut();
    QProcess first;
    watched.start(first);
    QString output;
    ASSERT_TRUE(childtest::waitForMoment(
        first, output,
        [&](const QString& out) {
            switch (moment.trigger) {
                case KillMoment::AfterStart:
                    return out.contains(QLatin1String("READY"));
                case KillMoment::Countdown:
                    return out.contains(QLatin1String("COUNTDOWN"));
                case KillMoment::Taken:
                    return service.taken().size() >= moment.n;
            }
            return false;
        },
        moment.trigger == KillMoment::Taken ? 0 : moment.n))
        << output.toStdString();
    stopping.stop(first);
    const int before = static_cast<int>(service.taken().size());

    QProcess second;
    start.start(second);
    QString secondOutput;
    const QString last = finishOf(second, secondOutput);
    EXPECT_TRUE(last.startsWith(QStringLiteral("DONE finished"))) << secondOutput.toStdString();
    // The service's own count first: a message it got twice would show here.
    ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= KilledPatients; }, 60000));
    EXPECT_EQ(perPhone(service.taken()), eachOnce(KilledPatients))
        << childtest::nameOf(moment.stop) << " after " << before;
    EXPECT_EQ(sentItems(), sentItemsOnce(KilledPatients))
        << childtest::nameOf(moment.stop) << " after " << before;
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledRuns, ::testing::ValuesIn(killMoments()),
                         remindertest::MomentName<KillMoment>);
INSTANTIATE_TEST_SUITE_P(PowerCuts, KilledRuns, ::testing::ValuesIn(cutMoments()),
                         remindertest::MomentName<KillMoment>);

struct CopiesCase {
    const char* name;
    bool oneSettingsFolder;
    bool together;
};
void PrintTo(const CopiesCase& c, std::ostream* os) { *os << c.name; }
class TwoCopies : public KeptRunProcesses, public ::testing::WithParamInterface<CopiesCase> {};

// Two copies on one working folder, with one settings folder or one each, started at once or
// one after the other: one run of the day, every patient once, and both know the day is done.
TEST_P(TwoCopies, OnOneFolderRemindEveryPatientOnce) {
    const CopiesCase c = GetParam();
    ASSERT_NE(service.port(), 0);
    const QString config = newConfig();
    const ClientStart a{config, folder.path(), service.port(), 2, 0};
    const ClientStart b{c.oneSettingsFolder ? config : newConfig(), folder.path(), service.port(),
                        2, 0};
    remindertest::expectBothFinish(a, b, c.together);
    ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= KilledPatients; }, 60000));
    EXPECT_EQ(perPhone(service.taken()), eachOnce(KilledPatients));
    EXPECT_EQ(sentItems(), sentItemsOnce(KilledPatients));
}

INSTANTIATE_TEST_SUITE_P(Starts, TwoCopies,
                         ::testing::Values(CopiesCase{"OneSettingsApart", true, false},
                                           CopiesCase{"OneSettingsTogether", true, true},
                                           CopiesCase{"TwoSettingsApart", false, false},
                                           CopiesCase{"TwoSettingsTogether", false, true}),
                         [](const ::testing::TestParamInfo<CopiesCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The day's list shown to her, and her Send of it -------------------------------------------

constexpr int ListedPatients = 12;

// `count` hearing-aid bookings on `day`, each with a mobile of its own.
reminders::AptLoader bookings(const QDate& day, int count) {
    return [day, count](const QDate& d, AptDayArray& apts, bool, int) {
        if (d != day) return 0;
        AptDayArray filled(AptDayArray::Layout::HearingAid);
        for (int i = 0; i < count; ++i)
            filled.appendRow({QTime(8, 0).addSecs(i * 300).toString(QStringLiteral("h:mm AP")),
                              QStringLiteral("P%1").arg(i), QStringLiteral("Ann"),
                              QStringLiteral("Aud"), patientMobile(i), QString()});
        return apts.takeRowsFrom(filled);
    };
}

// The child: the scheduler of one start of the program, set to show the day's list to the user
// (the hearing-aid program's built reminders), who presses Send on it as soon as it is shown,
// unless told to stop once it is shown. It prints "SHOWN" when it sees the list, and ends once the
// day is recorded and nothing of it waits.
TEST(DayListChild, ShowsTheDayAndSendsIt) {
    if (!remindertest::ChildStart::isChild())
        GTEST_SKIP() << "only run as the child of the day-list tests";
    const remindertest::ChildStart child;
    for (const auto& [key, value] :
         {std::pair{"State", QStringLiteral("1")}, std::pair{"Prompt", QStringLiteral("0")}})
        platform::settings::SaveSetting(App, QStringLiteral("Auto"), QLatin1String(key), value);
    platform::settings::SaveSetting(App, QStringLiteral("Options"), QStringLiteral("Link"),
                                    QStringLiteral("8"));
    reminders::SetClock([] { return RunAt; });
    reminders::SetAptLoader(AptSource::HearAid, bookings(RunFriday, ListedPatients));
    ui::MsgBoxScript boxes;
    const bool stopWhenShown = qEnvironmentVariable("ORLIMAR_RUN_CHILD_STOP") == "shown";
    std::cout << "READY" << std::endl;
    const QString key = reminders::ReminderRunKey(AptSource::HearAid, RunFriday, RunAt.date());
    bool seen = false;
    bool shown = false;
    const bool done = testUntil(
        [&] {
            MSMS::ResumeKeptBatches(reminders::SendContext());
            auto* list = ui::Forms::loadedOrNull<FrmSMSReminder>();
            if (list && list->isVisible() && list->Command7->isEnabled()) {
                // Said once the program has had a turn of its event loop with the list up, as it
                // has long had by the time she reads the list.
                if (seen && !shown) {
                    std::cout << "SHOWN" << std::endl;
                    shown = true;
                }
                seen = true;
                if (shown && !stopWhenShown) list->Command7->click();
            }
            return !lastSend().isEmpty() && !reminders::OutboxRun::Running(key) &&
                   records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty() &&
                   !MSMS::BatchSends().busy();
        });
    std::cout << "DONE " << (done ? "finished" : "unfinished") << std::endl;
    ui::Forms::unloadAll();
}

struct ListStop {
    const char* name;
    int taken;     // stopped once the service took this many; 0: while the list is shown
    bool cut;      // a power cut, else a kill
};

void PrintTo(const ListStop& s, std::ostream* os) { *os << s.name; }

class StoppedLists : public KeptRunProcesses, public ::testing::WithParamInterface<ListStop> {};

// The program stops (killed, or the power is cut) while the day's list is shown to her, or after
// she sent it: the next start offers the list again when she had not sent it, and never when its
// Send was kept; every patient is reminded once. Wrong before: the day was recorded as made when
// the list was shown, so a stop before her Send left it made with nothing sent.
TEST_P(StoppedLists, TheNextStartOffersTheListAgainUnlessItsSendWasKept) {
    const ListStop stop = GetParam();
    ASSERT_NE(service.port(), 0);
    const testsupport::PowerCut cut = madeLogAndCut();
    ClientStart first{newConfig(), folder.path(), service.port(), 0, 0};
    first.child = "DayListChild.ShowsTheDayAndSendsIt";
    first.stopAt = stop.taken == 0 ? QStringLiteral("shown") : QString();
    if (stop.cut) first.cut = &cut;
    QProcess showing;
    first.start(showing);
    QString output;
    ASSERT_TRUE(platform::waitUntil(
        [&] {
            output += QString::fromUtf8(showing.readAll());
            if (stop.taken == 0) return output.contains(QLatin1String("SHOWN"));
            return service.taken().size() >= stop.taken ||
                   showing.state() == QProcess::NotRunning;
        },
        60000))
        << output.toStdString();
    remindertest::killChild(showing);
    if (stop.cut) cut.cut();
    const qsizetype before = service.taken().size();

    QString nextOutput;
    EXPECT_TRUE(startAgain(first, nextOutput).startsWith(QStringLiteral("DONE finished")))
        << nextOutput.toStdString();
    EXPECT_EQ(nextOutput.contains(QLatin1String("SHOWN")), stop.taken == 0)
        << nextOutput.toStdString();
    ASSERT_TRUE(platform::waitUntil([&] { return service.taken().size() >= ListedPatients; }, 60000));
    EXPECT_EQ(perPhone(service.taken()), eachOnce(ListedPatients)) << "stopped after " << before;
    EXPECT_EQ(sentItems(), sentItemsOnce(ListedPatients)) << "stopped after " << before;
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppedLists,
                         ::testing::Values(ListStop{"KilledWhileShown", 0, false},
                                           ListStop{"CutWhileShown", 0, true},
                                           ListStop{"KilledAfterHerFirstMessage", 1, false},
                                           ListStop{"CutHalfwayThroughHerSend",
                                                    ListedPatients / 2, true}),
                         [](const ::testing::TestParamInfo<ListStop>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
