/*
 * Tests clsContact against the Contact table in SMSLog.MDB, with the fixture's open() used to read
 * the table directly. Because Save never writes the new key back into the object, each reload
 * finds the saved row through lastKey(), the highest ContactID. The tests cover a full insert,
 * update and load cycle, a load of an absent key, a delete by key, and a database that cannot be
 * opened, where errors reach the caller as exceptions rather than message boxes.
 */
#include <QDir>

#include "client/records/clsContact.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

class ContactTest : public RecordsTest {
protected:
    // MAX(ContactID) is the row just inserted, since each test starts from an empty table; it is
    // narrowed to qint32 for LoadRecord.
    qint32 lastKey() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        return static_cast<qint32>(
            cn->query(QStringLiteral("SELECT MAX(ContactID) AS k FROM Contact")).number(QStringLiteral("k")));
    }
    qint64 count() {
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        return cn->query(QStringLiteral("SELECT COUNT(*) AS n FROM Contact")).number(QStringLiteral("n"));
    }
};

TEST_F(ContactTest, InsertUpdateLoadRoundTrip) {
    const QString text = recordstest::awkwardText();
    clsContact c;
    c.Contact_Name(QStringLiteral("Mary O'Hara"));
    c.Phone(QStringLiteral("0400 111 222"));
    c.EMail(QStringLiteral("mary@example.org"));
    c.AutoSign(1);
    c.MsgStart(text);
    c.MsgEnd(QStringLiteral("Regards,\r\n\tMary"));
    c.Save();
    EXPECT_EQ(c.ContactID(), 0);  // the key is not read back
    // No sub-account number was set, yet 3 is saved and loaded back below.
    EXPECT_EQ(c.SubAccountNo(), 3);

    clsContact edit;
    ASSERT_TRUE(edit.LoadRecord(lastKey()));
    EXPECT_EQ(edit.Contact_Name(), QStringLiteral("Mary O'Hara"));
    EXPECT_EQ(edit.MsgStart(), text);
    EXPECT_EQ(edit.AutoSign(), 1);
    EXPECT_EQ(edit.SubAccountNo(), 3);
    // A stored -1 loads back as 1 (checked below), so either form of "yes" reads the same.
    edit.AutoSign(-1);  // a stored "yes" as the old files held it
    edit.Phone(QStringLiteral("0400 999 888"));
    edit.SubAccountNo(8);
    edit.Save();

    clsContact again;
    ASSERT_TRUE(again.LoadRecord(lastKey()));
    // One row shows that saving a loaded contact updates its row instead of inserting another.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(again.AutoSign(), 1);
    EXPECT_EQ(again.Phone(), QStringLiteral("0400 999 888"));
    EXPECT_EQ(again.EMail(), QStringLiteral("mary@example.org"));
    EXPECT_EQ(again.MsgEnd(), QStringLiteral("Regards,\r\n\tMary"));
    EXPECT_EQ(again.SubAccountNo(), 8);
}

TEST_F(ContactTest, AbsentKeyLeavesTheObjectAsItWas) {
    clsContact c;
    c.Contact_Name(QStringLiteral("kept"));
    c.AutoSign(1);
    // The table is empty, so key 77 fails and no field, not even the key, is touched.
    EXPECT_FALSE(c.LoadRecord(77));
    EXPECT_EQ(c.Contact_Name(), QStringLiteral("kept"));
    EXPECT_EQ(c.AutoSign(), 1);
    EXPECT_EQ(c.ContactID(), 0);
}

TEST_F(ContactTest, DeleteRemovesOnlyItsRow) {
    for (int i = 0; i < 2; ++i) {
        clsContact c;
        c.Contact_Name(QString::number(i));
        c.Save();
    }
    clsContact none;
    none.Delete();  // key 0 runs and removes nothing
    EXPECT_EQ(count(), 2);
    clsContact one;
    one.ContactID(1);
    one.Delete();
    EXPECT_EQ(count(), 1);
    clsContact left;
    // A fresh table hands out keys 1 and 2 in insert order, and only key 1 was deleted.
    EXPECT_TRUE(left.LoadRecord(2));
    EXPECT_FALSE(left.LoadRecord(1));
}

TEST_F(ContactTest, DatabaseFailuresReachTheCaller) {
    // A folder at the database's path makes every open fail: Save and Delete throw, LoadRecord
    // only returns false, and no box is shown.
    QDir().mkdir(folder.file(QStringLiteral("SMSLog.MDB")));
    clsContact c;
    EXPECT_THROW(c.Save(), platform::RuntimeError);
    EXPECT_THROW(c.Delete(), platform::RuntimeError);
    EXPECT_FALSE(c.LoadRecord(1));
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
