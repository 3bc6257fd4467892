// A day of the program with another program beside it: between every step (sends to the
// service, replies, the daily backup and the Backup command, group edits, a dropped list, an
// export, a Sheaflow import) the sqlite3 shell opens SMSLog.MDB and Groups.MDB read-write, adds a
// row of its own and closes them, as a database viewer or a backup tool does. Once it sees no
// other user it checkpoints and deletes -wal and -shm; nothing of ours or of its may be lost,
// and both files end whole.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/tests/requestpeer.h"
#include "client/records/MListsGeneral.h"
#include "client/records/clsGroupContact.h"
#include "client/records/databasefiles.h"
#include "client/records/foldernames.h"
#include "client/recordwindows/listbox.h"
#include "groupimport/FrmMain.h"
#include "groupimport/MDataAccess.h"
#include "groupimport/rowimport.h"
#include "platform/db/connection.h"
#include "platform/testsupport/otherprogram.h"

using namespace requesttest;
using testpeers::smsservice::Reply;

namespace {

// Keeps running totals of what the program should hold (sent messages, replies, group members) and
// of the other program's visits, so every visit and the end of the test can compare the shell's
// own counts against them.
class OtherProgramDay : public PeerTest {
protected:
    OtherProgramDay() {
        // A fixed clock makes every sent message and reply carry the same time on each run, so
        // nothing the test checks depends on when it runs.
        context.clock = [] { return QDateTime(QDate(2031, 7, 4), QTime(10, 15)); };
    }

    // Both paths lie in the test's temporary folder; either file may not exist until the program
    // first writes to it.
    QString smsLog() const { return folder.file(records::SmsLogFile); }
    QString groups() const { return folder.file(records::GroupsFile); }

    // The other program's visit: a row of its own in each file, and what it counts there.
    void visit(const char* after) {
        // Labels any failure inside this visit with the step it followed, on top of the step's own
        // trace from the day's loop.
        SCOPED_TRACE(after);
        // The visit number is also the value the shell inserts, so each visit's row can be told
        // apart from the others in the OtherProgram table.
        ++visits;
        for (const QString& path : {smsLog(), groups()}) {
            // A file not yet created is passed over, and its per-file count is not raised, which
            // is why `visitsIn` is kept per path rather than reusing `visits`.
            if (!QFile::exists(path)) continue;
            const testsupport::OtherProgramRun run = testsupport::runSqliteShell(
                path, QStringLiteral("CREATE TABLE IF NOT EXISTS OtherProgram (Visit INTEGER);"
                                     "INSERT INTO OtherProgram VALUES (%1);"
                                     "SELECT count(*) FROM OtherProgram;")
                          .arg(visits));
            // An assertion failing here returns from `visit` only; the day's loop sees the fatal
            // failure after the next step and stops there.
            ASSERT_TRUE(run.ran) << run.output.toStdString();
            visitsIn[path] += 1;
            // The shell's count must equal the rows it has added to this file so far: on its third
            // visit to Groups.MDB it expects 3, so none of its earlier rows may have been lost.
            EXPECT_EQ(run.output.toInt(), visitsIn[path]) << path.toStdString();
        }
        // Once a group exists, every visit also adds a member to that group's table, so `members`
        // grows by one per visit alongside the program's own additions.
        if (group > 0) {
            const testsupport::OtherProgramRun run = testsupport::runSqliteShell(
                groups(), QStringLiteral("INSERT INTO G%1 (Surname) VALUES ('Other %2');")
                              .arg(group)
                              .arg(visits));
            ASSERT_TRUE(run.ran) << run.output.toStdString();
            ++members;
        }
        // What it sees of ours is all we kept.
        if (QFile::exists(smsLog())) {
            // The shell, opening the file on its own, must see every sent message and reply the
            // program has kept by now.
            EXPECT_EQ(shellCount(smsLog(), "SentSMSMessage"), sent);
            EXPECT_EQ(shellCount(smsLog(), "SMSReply"), replies);
        }
        // Until a group exists `group` is 0 and there is no member table to count.
        if (group > 0) {
            EXPECT_EQ(shellCount(groups(), QStringLiteral("G%1").arg(group)), members);
        }
    }
    // Counts the rows of one table through the sqlite3 shell rather than through the program's own
    // connection.
    static qint64 shellCount(const QString& path, const QString& table) {
        return testsupport::shellCount(path, QStringLiteral("SELECT count(*) FROM %1;").arg(table));
    }

    // Each batch takes ids from `nextId` on, so no two batches share an id; the running total
    // `sent` is what SentSMSMessage must then hold.
    void send(int count) {
        sendBatch(BatchRecords(count, nextId));
        nextId += count;
        sent += count;
        // Waits, each time for at most 30 seconds, until the send window has closed, the batch
        // queue is idle and the table holds the new total, so the next visit does not start while
        // rows are still being written.
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>(30000));
        ASSERT_TRUE(platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 30000));
        ASSERT_TRUE(rowsReach(QStringLiteral("SentSMSMessage"), QStringLiteral("MsgID"), sent));
    }

    // Waits until `table` of SMSLog.MDB holds `count` rows.
    bool rowsReach(const QString& table, const QString& key, qint64 count) {
        // Polls the key column of the table through `rows` until it has exactly `count` entries,
        // or gives up after 30 seconds and returns false.
        return platform::waitUntil([&] { return rows(table, {key}, key).size() == count; }, 30000);
    }

    // Queues `count` replies on the service peer, each from its own number: the running reply
    // total plus the reply's index, padded to three digits, so with 3 replies kept and i = 0 the
    // number is "0412999003".
    void collectReplies(int count) {
        for (int i = 0; i < count; ++i)
            peer.queueReply(Account, SubAccount,
                            Reply{QStringLiteral("0412999%1").arg(replies + i, 3, 10, QChar(u'0')),
                                  QStringLiteral("Caller"),
                                  0,
                                  QDateTime(QDate(2031, 7, 4), QTime(11, 0)),
                                  QStringLiteral("Yes, see you then"),
                                  {}});
        replies += count;
        // Asks the replies window to fetch the queued replies, then waits until SMSReply holds the
        // new total.
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
        ASSERT_TRUE(rowsReach(QStringLiteral("SMSReply"), QStringLiteral("ReplyID"), replies));
    }

    // Saves `count` members into the current group one by one, each with a phone built from the
    // running member total, so with 5 members and i = 2 the phone is "0412000007".
    void addMembers(int count, const char* name) {
        for (int i = 0; i < count; ++i) {
            clsGroupContact m;
            m.Surname(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(i));
            m.MobilePhone(QStringLiteral("0412000%1").arg(members + i, 3, 10, QChar(u'0')));
            m.ListID(group);
            ASSERT_TRUE(m.SaveRecord());
        }
        // Raised only after every save has succeeded; a failed save returns before this line and
        // the day stops at its fatal failure.
        members += count;
    }

    // Backs up both files into their backup files in the working folder, as the daily backup does.
    void dailyBackup() {
        platform::db::backupDatabase(records::SmsLogFile, *records::WorkingFolderFiles(),
                                     records::SmsLogBackupFile);
        platform::db::backupDatabase(records::GroupsFile, *records::WorkingFolderFiles(),
                                     records::GroupsBackupFile);
    }

    // The first id of the first batch; each send moves it on by the batch size.
    int nextId = 9001;
    qint64 sent = 0;
    qint64 replies = 0;
    qint64 members = 0;
    // 0 until the "a new group" step sets it; `visit` adds and checks group members only after
    // that.
    qint32 group = 0;
    int visits = 0;
    // Visits actually made to each file, against which the OtherProgram rows of that file are
    // counted.
    QHash<QString, int> visitsIn;
};

TEST_F(OtherProgramDay, NothingOfOursOrOfTheOtherProgramIsLostAndBothFilesEndWhole) {
    // One sending slot, so the three sends go out through a single path.
    openSlots(1);
    // The day's steps in order, each named for the traces; between any two of them the other
    // program visits both files.
    const std::vector<std::pair<const char*, std::function<void()>>> day = {
        {"the first send", [&] { send(5); }},
        {"a new group",
         [&] {
             // The titles table must exist before an entry is added to it, and the group's own
             // table must be created before `visit` inserts a member into it.
             MListsGeneral::EnsureListTable(QStringLiteral("GroupTitles"));
             group = MListsGeneral::AddListEntry(QStringLiteral("Clinic"),
                                                 QStringLiteral("GroupTitles"), QString());
             MDataAccess::CreateGroupTable(group);
         }},
        {"members added in the window", [&] { addMembers(5, "Window"); }},
        {"replies collected", [&] { collectReplies(3); }},
        {"the daily backup", [&] { dailyBackup(); }},
        {"members added after the backup", [&] { addMembers(10, "After backup"); }},
        {"a member edited",
         [&] {
             // Loads record 1 of the group, gives it a first name and saves it back; the member
             // count stays as it was.
             clsGroupContact m;
             m.LoadRecord(1, group);
             m.Firstname(QStringLiteral("Edited"));
             ASSERT_TRUE(m.SaveRecord());
         }},
        {"a list dropped on the group",
         [&] {
             // Five contacts with surnames only are saved together through `SaveAll`; the text
             // passed is the box shown if the list is not kept, which the prompt check at the end
             // would then report.
             std::vector<clsGroupContact> dropped(5);
             for (std::size_t i = 0; i < dropped.size(); ++i) {
                 dropped[i].Surname(QStringLiteral("Dropped %1").arg(i));
                 dropped[i].ListID(group);
             }
             ASSERT_TRUE(clsGroupContact::SaveAll(dropped,
                                                  QStringLiteral("The dropped list was not kept")));
             members += 5;
         }},
        {"a group send after the other program's visit", [&] { send(5); }},
        {"the Backup command",
         [&] {
             // The Backup command writes full copies of both files into a Backups folder of the
             // working folder, each under its own name.
             QDir().mkpath(folder.file(QStringLiteral("Backups")));
             for (const QString& file : {records::SmsLogFile, records::GroupsFile})
                 platform::db::backupDatabase(file, folder.file(QStringLiteral("Backups/") + file));
         }},
        {"an export of the Sent Items",
         [&] {
             // Reads MsgID and ToPhone from every sent message in MsgID order and writes one CR LF
             // joined line per row, so the export must hold exactly the `sent` rows.
             const QStringList exported = rows(QStringLiteral("SentSMSMessage"),
                                               {QStringLiteral("MsgID"), QStringLiteral("ToPhone")},
                                               QStringLiteral("MsgID"));
             QFile csv(folder.file(QStringLiteral("Sent_Msg_log_1.csv")));
             ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
             csv.write(exported.join(QStringLiteral("\r\n")).toUtf8());
             EXPECT_EQ(exported.size(), sent);
         }},
        {"a Sheaflow import",
         [&] {
             // A heading row "Surname" and 60 names. With column 0 linked to the surname field and
             // start row 1 the heading is not imported, so 60 members are added.
             QFile csv(folder.file(QStringLiteral("clients.csv")));
             ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
             csv.write("Surname\r\n");
             for (int i = 0; i < 60; ++i)
                 csv.write(QByteArray("Imported ") + QByteArray::number(i) + "\r\n");
             csv.close();
             auto* w = platform::ui::Forms::instance<FrmMain>();
             w->show();
             w->Text1->setText(csv.fileName());
             w->Command1->click();
             w->List1->setCurrentRow(0);
             w->List2->setCurrentRow(sheaflow::CodeSurname);
             w->CboGroup->setCurrentIndex(w->CboGroup->findData(group));
             w->Text3->setText(QStringLiteral("1"));
             w->Command4->click();
             // Unloading the import window closes what it holds open on Groups.MDB before the
             // other program's next visit.
             platform::ui::Forms::unload<FrmMain>();
             members += 60;
         }},
        {"the next daily backup", [&] { dailyBackup(); }},
        {"the last send", [&] { send(5); }},
        {"members added at the end of the day", [&] { addMembers(5, "Evening"); }},
        {"replies at the end of the day", [&] { collectReplies(2); }},
    };
    // Each step runs under its name; a fatal failure inside it ends the day before the visit,
    // since later counts would be meaningless.
    for (const auto& [name, step] : day) {
        SCOPED_TRACE(name);
        step();
        if (HasFatalFailure()) return;
        visit(name);
    }
    // The program ends: its connections close.
    platform::ui::Forms::unloadAll();
    platform::db::releaseIdleHandles();
    visit("the program's end");
    // The sqlite3 shell prints exactly "ok" when it finds nothing wrong with a file's structure.
    for (const QString& path : {smsLog(), groups()})
        EXPECT_EQ(testsupport::runSqliteShell(path, QStringLiteral("PRAGMA integrity_check;"))
                      .output.toStdString(),
                  "ok")
            << path.toStdString();
    EXPECT_EQ(shellCount(smsLog(), "SentSMSMessage"), sent);
    EXPECT_EQ(shellCount(smsLog(), "SMSReply"), replies);
    EXPECT_EQ(shellCount(groups(), QStringLiteral("G%1").arg(group)), members);
    // Each file holds one OtherProgram row per visit actually made to it.
    EXPECT_EQ(shellCount(smsLog(), "OtherProgram"), visitsIn[smsLog()]);
    EXPECT_EQ(shellCount(groups(), "OtherProgram"), visitsIn[groups()]);
    // A box that something was not kept would be a failure here: only the ends of the sends and
    // of the import are told.
    QStringList others = boxes.prompts();
    // Leaves out the boxes that end a send or the import; any other box left in the list fails the
    // test.
    others.removeIf([](const QString& p) {
        return p.startsWith(QLatin1String("SMS Send completed.")) ||
               p.startsWith(QLatin1String("Finished.\r\nYou can now access this group"));
    });
    EXPECT_TRUE(others.isEmpty()) << others.join(u'\n').toStdString();
}

}  // namespace
