/*
 * Tests FrmProcess's background cycle by calling Timer1_Timer directly, one call per tick, with
 * the recorded actions of MainWindowFixture. The fake actions log each request as a string such as
 * "Pickup", "Replies(2)" or "Backup(SMSLog.MDB>SMSLog.BAK)", and the tests count or filter them;
 * the fixture also gives a settable clock, the settings, the boxes shown and a working folder. A
 * cycle is thirty ticks after one first tick, with SlotCounter counting the slots down from 29.
 * Later tests switch the fake to real backups, or to the real requests against a local SMS service
 * peer.
 */
#include "client/shell/FrmProcess.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <optional>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "client/mainwindow/tests/mainwindowtest.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendMyDetails.h"
#include "client/messaging/hosts.h"
#include "client/messaging/tests/fakehosts.h"
#include "client/records/basGeneral.h"
#include "client/records/programflags.h"
#include "client/shell/FrmSysTray.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/testsupport/filebytes.h"
#include "platform/testsupport/noticestold.h"
#include "platform/testsupport/otheruser.h"
#include "testpeers/smsservice/smsservicepeer.h"

using namespace mainwindowtest;
namespace ui = platform::ui;

namespace {

class CycleTest : public MainWindowFixture {
protected:
    // These flags are program-wide, so each test starts with the service not yet answered, no fast
    // polling and no unread-reply reminder.
    CycleTest() {
        messaging::ServiceContacted() = false;
        background::FastPollTicks() = 0;
        mainwindow::NagWait() = 0;
    }
    // ServiceContacted is cleared again so that later tests do not start with an answered service.
    ~CycleTest() override { messaging::ServiceContacted() = false; }

    void ticks(int n) {
        // Each tick is a direct call of the timer handler, so the tick counts are exact.
        for (int i = 0; i < n; ++i) cycle.Timer1_Timer();
    }
    // The first tick after loading and then `n` whole cycles.
    void firstTickAndCycles(int n) { ticks(1 + 30 * n); }
    // A date in the settings' dd/MM/yyyy form, counted from the fixture clock; day(-1) is
    // yesterday.
    QString day(int offset) const {
        return clock.at.date().addDays(offset).toString(QStringLiteral("dd/MM/yyyy"));
    }

    // Shared by the loops inside one test, so state such as BackupDone carries over unless it is
    // reset.
    FrmProcess cycle;
};

// Reads the Name column of table T in the database at path, sorted and joined with commas, to tell
// which copy a backup file holds.
QString databaseRows(const QString& path) {
    platform::db::Connection cn;
    cn.open(path);
    auto rs = cn.query(QStringLiteral("SELECT Name FROM T ORDER BY Name"));
    QStringList names;
    for (; !rs.eof(); rs.moveNext()) names << rs.text(QStringLiteral("Name"));
    return names.join(QLatin1Char(','));
}

}  // namespace

TEST_F(CycleTest, FirstTickOnlyPicksUpMessageFilesAndTheNextPollsServerOne) {
    EXPECT_EQ(cycle.windowTitle(), QStringLiteral("BackgroundProcessor"));
    // The first tick is slot 0 and does only the file pickup, leaving SlotCounter at 29 for the
    // next tick.
    ticks(1);
    EXPECT_EQ(actions.calls, QStringList{QStringLiteral("Pickup")});
    EXPECT_EQ(cycle.SlotCounter, 29);
    ticks(1);
    // Slot 29's reply collection from server 1 is recorded before that tick's pickup.
    EXPECT_EQ(actions.calls, (QStringList{QStringLiteral("Pickup"), QStringLiteral("Replies(1)"),
                                          QStringLiteral("Pickup")}));
    // Every tick looks for dropped files.
    ticks(58);
    // Two ticks plus 58 make 60 ticks and 60 pickups.
    EXPECT_EQ(actions.count(QStringLiteral("Pickup")), 60);
}

TEST_F(CycleTest, SettingsUploadRepeatsUntilTheServiceAnswersThenBalanceEveryFifthCycle) {
    firstTickAndCycles(2);
    // Until the service has answered, each of the two cycles sends the settings to server 0 and
    // the forward setting once, and asks for no balance.
    EXPECT_EQ(actions.count(QStringLiteral("Settings(0)")), 2);
    EXPECT_EQ(actions.count(QStringLiteral("Forward")), 2);
    EXPECT_EQ(actions.count(QStringLiteral("Balance")), 0);

    messaging::ServiceContacted() = true;
    std::vector<int> balanceCycles;
    // The loop index c is the cycle number, going on from the two cycles already run.
    for (int c = 3; c <= 13; ++c) {
        const int before = actions.count(QStringLiteral("Balance"));
        ticks(30);
        if (actions.count(QStringLiteral("Balance")) > before) balanceCycles.push_back(c);
    }
    // After the answer the balance is asked in cycles 3, 8 and 13, every fifth one, while the
    // settings and forward counts stay at 2.
    EXPECT_EQ(balanceCycles, (std::vector<int>{3, 8, 13}));
    EXPECT_EQ(actions.count(QStringLiteral("Settings(0)")), 2);
    EXPECT_EQ(actions.count(QStringLiteral("Forward")), 2);
}

TEST_F(CycleTest, RecentlyUsedServersArePolledEveryCycleOthersOnlyByTheIdlePoll) {
    const struct {
        const char* name;
        int serverUsedOffset;  // days before today, or -1: the text below
        const char* text;
        int pollsOfServer2InThreeCycles;
    } cases[] = {
        {"today", 0, nullptr, 3}, {"yesterday", 1, nullptr, 3}, {"two days old", 2, nullptr, 1},
        {"empty", -1, "", 1},     {"no date", -1, "soon", 1},
    };
    // A fresh FrmProcess per case gives each case its own first tick; the setting is written again
    // each time.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrmProcess fresh;
        actions.calls.clear();
        // Section ServerUsed, key 2: the last day server 2 was used, or a text that is not a date.
        saveSetting(QStringLiteral("ServerUsed"), QStringLiteral("2"),
                    c.text ? QString::fromLatin1(c.text) : day(-c.serverUsedOffset));
        // One first tick and three cycles (1 + 90).
        for (int i = 0; i < 1 + 90; ++i) fresh.Timer1_Timer();
        // Used today or yesterday, server 2 is polled in every cycle; two days old, empty or not a
        // date, it is polled only once, by the idle poll.
        EXPECT_EQ(actions.count(QStringLiteral("Replies(2)")), c.pollsOfServer2InThreeCycles);
        // Server 1 unused: slot 29 in each cycle and one idle turn (3, 2, 1).
        EXPECT_EQ(actions.count(QStringLiteral("Replies(1)")), 4);
        EXPECT_EQ(actions.count(QStringLiteral("Replies(3)")), 1);
    }
    // Server 1 used yesterday: slots 29, 24 and 5 in every cycle, never the idle turn.
    saveSetting(QStringLiteral("ServerUsed"), QStringLiteral("1"), day(-1));
    actions.calls.clear();
    firstTickAndCycles(3);
    EXPECT_EQ(actions.count(QStringLiteral("Replies(1)")), 9);
}

TEST_F(CycleTest, Slot12UploadsTheReplySettingsToEachServerOnceThenNothing) {
    messaging::ServiceContacted() = true;
    firstTickAndCycles(6);
    QStringList uploads;
    for (const QString& call : actions.calls)
        if (call.startsWith(QLatin1String("Settings("))) uploads << call;
    // Only servers 1 to 3 are sent the reply settings, in that order, each once over six cycles.
    EXPECT_EQ(uploads, (QStringList{QStringLiteral("Settings(1)"), QStringLiteral("Settings(2)"),
                                    QStringLiteral("Settings(3)")}));
    // SettingsUploadCount ends at 4, one past the last server, and no more uploads follow.
    EXPECT_EQ(cycle.SettingsUploadCount, 4);
}

TEST_F(CycleTest, FastModeLasts300TicksThenTheNormalInterval) {
    // Fast mode is entered by setting the interval and the program-wide counter together.
    cycle.Timer1.setInterval(FrmProcess::FastInterval);
    background::FastPollTicks() = FrmProcess::FastTicks;
    ticks(300);
    // After 300 ticks the counter is spent, but the interval changes only on the next tick.
    EXPECT_EQ(cycle.Timer1.interval(), FrmProcess::FastInterval);
    EXPECT_EQ(background::FastPollTicks(), 0);
    ticks(1);
    EXPECT_EQ(cycle.Timer1.interval(), FrmProcess::NormalInterval);

    // Out of fast mode the pushed-replies interval is left alone.
    cycle.Timer1.setInterval(FrmProcess::PushedInterval);
    // Outside fast mode a tick leaves an interval set for pushed replies as it is.
    ticks(5);
    EXPECT_EQ(cycle.Timer1.interval(), FrmProcess::PushedInterval);
}

TEST_F(CycleTest, ServerListAndBackupOnceADayAndAgainAfterMidnight) {
    // One minute before midnight, so the clock below reaches the next day two minutes later.
    clock.at = QDateTime(QDate(2009, 3, 10), QTime(23, 59));
    firstTickAndCycles(1);
    EXPECT_EQ(actions.count(QStringLiteral("ServerList")), 1);
    EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(")),
              (QStringList{QStringLiteral("Backup(SMSLog.MDB>SMSLog.BAK)"),
                           QStringLiteral("Backup(Groups.MDB>Groups.BAK)")}));
    // SIP/Check holds the day the server list was fetched, in dd/MM/yyyy.
    EXPECT_EQ(setting(QStringLiteral("SIP"), QStringLiteral("Check")),
              QStringLiteral("10/03/2009"));
    ticks(60);
    // Sixty more ticks on the same day fetch nothing and back up nothing.
    EXPECT_EQ(actions.count(QStringLiteral("ServerList")), 1);
    EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(")).size(), 2);

    clock.at = QDateTime(QDate(2009, 3, 11), QTime(0, 1));
    ticks(30);
    // Past midnight one cycle fetches the list and makes both backups again.
    EXPECT_EQ(actions.count(QStringLiteral("ServerList")), 2);
    EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(")).size(), 4);
    EXPECT_EQ(setting(QStringLiteral("SIP"), QStringLiteral("Check")),
              QStringLiteral("11/03/2009"));

    // A server list already fetched today is not fetched again by a new run; the backup is made.
    FrmProcess next;
    actions.calls.clear();
    // A new FrmProcess on the same day: the stored SIP/Check date of today stops the fetch, while
    // both backups are made again.
    for (int i = 0; i < 31; ++i) next.Timer1_Timer();
    EXPECT_EQ(actions.count(QStringLiteral("ServerList")), 0);
    EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(")).size(), 2);
}

// A failed backup is not tried again that day, and is told once (a box while a window is up, a
// balloon while the program is in the tray) until a backup is made again.
TEST_F(CycleTest, AFailedBackupIsNotRetriedThatDayAndIsToldOnceUntilOneIsMade) {
    // Creates both databases empty so the backups have files to copy; releaseIdleHandles lets go
    // of the open files.
    for (const char* name : {"SMSLog.MDB", "Groups.MDB"}) {
        platform::db::Connection cn;
        cn.open(QString::fromLatin1(name), true);
    }
    platform::db::releaseIdleHandles();
    for (const bool inTray : {false, true}) {
        SCOPED_TRACE(inTray ? "in the tray" : "in a box");
        std::optional<fakes::Tray> tray;
        // While a fakes::Tray exists, the notices go to its balloons instead of to boxes.
        if (inTray) tray.emplace();
        const auto told = [&] {
            EXPECT_TRUE(testsupport::noticesTold());
            QStringList out;
            // Gives the notices as box prompts, or as title|prompt for each balloon.
            if (!inTray) return boxes.prompts();
            for (const auto& b : tray->balloons) out << b.title + u'|' + b.prompt;
            return out;
        };
        boxes.clear();
        actions.calls.clear();
        actions.backupsFail = true;
        // Both passes share the cycle, so the day's backup flag is cleared for the second pass.
        cycle.BackupDone = false;
        firstTickAndCycles(2);
        EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(")).size(), 2);
        // A failed backup still marks the day's backup as done, so it is not tried again that day.
        EXPECT_TRUE(cycle.BackupDone);
        const QStringList first = told();
        // One notice for each database, each carrying the fake's failure reason.
        ASSERT_EQ(first.size(), 2) << first.join(u'\n').toStdString();
        EXPECT_TRUE(first[0].contains(QStringLiteral("The daily backup of SMSLog.MDB was not made: "
                                                     "disk full")))
            << first[0].toStdString();
        EXPECT_TRUE(first[1].contains(QStringLiteral("Groups.MDB"))) << first[1].toStdString();
        if (inTray) {
            EXPECT_TRUE(boxes.prompts().isEmpty());
        }

        // Failing again the next day, it is not told again; made, a later failure is.
        const auto nextDay = [&](bool fails) {
            actions.backupsFail = fails;
            clock.at = clock.at.addDays(1);
            ticks(30);
        };
        nextDay(true);
        EXPECT_EQ(told().size(), 2);
        nextDay(false);
        nextDay(true);
        EXPECT_EQ(told().size(), 4);
        // Ends on a made backup so that the second pass's first failure is told again.
        nextDay(false);
    }
}

TEST_F(CycleTest, AFailedBackupKeepsThePreviousOne) {
    // The fake makes real file copies instead of only recording the call.
    actions.realBackups = true;
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"), true);
        cn.execute(QStringLiteral("CREATE TABLE T (Name TEXT)"));
        cn.execute(QStringLiteral("INSERT INTO T VALUES ('old')"));
    }
    platform::db::releaseIdleHandles();
    firstTickAndCycles(1);
    ASSERT_TRUE(QFile::exists(folder.file(QStringLiteral("SMSLog.BAK"))));
    EXPECT_EQ(databaseRows(folder.file(QStringLiteral("SMSLog.BAK"))), QStringLiteral("old"));

    // The next day the database cannot be read: yesterday's copy stays whole.
    platform::db::releaseIdleHandles();
    // The database is replaced by 4096 bytes of 'x', which cannot be opened as a database.
    QFile::remove(folder.file(QStringLiteral("SMSLog.MDB")));
    QFile garbage(folder.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    clock.at = clock.at.addDays(1);
    ticks(30);
    // The backup is still tried on the new day: two SMSLog calls in all.
    EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(SMSLog")).size(), 2);
    EXPECT_EQ(databaseRows(folder.file(QStringLiteral("SMSLog.BAK"))), QStringLiteral("old"));
    // No temporary copy is left in the folder after the failed backup.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
    ASSERT_TRUE(testsupport::noticesTold());
    ASSERT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.prompts()[0].contains(QLatin1String("The daily backup of SMSLog.MDB was not made")))
        << boxes.prompts()[0].toStdString();
    QFile log(basGeneral::ProgramLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The program log names the file with a lowercase extension, and contains() is case-sensitive.
    EXPECT_TRUE(
        QString::fromUtf8(log.readAll()).contains(QLatin1String("daily backup of SMSLog.mdb")));
}

// The database is damaged (a half-lost write on a share): the daily backup checks its copy, never
// puts it over the last good backup, keeps it beside it under a name of its own, and says so,
// naming the damage, the backup kept and the copy.
TEST_F(CycleTest, ADamagedDatabaseNeverReplacesTheLastGoodBackup) {
    actions.realBackups = true;
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"), true);
        cn.execute(QStringLiteral("CREATE TABLE T (Name TEXT)"));
        // 300 rows of 100 characters spread the table over several pages, so the write below falls
        // inside it.
        for (int i = 0; i < 300; ++i)
            cn.execute(QStringLiteral("INSERT INTO T VALUES (?)"), {QString(100, QLatin1Char('n'))});
    }
    platform::db::releaseIdleHandles();
    firstTickAndCycles(1);
    const QByteArray good = [&] {
        QFile f(folder.file(QStringLiteral("SMSLog.BAK")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_FALSE(good.isEmpty());
    platform::db::releaseIdleHandles();
    {
        // The head of a page of the table written over.
        QFile db(folder.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        // Offset 4096 * 4, at the start of a page, is written over with 12 bytes.
        db.seek(4096 * 4);
        db.write(QByteArray(12, '\x07'));
    }
    boxes.clear();
    clock.at = clock.at.addDays(1);
    ticks(30);
    QFile kept(folder.file(QStringLiteral("SMSLog.BAK")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    // The earlier good backup is byte for byte as it was.
    EXPECT_EQ(kept.readAll(), good);
    const QStringList aside =
        QDir(folder.path()).entryList({QStringLiteral("SMSLog.BAK.damaged-*")}, QDir::Files);
    EXPECT_EQ(aside.size(), 1) << aside.join(u' ').toStdString();
    ASSERT_TRUE(testsupport::noticesTold());
    ASSERT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
    const QString told = boxes.prompts()[0];
    EXPECT_TRUE(told.contains(QLatin1String("is damaged"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QLatin1String("still holds the last good copy"))) << told.toStdString();
    // The isEmpty test keeps first() from running on an empty list when the count check above has
    // failed.
    EXPECT_TRUE(aside.isEmpty() || told.contains(aside.first())) << told.toStdString();
}

// Another user of the folder plants "smslog.bak" (their own file where a second user can be had,
// else a link to a file of the user's): the daily backup neither writes through it nor replaces
// it, and the user is told once, with the file and whose it is, until a backup is made again.
TEST_F(CycleTest, APlantedBackupNameIsToldOnceWithItsOwner) {
    actions.realBackups = true;
    {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"), true);
        cn.execute(QStringLiteral("CREATE TABLE T (Name TEXT)"));
        cn.execute(QStringLiteral("INSERT INTO T VALUES ('new')"));
    }
    platform::db::releaseIdleHandles();
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own file");
    }
    const QString planted = folder.file(QStringLiteral("smslog.bak"));
    const bool asOther = testsupport::canActAsOtherUser();
    if (asOther) {
        // Mode 01777 makes the folder writable by the other user; the sticky bit lets only a
        // file's owner or the folder's owner remove it.
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 01777), 0);
        ASSERT_TRUE(testsupport::asOtherUser([&] {
            // O_EXCL makes the create fail, and the lambda return false, when the name already
            // exists.
            const int fd =
                ::open(QFile::encodeName(planted).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return false;
            ::close(fd);
            return true;
        }));
    } else {
        // Without a second user, the plant is a link from smslog.bak to the user's own file.
        ASSERT_TRUE(QFile::link(precious, planted));
    }
    firstTickAndCycles(1);
    clock.at = clock.at.addDays(1);
    ticks(30);
    ASSERT_TRUE(testsupport::noticesTold());
    EXPECT_EQ(actions.calls.filter(QStringLiteral("Backup(SMSLog")).size(), 2);
    // The first cycle and the next day both meet the plant, but only one box is shown.
    ASSERT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
    const QString told = boxes.prompts()[0];
    EXPECT_TRUE(told.contains(QStringLiteral("smslog.bak"))) << told.toStdString();
    // The notice names the owner's user id, or says the name is a link.
    EXPECT_TRUE(told.contains(asOther ? QStringLiteral("user id 65534") : QStringLiteral("a link")))
        << told.toStdString();
    EXPECT_EQ(testsupport::fileBytes(precious), QByteArray("the user's own file"));
    // No SMSLog.BAK is written either, although its case differs from the plant's name.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("SMSLog.BAK"))));

    // Gone, the backup is made again; a new plant is told anew.
    ASSERT_EQ(::unlink(QFile::encodeName(planted).constData()), 0);
    clock.at = clock.at.addDays(1);
    ticks(30);
    // With the plant gone, the backup holds the current row and no further box is shown.
    EXPECT_EQ(databaseRows(folder.file(QStringLiteral("SMSLog.BAK"))), QStringLiteral("new"));
    EXPECT_EQ(boxes.prompts().size(), 1u);
}

TEST_F(CycleTest, UnreadReplyReminderByCount) {
    const struct {
        qint16 nagWait, unread;
        const char* balloon;  // nullptr: none
    } cases[] = {
        {0, 5, nullptr},
        {10, 0, nullptr},
        {10, 1, "You have 1 unread message reply.\r\n\r\n   Click to view."},
        {15, 3, "You have 3 unread message replies.\r\n\r\n   Click to view."},
    };
    for (const auto& c : cases) {
        FrmProcess fresh;
        // With NagWait at 0 the unread count is never asked for.
        mainwindow::NagWait() = c.nagWait;
        actions.unread = c.unread;
        actions.calls.clear();
        for (int i = 0; i < 31; ++i) fresh.Timer1_Timer();
        // A nonzero NagWait is asked for once in the first cycle, as Unread(n) with its value.
        EXPECT_EQ(actions.count(QStringLiteral("Unread(%1)").arg(c.nagWait)), c.nagWait ? 1 : 0);
        const QStringList balloons = actions.calls.filter(QStringLiteral("Balloon("));
        // A balloon appears only for at least one unread reply, with singular or plural wording.
        if (c.balloon)
            EXPECT_EQ(balloons, QStringList{QStringLiteral("Balloon(%1|SMS Orlimar Reply Received)")
                                                .arg(QString::fromLatin1(c.balloon))});
        else
            EXPECT_TRUE(balloons.isEmpty());
    }
}

TEST_F(CycleTest, LoadingMakesItTheTraysWatchedWindow) {
    auto* process = ui::Forms::instance<FrmProcess>();
    process->Form_Load();
    // Loading registers the form as the one FrmSysTray watches.
    EXPECT_EQ(ui::Forms::instance<shell::FrmSysTray>()->FSys(), process);
    // Its unload ends the program.
    ui::Forms::unload(process);
    // The unload deletes the form later; sending the posted deferred deletes lets the end of the
    // program be recorded, with code 0.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(ended, std::vector<int>{0});
}

TEST_F(CycleTest, RunsItsRequestsAgainstTheService) {
    // nullptr puts the real requests back in place of the recording fake.
    background::SetCycleActions(nullptr);  // the real requests
    testpeers::smsservice::SmsServicePeer peer;
    peer.addAccount({1234567, QStringLiteral("secret"), 0, {}});
    // The peer's first slot; servers 1 and 2 both point at its port below.
    ASSERT_EQ(peer.addSlot(), 1);
    const QString port = QString::number(peer.port(1));
    const struct {
        const char* key;
        QString value;
    } stored[] = {{"AC1", QStringLiteral("1234567")},
                  {"AC2", QStringLiteral("secret")},
                  {"AC3", QStringLiteral("0")},
                  {"S1", QStringLiteral("127.0.0.1")},
                  {"P1", port},
                  {"S2", QStringLiteral("127.0.0.1")},
                  {"P2", port},
                  {"S3", QStringLiteral("0.0.0.0")},
                  {"P3", QStringLiteral("0")}};
    // The account and the servers are both stored under SMS and set in memory, so either source
    // gives the same values.
    for (const auto& s : stored)
        saveSetting(QStringLiteral("SMS"), QString::fromLatin1(s.key), s.value);
    auto& account = MSMS::CurrentAccount();
    account.AcNoText = QStringLiteral("1234567");
    account.Password = QStringLiteral("secret");
    account.SubAcNo = 0;
    account.SubAcPassword.clear();
    MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    MSMS::ServerTable()[2] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    MSMS::ServerTable()[3] = {QStringLiteral("0.0.0.0"), 0};

    ticks(2);  // slot 0, then slot 29: a reply collection from server 1
    // Each wait gives up after 15 seconds; the collection has ended once FrmRepliesGet has
    // unloaded.
    ASSERT_TRUE(platform::waitUntil([&] { return !peer.requestTexts(6).isEmpty(); }, 15000));
    ASSERT_TRUE(platform::waitUntil([] { return !ui::Forms::isLoaded<FrmRepliesGet>(); }, 15000));

    ticks(2);  // slots 28 and 27: the reply settings go up until the service has answered
    // The settings upload repeats until the service's answer sets ServiceContacted.
    ASSERT_TRUE(platform::waitUntil([] { return messaging::ServiceContacted(); }, 15000));
    EXPECT_FALSE(peer.requestTexts(7).isEmpty());
    ASSERT_TRUE(
        platform::waitUntil([] { return !ui::Forms::isLoaded<FrmSendMyDetails>(); }, 15000));
    // No message box was shown during either exchange.
    EXPECT_TRUE(boxes.shown().empty());
}
