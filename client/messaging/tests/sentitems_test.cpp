/*
 * Tests the sent-items and replies code against SMSLog.MDB in a temporary current folder. It
 * checks how an acknowledged message becomes a SentSMSMessage row, how a reply is exported to a
 * CSV for the message it answers, and how unread replies are counted and announced. The fixture
 * signs in as 1234567 sub-account 1, drops any ExternalApp setting and opens its own connection to
 * the log. Tests use that connection both to seed SMSReply rows and to read back what the code
 * stored, and TearDown puts the saved account back.
 */
#include "client/messaging/sentitems.h"

#include <gtest/gtest.h>

#include <QFile>

#include "client/messaging/clientlogs.h"
#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/keeprows.h"
#include "client/records/signedinaccount.h"
#include "fakehosts.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace db = platform::db;

namespace {

class SentItems : public ::testing::Test {
protected:
    void SetUp() override {
        // Saved before the account is changed so that TearDown can restore whatever the process
        // had signed in, leaving later tests unaffected.
        saved_ = CurrentAccount();
        CurrentAccount().AcNoText = "1234567";
        CurrentAccount().SubAcNo = 1;
        // With the ExternalApp setting gone no export folder is set; only tests that save a Folder
        // under it expect a CSV.
        platform::settings::DeleteSetting(SettingsApp, "ExternalApp");
        // SMSLog.MDB is a relative name, so it opens in the temporary current folder that dir made
        // before SetUp runs.
        cn.open(MPracticeOrlimar::JetConnectionText("SMSLog.MDB"));
    }
    void TearDown() override {
        cn.close();
        CurrentAccount() = saved_;
    }
    // Inserts a reply straight into SMSReply and returns its new id, which tests hand to
    // clsReply::LoadRecord. By default it answers message 0 for the signed-in account and
    // sub-account, and its fixed sender, phone and text are what the CSV expectations below spell
    // out.
    qint64 addReply(const QDateTime& received, bool read, int acNo = 1234567, int subAcNo = 1,
                    int toMsgId = 0) {
        cn.execute(
            "INSERT INTO SMSReply (DateReceived, RepliedToMsgID, RepliedFromName, MessageReply,"
            " RepliedFromPhoneNo, Info, SMSAcNo, SMSSubAcNo, ReplyRead) VALUES (?,?,?,?,?,?,?,?,?)",
            {db::toStoredDate(received), toMsgId, "Jo Smith", "Yes, see you then", "0400 000 000",
             "", acNo, subAcNo, db::toStoredFlag(read)});
        return cn.lastInsertId();
    }
    QString readFile(const QString& path) {
        QFile f(path);
        // An absent file reads as "<missing>", so it never equals an expected text, empty or not.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("<missing>");
    }
    testsupport::TempCurrentFolder dir;
    db::Connection cn;
    CurrentAccountValues saved_;
};

// Negative minutes give a time in the past: minutesFromNow(-30) is half an hour ago.
QDateTime minutesFromNow(int m) { return QDateTime::currentDateTime().addSecs(60LL * m); }

// The row of an acknowledged message, kept as the batch's log writer and the outbox keep it.
records::Stored keepSent(MessageRecord& r) {
    // r is passed by reference: the first test sees its DateSent stamped once this returns.
    clsSentItem item = SentItemOf(r);
    return records::StoreSentItem(item);
}

}  // namespace

TEST_F(SentItems, ASentRowStoresTheRecordAndStampsAnUnsetDateSent) {
    MessageRecord r;
    r.AcNo = 1234567;
    r.SubAcNo = 2;
    r.MsgID = 42;
    r.ToPhone = "0412 345 678";
    r.ToName = "Ann";
    r.Message = "Hi||there";
    r.ContactID = 9;
    r.ExternalID = "EXT-1";
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(keepSent(r), records::Stored::InDatabase);
    // DateSent was unset, so r now carries a time no earlier than a second before the call.
    EXPECT_GE(r.DateSent, before);

    MessageRecord scheduled = r;
    scheduled.DateSent = QDateTime(QDate(2024, 1, 2), QTime(3, 4));
    scheduled.DeliverDate = QDateTime(QDate(2024, 3, 5), QTime(0, 0));
    // DeliverTime carries only its time of day, dated on dateZero; the stored WhenToDeliver joins
    // it to DeliverDate's day, so 2024-03-05 with 14:07 gives 2024-03-05 14:07.
    scheduled.DeliverTime = QDateTime(db::dateZero().date(), QTime(14, 7));
    scheduled.MsgID = 43;
    EXPECT_EQ(keepSent(scheduled), records::Stored::InDatabase);
    // A DateSent already set is kept as given.
    EXPECT_EQ(scheduled.DateSent, QDateTime(QDate(2024, 1, 2), QTime(3, 4)));

    // Ordered by MsgID, so message 42, which has no delivery date, comes before 43.
    auto rs = cn.query("SELECT * FROM SentSMSMessage ORDER BY MsgID");
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.number("SenderAcNo"), 1234567);
    EXPECT_EQ(rs.number("SenderSubAcNo"), 2);
    EXPECT_EQ(rs.text("ToPhone"), "0412 345 678");  // as entered
    EXPECT_EQ(rs.text("ToName"), "Ann");
    EXPECT_EQ(rs.text("MessageSent"), "Hi||there");
    EXPECT_EQ(rs.text("MessageStatus"), "Not checked");
    EXPECT_EQ(rs.number("ContactID"), 9);
    EXPECT_EQ(rs.text("ExternalID"), "EXT-1");
    // Without DeliverDate or DeliverTime the delivery time is stored as dateZero.
    EXPECT_EQ(rs.dateTime("WhenToDeliver"), db::dateZero());
    rs.moveNext();
    ASSERT_FALSE(rs.eof());
    EXPECT_EQ(rs.dateTime("WhenToDeliver"), QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
    EXPECT_EQ(rs.dateTime("DateSent"), QDateTime(QDate(2024, 1, 2), QTime(3, 4)));
}

TEST_F(SentItems, AScheduleOnTheDayTheClocksChangeKeepsItsTimeOfDay) {
    // A zone whose clocks go back from 03:00 to 02:00 on the first Sunday of April.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "AEST-10AEDT,M10.1.0,M4.1.0/3");
    tzset();
    MessageRecord r;
    r.AcNo = 1234567;
    r.SubAcNo = 1;
    r.MsgID = 44;
    r.DeliverDate = QDateTime(QDate(2024, 4, 7), QTime(0, 0));
    r.DeliverTime = QDateTime(db::dateZero().date(), QTime(14, 7));
    keepSent(r);
    auto rs = cn.query("SELECT WhenToDeliver FROM SentSMSMessage WHERE MsgID = 44");
    const QString stored = rs.eof() ? QString("<none>") : rs.text("WhenToDeliver");
    rs.close();
    qputenv("TZ", zone);
    tzset();
    // The time of day stays 14:07 on the day the clocks go back, not moved by the hour the zone
    // drops.
    EXPECT_EQ(stored, "2024-04-07 14:07:00");
}

TEST_F(SentItems, RepliesAreExportedOnlyForMessagesWithAnExternalId) {
    platform::settings::SaveSetting(SettingsApp, "ExternalApp", "Folder", dir.path());
    struct Case {
        const char* externalId;  // nullptr: no sent message answers to the id
        bool exported;
    };
    int msgId = 100;
    // Each case answers its own message id, 101 to 104, so a reply finds only the sent row stored
    // for it; an id of blanks is treated like an empty one.
    for (const Case c :
         {Case{"A-1047", true}, Case{"   ", false}, Case{"", false}, Case{nullptr, false}}) {
        ++msgId;
        if (c.externalId) {
            MessageRecord r;
            r.AcNo = 1234567;
            r.SubAcNo = 1;
            r.MsgID = msgId;
            r.ExternalID = c.externalId;
            keepSent(r);
        }
        clsReply reply;
        ASSERT_TRUE(reply.LoadRecord(static_cast<qint32>(
            addReply(QDateTime(QDate(2024, 3, 5), QTime(14, 7)), false, 1234567, 1, msgId))));
        QDir(dir.path()).mkpath("Received");
        const QString file = dir.file("Received/ReplyReceived_1.CSV");
        // Removed first, so the file's existence after the export shows what this case alone did.
        QFile::remove(file);
        ExportReplyForExternalId(reply);
        EXPECT_EQ(QFile::exists(file), c.exported) << (c.externalId ? c.externalId : "none");
        // The line holds the external id, the phone, the name after a space, the date as
        // dd/MM/yyyy HH:mm, and the reply text quoted after a space.
        if (c.exported) {
            EXPECT_EQ(readFile(file),
                      "A-1047,0400 000 000, Jo Smith,05/03/2024 14:07, \"Yes, see you then\"");
        }
    }
}

TEST_F(SentItems, AReplyIsExportedForTheNewestMessageOfItsOwnAccountWithItsId) {
    // Message ids repeat across runs: the same id was used by an older run, by another account
    // and by another sub-account before the message the reply answers was sent.
    platform::settings::SaveSetting(SettingsApp, "ExternalApp", "Folder", dir.path());
    struct Sent {
        int acNo, subAcNo;
        QDateTime at;
        const char* externalId;
    };
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 0));
    // All five rows share message id 4711. For 1234567/1 the newest is NEW-2: OLD-1 and OLDER-5
    // are older, and OTHER-3 and SUB-4, though a day newer, belong to another account or
    // sub-account.
    for (const Sent& s :
         {Sent{1234567, 1, now.addDays(-400), "OLD-1"}, Sent{1234567, 1, now, "NEW-2"},
          Sent{7654321, 1, now.addDays(1), "OTHER-3"}, Sent{1234567, 2, now.addDays(1), "SUB-4"},
          Sent{1234567, 1, now.addDays(-2), "OLDER-5"}}) {
        MessageRecord r;
        r.AcNo = s.acNo;
        r.SubAcNo = s.subAcNo;
        r.MsgID = 4711;
        r.DateSent = s.at;
        r.ExternalID = s.externalId;
        keepSent(r);
    }
    // Signed in as 1234567/1 throughout: a reply collected for another account or sub-account
    // (the account was switched during its collection) answers that account's message.
    struct Case {
        int acNo, subAcNo;
        const char* externalId;
    };
    QDir(dir.path()).mkpath("Received");
    const QString file = dir.file("Received/ReplyReceived_1.CSV");
    // Each reply carries its own SMSAcNo and SMSSubAcNo, and the expected ids show the lookup
    // follows those rather than the signed-in 1234567/1.
    for (const Case c :
         {Case{1234567, 1, "NEW-2"}, Case{7654321, 1, "OTHER-3"}, Case{1234567, 2, "SUB-4"}}) {
        SCOPED_TRACE(c.externalId);
        QFile::remove(file);
        clsReply reply;
        ASSERT_TRUE(reply.LoadRecord(static_cast<qint32>(
            addReply(QDateTime(QDate(2024, 3, 5), QTime(14, 7)), false, c.acNo, c.subAcNo, 4711))));
        ExportReplyForExternalId(reply);
        EXPECT_EQ(readFile(file), QString::fromLatin1(c.externalId) +
                                      ",0400 000 000, Jo Smith,05/03/2024 14:07, \"Yes, see you "
                                      "then\"");
    }
}

TEST_F(SentItems, UnreadBeforeCountsRepliesOlderThanTheGivenMinutes) {
    // Only the first three rows are unread replies of 1234567/1; the read one and those of account
    // 7654321 and sub-account 2 never count.
    addReply(minutesFromNow(-30), false);
    addReply(minutesFromNow(-3), false);
    addReply(minutesFromNow(5), false);             // dated ahead of the clock
    addReply(minutesFromNow(-60), true);            // read
    addReply(minutesFromNow(-60), false, 7654321);  // another account
    addReply(minutesFromNow(-60), false, 1234567, 2);
    struct Case {
        qint16 minutes;
        qint16 expected;
    };
    // A reply counts when dated at least `minutes` ago. 0 takes the rows of -30 and -3, 10 only
    // -30, and 60 none. -10 moves the cutoff ten minutes ahead, so the row dated +5 counts too.
    for (const Case c : {Case{0, 2}, Case{10, 1}, Case{60, 0}, Case{-10, 3}})
        EXPECT_EQ(CountUnreadRepliesBefore(c.minutes), c.expected) << c.minutes;
}

TEST_F(SentItems, UnreadCountsTakeTheAccountAsANumberNotAsText) {
    addReply(minutesFromNow(-30), false, 1);
    addReply(minutesFromNow(-30), false, 1234567);
    // The account text reads as account 1: both calls count only the row of account 1, not the row
    // of 1234567 as well.
    CurrentAccount().AcNoText = "1 OR 1=1";
    EXPECT_EQ(CountUnreadRepliesBefore(0), 1);
    EXPECT_EQ(NotifyUnreadReplies(), 1);
}

TEST_F(SentItems, UnreadBeforeShowsOneBoxUntilItSucceedsAgain) {
    platform::ui::MsgBoxScript boxes;
    // The replies table of another shape: one that is missing is made again when the log is
    // opened.
    const auto breakIt = [&] {
        cn.execute("ALTER TABLE SMSReply RENAME TO SMSReplyAway");
        cn.execute("CREATE TABLE SMSReply (Unrelated)");
    };
    const auto mendIt = [&] {
        cn.execute("DROP TABLE SMSReply");
        cn.execute("ALTER TABLE SMSReplyAway RENAME TO SMSReply");
    };
    breakIt();
    // Both failing counts return 0 and are logged, three entries in all, but only the first shows
    // a box.
    EXPECT_EQ(CountUnreadRepliesBefore(0), 0);
    EXPECT_EQ(CountUnreadRepliesBefore(0), 0);  // the next timer tick
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::OKOnly);
    EXPECT_EQ(readFile(dir.file(UnreadErrorLogFile)).count("RepliesUnreadBefore - "), 3);

    mendIt();
    addReply(minutesFromNow(-30), false);
    // A count that succeeds again re-arms the box, so the next failure shows a second one.
    EXPECT_EQ(CountUnreadRepliesBefore(0), 1);
    breakIt();
    EXPECT_EQ(CountUnreadRepliesBefore(0), 0);
    EXPECT_EQ(boxes.shown().size(), 2u);
    mendIt();
    // A count that works again leaves the next failure free to be told, for whatever runs next.
    EXPECT_EQ(CountUnreadRepliesBefore(0), 1);
    EXPECT_EQ(boxes.shown().size(), 2u);
}

TEST_F(SentItems, NotifyShowsTheBalloonForUnreadReplies) {
    fakes::Tray tray;
    // With no replies nothing is counted, and there is no balloon and no flash.
    EXPECT_EQ(NotifyUnreadReplies(), 0);
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_EQ(tray.flashes, 0);

    addReply(minutesFromNow(-30), false);
    addReply(minutesFromNow(-30), true);
    EXPECT_EQ(NotifyUnreadReplies(), 1);
    ASSERT_EQ(tray.balloons.size(), 1u);
    EXPECT_EQ(tray.balloons[0].icon, 1);
    EXPECT_EQ(tray.balloons[0].prompt, "You have 1 unread message reply.\r\n\r\n   Click to view.");
    EXPECT_EQ(tray.balloons[0].title, "SMS Orlimar Reply Received");
    EXPECT_EQ(tray.balloons[0].timeout, 0);
    EXPECT_EQ(tray.flashes, 1);

    addReply(minutesFromNow(-30), false);
    addReply(minutesFromNow(5), false);
    // NotifyUnreadReplies also counts the reply dated five minutes ahead, making three, and the
    // prompt turns plural. Each notice with unread replies flashes once more.
    EXPECT_EQ(NotifyUnreadReplies(), 3);
    EXPECT_EQ(tray.balloons.back().prompt,
              "You have 3 unread message replies.\r\n\r\n   Click to view.");
    EXPECT_EQ(tray.flashes, 2);
}

TEST_F(SentItems, NotifyLogsItsErrors) {
    fakes::Tray tray;
    // Here the table is dropped outright rather than renamed. The failed count returns 0, shows no
    // balloon and is logged under RepliesUnreadCount.
    cn.execute("DROP TABLE SMSReply");
    cn.execute("CREATE TABLE SMSReply (Unrelated)");
    EXPECT_EQ(NotifyUnreadReplies(), 0);
    EXPECT_TRUE(tray.balloons.empty());
    EXPECT_TRUE(readFile(dir.file(UnreadErrorLogFile)).contains("\tRepliesUnreadCount - "));
}
