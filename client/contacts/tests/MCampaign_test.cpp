/*
 * Tests of MCampaign's campaign log, kept in a Groups.MDB inside a temporary current folder.
 * AddCampaignSummary and AddCampaignRecipient write the rows, and LoadCampaignSummary,
 * LoadCampaignList, LoadCampaignRecipients and LookupGroupMember read them back. ReadCampaignDate
 * is checked on each stored date form it meets. MsgBoxScript records the message boxes the code
 * raises, so a test can check which boxes appeared and that failed writes only warn.
 */
#include "client/contacts/MCampaign.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/grid.h"
#include "platform/ui/messagebox.h"

namespace {

// A local date and time with zero seconds, e.g. at(2024, 3, 5, 9, 30) is 5 March 2024 09:30:00.
QDateTime at(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

class CampaignTest : public ::testing::Test {
protected:
    // A second connection to the same Groups.MDB the code under test uses, so a test can seed
    // tables, triggers and old-form rows, or read raw stored text.
    std::unique_ptr<platform::db::Connection> groups() {
        auto cn = std::make_unique<platform::db::Connection>();
        cn->open(folder.file(QStringLiteral("Groups.MDB")), true);
        return cn;
    }
    // Each list entry as "text#id", the id coming from its Qt::UserRole data, so one comparison
    // checks titles, ids and order; e.g. "O'Brien's [sale]#1".
    QStringList listed() {
        QListWidget list;
        MCampaign::LoadCampaignList(&list);
        QStringList out;
        for (int i = 0; i < list.count(); ++i)
            out << list.item(i)->text() + u'#' + list.item(i)->data(Qt::UserRole).toString();
        return out;
    }

    testsupport::TempCurrentFolder folder;
    // Records each box instead of showing it; shown() gives the prompts and flags in the order
    // raised.
    platform::ui::MsgBoxScript boxes;
};

// Starts from a database with no campaign tables; a title with an apostrophe and brackets checks
// that values pass through quoting unchanged.
TEST_F(CampaignTest, MissingTablesAreCreatedAndTheLogReadsBack) {
    const qint32 id =
        MCampaign::AddCampaignSummary(0, QStringLiteral("O'Brien's [sale]"), at(2024, 3, 5, 9, 30),
                                      QStringLiteral("Dear <<Title>> <<Surname>>"), 7);
    // A positive id means the summary row was written; a failed write returns 0 (see the
    // failing-write test).
    ASSERT_GT(id, 0);
    MCampaign::AddCampaignRecipient(2, QStringLiteral("O'Brien's [sale]"), at(2024, 3, 5, 9, 30),
                                    id);
    // No box at all means both writes went through.
    EXPECT_TRUE(boxes.shown().empty());

    // The outputs are preset so the test sees them overwritten with the stored values.
    QString tpl = QStringLiteral("unchanged");
    QDateTime date;
    qint32 group = -1;
    MCampaign::LoadCampaignSummary(id, tpl, date, group);
    EXPECT_EQ(tpl, QStringLiteral("Dear <<Title>> <<Surname>>"));
    EXPECT_EQ(date, at(2024, 3, 5, 9, 30));
    EXPECT_EQ(group, 7);
    EXPECT_EQ(listed(), QStringList{QStringLiteral("O'Brien's [sale]#%1").arg(id)});
    // Stored as ISO text, so the log sorts as text too.
    auto cn = groups();
    EXPECT_EQ(
        cn->query(QStringLiteral("SELECT [Date] FROM [Campaign]")).text(QStringLiteral("Date")),
        QStringLiteral("2024-03-05 09:30:00"));

    // No such campaign: the outputs keep their values.
    MCampaign::LoadCampaignSummary(id + 100, tpl, date, group);
    EXPECT_EQ(group, 7);
}

// Expected order, newest first: "old number" (9 Jan 2024 12:00), "january" (1 Jan 2024 00:01),
// "december" (31 Dec 2023 23:59), "old text" (15 Jun 2023), then c (1 Feb 2023). The empty title
// of c is listed as "#id".
TEST_F(CampaignTest, NewestFirstAcrossAYearBoundaryAndWithOldFormDates) {
    const qint32 a = MCampaign::AddCampaignSummary(0, QStringLiteral("december"),
                                                   at(2023, 12, 31, 23, 59), {}, 1);
    const qint32 b =
        MCampaign::AddCampaignSummary(0, QStringLiteral("january"), at(2024, 1, 1, 0, 1), {}, 1);
    const qint32 c = MCampaign::AddCampaignSummary(0, QString(), at(2023, 2, 1), {}, 1);
    // Rows an older program left: a day-first text and a day number, both in 2023/2024.
    auto cn = groups();
    cn->execute(QStringLiteral(
        "INSERT INTO [CampaignSummary] ([Campaign_Title], [Date]) VALUES ('old text', "
        "'15/06/2023 10:00:00')"));
    const qint64 d = cn->lastInsertId();
    cn->execute(QStringLiteral(
        "INSERT INTO [CampaignSummary] ([Campaign_Title], [Date]) VALUES ('old number', "
        "45300.5)"));  // 9 January 2024 12:00
    const qint64 e = cn->lastInsertId();
    cn->close();

    EXPECT_EQ(
        listed(),
        (QStringList{QStringLiteral("old number#%1").arg(e), QStringLiteral("january#%1").arg(b),
                     QStringLiteral("december#%1").arg(a), QStringLiteral("old text#%1").arg(d),
                     QStringLiteral("#%1").arg(c)}));
}

// A day number counts the time as a fraction of the day: .5 gives 12:00 and .25 gives 06:00. This
// holds whether the number is stored as a number or as text. Day-first text may have one- or
// two-digit parts and a 12-hour PM time. Unreadable text and a null value both give dateZero().
TEST_F(CampaignTest, StoredDateForms) {
    struct Case {
        QVariant stored;
        QDateTime expected;
    } cases[] = {
        {QStringLiteral("2024-01-09 12:00:00"), at(2024, 1, 9, 12)},
        {QStringLiteral("9/1/2024 12:00:00"), at(2024, 1, 9, 12)},
        {QStringLiteral("9/01/2024 1:05:00 PM"), at(2024, 1, 9, 13, 5)},
        {QStringLiteral("31/12/2023"), at(2023, 12, 31)},
        {45300.5, at(2024, 1, 9, 12)},
        {QStringLiteral("45300.25"), at(2024, 1, 9, 6)},
        {QStringLiteral("not a date"), platform::db::dateZero()},
        {QVariant(), platform::db::dateZero()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MCampaign::ReadCampaignDate(c.stored), c.expected)
            << c.stored.toString().toStdString();
}

// Both tables exist with triggers that abort every insert, so each write fails inside the
// database.
TEST_F(CampaignTest, AFailingWriteWarnsAndTheSendGoesOn) {
    auto cn = groups();
    cn->execute(QStringLiteral(
        "CREATE TABLE [CampaignSummary] ([CampaignID] INTEGER PRIMARY KEY AUTOINCREMENT, "
        "[SentItems] INTEGER, [Campaign_Title] TEXT, [Date] TEXT, [Message_Template] TEXT, "
        "[Group] INTEGER)"));
    cn->execute(
        QStringLiteral("CREATE TABLE [Campaign] ([ClientID] INTEGER, [Campaign_Title] TEXT, "
                       "[CampaignID] INTEGER, [Date] TEXT)"));
    cn->execute(
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON [CampaignSummary] "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    cn->execute(
        QStringLiteral("CREATE TRIGGER refuse2 BEFORE INSERT ON [Campaign] "
                       "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    cn->close();

    // The failed summary returns 0 instead of throwing, and the recipient write that follows still
    // runs.
    EXPECT_EQ(MCampaign::AddCampaignSummary(0, QStringLiteral("t"), at(2024, 1, 1), {}, 1), 0);
    MCampaign::AddCampaignRecipient(1, QStringLiteral("t"), at(2024, 1, 1), 5);
    ASSERT_EQ(boxes.shown().size(), 2u);
    for (const auto& box : boxes.shown()) {
        EXPECT_EQ(box.prompt, MCampaign::WriteFailedMessage);
        EXPECT_EQ(box.flags, platform::ui::Exclamation);
    }
    // Nothing was stored, so the campaign list is empty.
    EXPECT_EQ(listed(), QStringList{});
}

// Group 4 lives in table G4; client 99 is not in it.
TEST_F(CampaignTest, RecipientsAreLookedUpInTheGroup) {
    auto cn = groups();
    cn->execute(
        QStringLiteral("CREATE TABLE [G4] ([Title] TEXT, [Firstname] TEXT, [Surname] TEXT, "
                       "[ClientID] INTEGER PRIMARY KEY AUTOINCREMENT)"));
    cn->execute(QStringLiteral(
        "INSERT INTO [G4] ([Title], [Firstname], [Surname]) VALUES (' Mrs ', 'Anne', 'Lee')"));
    const qint32 anne = qint32(cn->lastInsertId());
    cn->execute(QStringLiteral(
        "INSERT INTO [G4] ([Title], [Firstname], [Surname]) VALUES (NULL, 'Bob', 'Ng')"));
    const qint32 bob = qint32(cn->lastInsertId());
    cn->close();

    const qint32 id = MCampaign::AddCampaignSummary(0, QStringLiteral("c"), at(2024, 5, 1), {}, 4);
    for (qint32 client : {bob, anne, 99})
        MCampaign::AddCampaignRecipient(client, QStringLiteral("c"), at(2024, 5, 1), id);
    const qint32 empty =
        MCampaign::AddCampaignSummary(0, QStringLiteral("none"), at(2024, 5, 2), {}, 4);

    platform::ui::Grid grid;
    grid.setCols(3);
    // The grid starts with more rows than the result needs, so the test sees the load shrink it to
    // a header plus one row per member found.
    grid.setRows(5);
    MCampaign::LoadCampaignRecipients(id, 4, &grid);
    ASSERT_EQ(grid.Rows(), 3);  // the member no longer in the group is left out
    EXPECT_EQ(grid.TextMatrix(1, 1), QStringLiteral("Ng"));
    // The name column is the first name, a blank and the trimmed title. A NULL title leaves "Bob "
    // and ' Mrs ' gives "Anne Mrs". Rows follow the order the recipients were added.
    EXPECT_EQ(grid.TextMatrix(1, 2), QStringLiteral("Bob "));
    EXPECT_EQ(grid.TextMatrix(2, 1), QStringLiteral("Lee"));
    EXPECT_EQ(grid.TextMatrix(2, 2), QStringLiteral("Anne Mrs"));

    MCampaign::LoadCampaignRecipients(empty, 4, &grid);
    // A campaign with no recipients leaves only the header row.
    EXPECT_EQ(grid.Rows(), 1);
    // A group whose table is gone finds nobody.
    QString surname, name;
    // Group 5 has no G5 table: the lookup returns false and raises no box.
    EXPECT_FALSE(MCampaign::LookupGroupMember(anne, 5, surname, name));
    EXPECT_TRUE(boxes.shown().empty());
}

}  // namespace
