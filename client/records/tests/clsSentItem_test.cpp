/*
 * Tests clsSentItem against the SentSMSMessage table of SMSLog.MDB, using the RecordsTest fixture.
 * It covers the defaults of a new row, field round-trips that drop seconds, how LoadEntry chooses
 * by key or message id, NULL columns, repeated inserts and deletes, and two failure paths. A
 * database that cannot be opened brings up an Abort/Retry/Ignore box, then a second box. A
 * rejected statement is written to "Client Send Log.TXT". rowCount and lastKey open the database
 * afresh on each call.
 */
#include <QFile>

#include "client/records/clsSentItem.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

class SentItemTest : public RecordsTest {
protected:
    // Builds a local date-time; seconds default to 0.
    static QDateTime at(int y, int mo, int d, int h, int mi, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
    }
    qint64 rowCount() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        auto rs = cn->query(QStringLiteral("SELECT COUNT(*) AS n FROM SentSMSMessage"));
        return rs.number(QStringLiteral("n"));
    }
    // An insert leaves SentItemRecordNo at 0, so the new row's key is taken as the table's
    // largest.
    qint32 lastKey() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        auto rs = cn->query(QStringLiteral("SELECT MAX(SentItemRecordNo) AS k FROM SentSMSMessage"));
        return static_cast<qint32>(rs.number(QStringLiteral("k")));
    }
};

TEST_F(SentItemTest, NewRowStartsUncheckedForTheSignedInAccount) {
    clsSentItem item;
    item.Status(QStringLiteral("Delivered"));  // a new row ignores the object's status
    item.Save();
    ASSERT_EQ(rowCount(), 1);

    clsSentItem loaded;
    ASSERT_TRUE(loaded.LoadEntry(lastKey(), 0));
    // Whatever status the object had, a new row stores "Not checked" and the signed-in account
    // 1234567/3.
    EXPECT_EQ(loaded.Status(), QStringLiteral("Not checked"));
    EXPECT_EQ(loaded.AccountNo(), 1234567);
    EXPECT_EQ(loaded.SubAccountNo(), 3);
    EXPECT_EQ(loaded.ToPhone(), QString());
    EXPECT_EQ(loaded.MessageSent(), QString());
    EXPECT_EQ(loaded.StatusUpdateDate(), platform::db::dateZero());
    EXPECT_EQ(loaded.WhenDelivered(), platform::db::dateZero());
    EXPECT_EQ(loaded.WhenToDeliver(), platform::db::dateZero());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SentItemTest, InsertUpdateLoadKeepsEveryCharacterAndDropsSeconds) {
    const QString text = recordstest::awkwardText();
    clsSentItem item;
    item.MsgID(905);
    item.DateSent(at(2024, 3, 5, 14, 7, 59));
    item.ToPhone(QStringLiteral("0400 000 000"));
    item.ToName(QStringLiteral("Jo O'Neil"));
    item.AccountNo(777);
    item.SubAccountNo(2);
    item.MessageSent(text);
    item.WhenToDeliver(at(2024, 3, 6, 9, 0, 30));
    item.ContactID(12);
    item.ExternalID(QStringLiteral("A-1047"));
    item.Save();
    EXPECT_EQ(item.SentItemRecordNo(), 0);  // an insert does not read its key back

    clsSentItem edit;
    ASSERT_TRUE(edit.LoadEntry(lastKey(), 0));
    EXPECT_EQ(edit.MessageSent(), text);
    // The seconds are dropped, not rounded: 14:07:59 reads back as 14:07.
    EXPECT_EQ(edit.DateSent(), at(2024, 3, 5, 14, 7));
    EXPECT_EQ(edit.WhenToDeliver(), at(2024, 3, 6, 9, 0));
    edit.Status(QStringLiteral("can't deliver: 'busy'"));
    edit.StatusUpdateDate(at(2024, 3, 5, 15, 2, 11));
    edit.Save();

    clsSentItem again;
    ASSERT_TRUE(again.LoadEntry(lastKey(), 0));
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(again.MsgID(), 905);
    EXPECT_EQ(again.ToPhone(), QStringLiteral("0400 000 000"));
    EXPECT_EQ(again.ToName(), QStringLiteral("Jo O'Neil"));
    EXPECT_EQ(again.AccountNo(), 777);
    EXPECT_EQ(again.SubAccountNo(), 2);
    EXPECT_EQ(again.MessageSent(), text);
    EXPECT_EQ(again.Status(), QStringLiteral("can't deliver: 'busy'"));
    EXPECT_EQ(again.StatusUpdateDate(), at(2024, 3, 5, 15, 2));
    EXPECT_EQ(again.ContactID(), 12);
    EXPECT_EQ(again.ExternalID(), QStringLiteral("A-1047"));
}

TEST_F(SentItemTest, LoadEntryChoosesByKeyThenMessageIdAndNeverAnyRow) {
    // These inserts get keys 1, 2 and 3, with message ids 50, 60 and 50.
    for (qint32 id : {50, 60, 50}) {
        clsSentItem s;
        s.MsgID(id);
        s.ToName(QStringLiteral("n%1").arg(id));
        s.Save();
    }
    {
        clsSentItem byId;
        ASSERT_TRUE(byId.LoadEntry(0, 50));
        EXPECT_EQ(byId.SentItemRecordNo(), 1);  // the first of the rows with that id
    }
    {
        clsSentItem byKey;
        ASSERT_TRUE(byKey.LoadEntry(2, 50));  // a key wins over the message id
        EXPECT_EQ(byKey.MsgID(), 60);
    }
    {
        clsSentItem none;
        none.ToName(QStringLiteral("kept"));
        // No key and no id, a missing key, or negative values all fail, and each failure leaves
        // the object's fields as they were.
        EXPECT_FALSE(none.LoadEntry(0, 0));
        EXPECT_FALSE(none.LoadEntry(99, 0));
        EXPECT_FALSE(none.LoadEntry(-1, -5));
        EXPECT_EQ(none.ToName(), QStringLiteral("kept"));
        EXPECT_EQ(none.SentItemRecordNo(), 0);
    }
}

TEST_F(SentItemTest, NullColumnLeavesFieldAndStillLoads) {
    clsSentItem s;
    s.ExternalID(QStringLiteral("x"));
    s.Save();
    // Another connection sets the two columns to NULL behind the object's back.
    open(QStringLiteral("SMSLog.MDB"))->execute(QStringLiteral("UPDATE SentSMSMessage SET ExternalID = NULL, ToName = NULL"));
    clsSentItem loaded;
    loaded.ToName(QStringLiteral("before"));
    ASSERT_TRUE(loaded.LoadEntry(1, 0));
    EXPECT_EQ(loaded.ExternalID(), QString());
    // A NULL column leaves the field unchanged and the load still returns true.
    EXPECT_EQ(loaded.ToName(), QStringLiteral("before"));
}

TEST_F(SentItemTest, SavingTheSameNewObjectTwiceAddsTwoRowsAndDeleteRemovesOne) {
    clsSentItem s;
    s.Save();
    // The key stays 0 after an insert, so a second Save inserts again.
    s.Save();
    EXPECT_EQ(rowCount(), 2);

    clsSentItem gone;
    gone.SentItemRecordNo(1);
    gone.Delete();
    clsSentItem absent;
    absent.SentItemRecordNo(42);
    // Deleting a key that matches no row removes nothing and shows no box.
    absent.Delete();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SentItemTest, UnopenableDatabaseAsksThenSaysSaveFailed) {
    QDir().mkdir(folder.file(QStringLiteral("SMSLog.MDB")));  // a folder cannot be opened
    boxes.answer(platform::ui::Ignore);
    clsSentItem s;
    s.Save();
    ASSERT_EQ(boxes.shown().size(), 2u);
    // The lowest three bits of the first box's flags carry its button set.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    EXPECT_EQ(boxes.shown()[1].prompt, QStringLiteral("Unable to save to the Sent Items log."));
    EXPECT_EQ(boxes.shown()[1].flags, platform::ui::OKOnly | platform::ui::Critical);
    // The account default is set on the object even though nothing was written.
    EXPECT_EQ(s.AccountNo(), 1234567);  // the account default stays on the object

    boxes.clear();
    boxes.answer(platform::ui::Abort);
    clsSentItem l;
    EXPECT_FALSE(l.LoadEntry(1, 0));
    // With Abort answered, the load shows only the first box and returns false.
    EXPECT_EQ(boxes.shown().size(), 1u);
}

TEST_F(SentItemTest, RejectedStatementGoesToTheSendLog) {
    open(QStringLiteral("SMSLog.MDB"))->execute(QStringLiteral("DROP TABLE SentSMSMessage"));
    clsSentItem s;
    s.Save();
    QFile log(folder.file(QStringLiteral("Client Send Log.TXT")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString line = QString::fromUtf8(log.readAll());
    // The failed insert becomes one tab-separated line ending in CRLF, with no message box.
    EXPECT_TRUE(line.contains(QStringLiteral("\tItem 1\tclsSentItem-save "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("\r\n")));
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
