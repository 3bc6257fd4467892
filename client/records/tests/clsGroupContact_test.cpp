/*
 * Tests clsGroupContact against the per-list member tables in Groups.MDB, where list n is table
 * G<n>. The fixture makes G4 before each test through MListsGeneral::CreateGroupTable. SaveRecord
 * inserts when ClientID is 0, keeps the key it was given, then updates that row. LoadRecord needs
 * both numbers above zero and keeps any field the row leaves null. Failures differ by path: a
 * refused save shows a Retry/Cancel box and writes to the program log, while a load that finds
 * nothing is only logged.
 */
#include "client/records/MListsGeneral.h"
#include "client/records/clsGroupContact.h"
#include "recordsfixture.h"

using recordstest::RecordsTest;

namespace {

class GroupContactTest : public RecordsTest {
protected:
    GroupContactTest() { MListsGeneral::CreateGroupTable(4); }
    std::unique_ptr<platform::db::Connection> groups() { return open(QStringLiteral("Groups.MDB")); }
    qint64 members() {
        return groups()->query(QStringLiteral("SELECT COUNT(*) AS n FROM G4")).number(QStringLiteral("n"));
    }
};

// The setter keeps digits of any script as ASCII digits, plus a leading plus sign, also in its
// full-width form; a lone "+" or text without digits becomes empty.
TEST(GroupContactPhone, KeepsTheDigitsOfEveryScriptAndThePlusBeforeACountryCode) {
    const struct {
        QString in, out;
    } cases[] = {
        {QStringLiteral("+61 (0)400-111 222"), QStringLiteral("+610400111222")},
        {QStringLiteral(" +65 8123 4567"), QStringLiteral("+6581234567")},
        {QStringLiteral("0044 7911 123456"), QStringLiteral("00447911123456")},
        {QStringLiteral("+"), QString()},
        {QStringLiteral("none"), QString()},
        // Other scripts' digits are the same digits.
        {QStringLiteral("٣٤ 12"), QStringLiteral("3412")},
        {QStringLiteral("＋６１　４１２"), QStringLiteral("+61412")},
        {QString(), QString()}};
    for (const auto& c : cases) {
        clsGroupContact g;
        g.MobilePhone(c.in);
        EXPECT_EQ(g.MobilePhone(), c.out) << c.in.toStdString();
    }
}

TEST_F(GroupContactTest, InsertTakesItsOwnKeyThenUpdatesThatRow) {
    // The trigger adds a second row after the member's insert, so a key taken as the latest or
    // highest row would be 2. ClientID 1 and a count of 2 after the second save show the insert
    // kept its own key and the update hit row 1. The WHEN clause stops the trigger firing on its
    // own insert.
    groups()->execute(QStringLiteral("CREATE TRIGGER import_writer AFTER INSERT ON G4 "
                                     "WHEN NEW.Notes IS NOT 'import' BEGIN "
                                     "INSERT INTO G4 (Notes) VALUES ('import'); END"));
    const QString text = recordstest::awkwardText();
    clsGroupContact g;
    g.ListID(4);
    g.Title(QStringLiteral("Ms"));
    g.Surname(QStringLiteral("O'Connor"));
    g.Firstname(QStringLiteral("Siobhán"));
    g.Salutation(QStringLiteral("Dear Siobhán"));
    g.MobilePhone(QStringLiteral("0400 111 222"));
    g.Notes(text);
    g.SaveRecord();
    ASSERT_EQ(g.ClientID(), 1);
    g.Surname(QStringLiteral("O'Connor-Smith"));
    g.SaveRecord();
    EXPECT_EQ(members(), 2);

    clsGroupContact loaded;
    loaded.LoadRecord(1, 4);
    EXPECT_EQ(loaded.ClientID(), 1);
    EXPECT_EQ(loaded.ListID(), 4);
    EXPECT_EQ(loaded.Surname(), QStringLiteral("O'Connor-Smith"));
    EXPECT_EQ(loaded.Firstname(), QStringLiteral("Siobhán"));
    // The phone was filtered when set, so the stored and loaded value has no spaces.
    EXPECT_EQ(loaded.MobilePhone(), QStringLiteral("0400111222"));
    EXPECT_EQ(loaded.Notes(), text);
    // Fields never set load as an empty string and 0.
    EXPECT_EQ(loaded.ExternalID(), QString());
    EXPECT_EQ(loaded.SeqNo(), 0);
    EXPECT_TRUE(programLog().isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(GroupContactTest, LoadKeepsStoredFieldsTheCallerDoesNotSet) {
    // Written straight into the table, the phone skips the setter's filter and Notes is NULL.
    groups()->execute(QStringLiteral("INSERT INTO G4 (ExternalID, Surname, MobilePhone, SeqNo, Notes) "
                                     "VALUES ('EXT-9', 'Lee', '+61 400', 7, NULL)"));
    clsGroupContact g;
    g.Notes(QStringLiteral("before"));
    g.LoadRecord(1, 4);
    EXPECT_EQ(g.MobilePhone(), QStringLiteral("+61 400"));  // as stored, not filtered
    EXPECT_EQ(g.Notes(), QStringLiteral("before"));         // a null passes over silently
    EXPECT_TRUE(programLog().isEmpty());
    g.Title(QStringLiteral("Dr"));
    // The update writes back the loaded ExternalID and SeqNo unchanged, along with the new Title.
    g.SaveRecord();
    auto cn = groups();
    auto rs = cn->query(QStringLiteral("SELECT * FROM G4 WHERE ClientID = 1"));
    EXPECT_EQ(rs.text(QStringLiteral("ExternalID")), QStringLiteral("EXT-9"));
    EXPECT_EQ(rs.number(QStringLiteral("SeqNo")), 7);
    EXPECT_EQ(rs.text(QStringLiteral("Title")), QStringLiteral("Dr"));
}

TEST_F(GroupContactTest, ArgumentsOfZeroOpenNothing) {
    // With the file gone, any open would show the opener's box, so an empty box list proves a zero
    // or negative number returns before opening.
    QFile::remove(folder.file(QStringLiteral("Groups.MDB")));
    clsGroupContact g;
    g.LoadRecord(0, 4);
    g.LoadRecord(1, 0);
    g.LoadRecord(-1, -1);
    EXPECT_TRUE(boxes.shown().empty());  // the opener's box would show for a missing file
    EXPECT_EQ(g.ClientID(), 0);
    EXPECT_EQ(g.ListID(), 0);
}

TEST_F(GroupContactTest, MissingRowLeavesTheKeysUnsetAndIsLogged) {
    clsGroupContact g;
    g.Surname(QStringLiteral("kept"));
    // Row 9 is absent, so both keys stay 0, the other fields keep their values, and one log line
    // names the method.
    g.LoadRecord(9, 4);
    EXPECT_EQ(g.ClientID(), 0);
    EXPECT_EQ(g.ListID(), 0);
    EXPECT_EQ(g.Surname(), QStringLiteral("kept"));
    const QStringList log = programLog();
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].contains(QStringLiteral("\tclsGroupContact.Loadrecord ")));
}

// A save the database refuses is told, with an offer to try again, and logged; a load that
// finds nothing is only logged.
TEST_F(GroupContactTest, MissingTableIsToldAndLoggedAndStoresNothing) {
    clsGroupContact g;
    g.Surname(QStringLiteral("x"));
    // Retry makes the save try a second time, so two boxes are shown; Cancel ends it and
    // SaveRecord returns false.
    boxes.answer(platform::ui::Retry).answer(platform::ui::Cancel);
    EXPECT_FALSE(g.SaveRecord());  // ListID 0: there is no G0
    EXPECT_EQ(g.ClientID(), 0);
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(
        QStringLiteral("The new group member was not kept:\r\nThe table or query 'G0'")))
        << boxes.shown()[0].prompt.toStdString();
    // The low three bits of the flags carry the button set.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::RetryCancel);
    // List 12 has no table either; the load only logs, giving the third log line.
    g.LoadRecord(1, 12);
    const QStringList log = programLog();
    ASSERT_EQ(log.size(), 3);
    EXPECT_TRUE(log[0].contains(QStringLiteral("\tThe new group member was not kept: ")));
    EXPECT_TRUE(log[2].contains(QStringLiteral("\tclsGroupContact.Loadrecord ")));
    EXPECT_EQ(members(), 0);
}

}  // namespace
