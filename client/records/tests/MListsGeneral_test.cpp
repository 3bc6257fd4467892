/*
 * Tests the list helpers of MListsGeneral against a Groups.MDB in the fixture's folder. They cover
 * filling list and combo controls from a list table, adding, saving and deleting entries and their
 * data texts, creating tables, refusing bad names, and moving and finding items in a control. The
 * fixture's scripted boxes record every prompt and hand out the answers queued with answer(), so
 * each test checks both the result and which boxes appeared. For each test, a program-end handler
 * collects the codes the program would end with, so an Abort can be checked without the test
 * process ending.
 */
#include <QComboBox>
#include <QFileInfo>
#include <QListWidget>
#include <QSignalSpy>

#include "client/records/MListsGeneral.h"
#include "client/records/programend.h"
#include "recordsfixture.h"

using platform::ui::Abort;
using platform::ui::Ignore;
using platform::ui::Retry;
using recordstest::RecordsTest;

namespace {

// Fixture that captures program ends and reads a list control's texts and item data back for
// comparison.
class ListsTest : public RecordsTest {
protected:
    ListsTest() {
        // The lambda captures this, so the destructor must clear the handler; otherwise a later
        // program end would write into a destroyed fixture.
        records::setProgramEndHandler([this](int code) { endCodes.push_back(code); });
    }
    ~ListsTest() override { records::setProgramEndHandler({}); }

    // Each call opens a new connection to the same Groups.MDB, so a test can read what the helpers
    // wrote.
    std::unique_ptr<platform::db::Connection> groups() { return open(QStringLiteral("Groups.MDB"), true); }

    static QStringList texts(const QListWidget& w) {
        QStringList out;
        for (int i = 0; i < w.count(); ++i) out << w.item(i)->text();
        return out;
    }
    // Reads Qt::UserRole as an int, the role where a filled list keeps each entry number.
    static QList<int> data(const QListWidget& w) {
        QList<int> out;
        for (int i = 0; i < w.count(); ++i) out << w.item(i)->data(Qt::UserRole).toInt();
        return out;
    }

    // One code per program end the handler received, in order.
    std::vector<int> endCodes;
};

TEST_F(ListsTest, FillShowsVisibleEntriesInPositionOrder) {
    ASSERT_TRUE(MListsGeneral::CreateListTable(QStringLiteral("Templates")));
    EXPECT_TRUE(boxes.shown().empty());
    // A new table numbers its entries from 1, so a, b and c are 1, 2 and 3 with positions 1, 2 and
    // 3.
    const qint32 a = MListsGeneral::AddListEntry(QStringLiteral("First"), QStringLiteral("Templates"), QStringLiteral("t1"));
    const qint32 b = MListsGeneral::AddListEntry(QStringLiteral("Second's"), QStringLiteral("Templates"), QString());
    const qint32 c = MListsGeneral::AddListEntry(QStringLiteral("Third"), QStringLiteral("Templates"), QString());
    EXPECT_EQ(QList<qint32>({a, b, c}), QList<qint32>({1, 2, 3}));
    // Moving a to position 9 puts it after c (position 3) in the filled order, even though a was
    // added first.
    ASSERT_TRUE(MListsGeneral::SaveListEntry(a, 9, QStringLiteral("First, moved"), QStringLiteral("Templates")));
    MListsGeneral::DeleteListEntry(b, QStringLiteral("Templates"));

    QListWidget list;
    list.addItem(QStringLiteral("stale"));
    // The stale item must disappear: filling replaces the control's items instead of adding to
    // them.
    ASSERT_TRUE(MListsGeneral::FillListFromTable(&list, QStringLiteral("Templates")));
    EXPECT_EQ(texts(list), QStringList({QStringLiteral("Third"), QStringLiteral("First, moved")}));
    EXPECT_EQ(data(list), QList<int>({c, a}));

    QComboBox combo;
    ASSERT_TRUE(MListsGeneral::FillListFromTable(&combo, QStringLiteral("Templates")));
    EXPECT_EQ(combo.count(), 2);
    // A combo box gets the entry number as item data too; index 1 is a, the second in position
    // order.
    EXPECT_EQ(combo.itemData(1).toInt(), a);

    // Read without a control: the same entries in the same order, with their data texts.
    const std::vector<ListEntry> entries =
        MListsGeneral::VisibleEntries(QStringLiteral("Templates"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].EntryNo, c);
    EXPECT_EQ(entries[0].Description, QStringLiteral("Third"));
    EXPECT_EQ(entries[0].StrData, QString());
    EXPECT_EQ(entries[1].EntryNo, a);
    EXPECT_EQ(entries[1].SeqNo, 9);
    EXPECT_EQ(entries[1].StrData, QStringLiteral("t1"));

    // A deleted row still counts as the last stored row for the next position.
    const qint32 d = MListsGeneral::AddListEntry(QStringLiteral("Fourth"), QStringLiteral("Templates"), QString());
    auto cn = groups();
    auto rs = cn->query(QStringLiteral("SELECT SeqNo, WasDeleted FROM Templates WHERE EntryNo = ?"), {d});
    // The new position is 4, not one above the largest position (9), so it is not derived from the
    // highest SeqNo.
    EXPECT_EQ(rs.number(QStringLiteral("SeqNo")), 4);
    EXPECT_EQ(rs.number(QStringLiteral("WasDeleted")), 0);
    // A deleted entry stays in the table with WasDeleted set to -1, which is why Fill leaves it
    // out.
    EXPECT_EQ(cn->query(QStringLiteral("SELECT WasDeleted FROM Templates WHERE EntryNo = ?"), {b})
                  .number(QStringLiteral("WasDeleted")),
              -1);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ListsTest, MissingTableGivesFalseWithoutABox) {
    QListWidget list;
    list.addItem(QStringLiteral("stays"));
    // A missing table gives false without a box and leaves the control as it was.
    EXPECT_FALSE(MListsGeneral::FillListFromTable(&list, QStringLiteral("List_1")));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(MListsGeneral::GetEntryStrData(1, QStringLiteral("List_1")), QString());
    EXPECT_TRUE(MListsGeneral::VisibleEntries(QStringLiteral("List_1")).empty());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("Groups.MDB"))));  // made on first use

    // The other operations report the missing table in the list error box.
    boxes.answer(Abort);
    // AddListEntry returns 0 when it could not add an entry; the box carries the database error
    // number.
    EXPECT_EQ(MListsGeneral::AddListEntry(QStringLiteral("x"), QStringLiteral("List_1"), QString()), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral("Error ")));
    EXPECT_TRUE(boxes.shown()[0].prompt.contains(QStringLiteral("  No. -2147217865")))
        << boxes.shown()[0].prompt.toStdString();
}

// Shows that answering Ignore lets the fill go on but still reports failure.
TEST_F(ListsTest, IgnoringAFailedReadIsNoSuccess) {
    // An old list without the deletion flag: its query fails with another error than a
    // missing table, so the list error box asks.
    groups()->execute(QStringLiteral("CREATE TABLE List_2 (Description TEXT, SeqNo INTEGER, "
                                     "EntryNo INTEGER PRIMARY KEY AUTOINCREMENT)"));
    groups()->execute(QStringLiteral("INSERT INTO List_2 (Description, SeqNo) VALUES ('a', 1)"));
    QListWidget list;
    list.addItem(QStringLiteral("old"));
    boxes.answer(Ignore);
    EXPECT_FALSE(MListsGeneral::FillListFromTable(&list, QStringLiteral("List_2")));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral("Error ")));
    EXPECT_TRUE(boxes.shown()[0].prompt.contains(QStringLiteral("  No. ")));
    EXPECT_EQ(list.count(), 0);  // Ignore went on to the clearing step

    boxes.clear();
    boxes.answer(Abort);
    list.addItem(QStringLiteral("kept"));
    EXPECT_FALSE(MListsGeneral::FillListFromTable(&list, QStringLiteral("List_2")));
    // Abort returns before the control is cleared, so the item added just before stays.
    EXPECT_EQ(list.count(), 1);  // Abort leaves before the clearing step
}

TEST_F(ListsTest, EntryDataTextRoundTrip) {
    MListsGeneral::CreateListTable(QStringLiteral("GroupTemplate"));
    const qint32 n = MListsGeneral::AddListEntry(QStringLiteral("Hello"), QStringLiteral("GroupTemplate"), QString());
    // Apostrophe, double quotes, CR LF and a tab must survive both the write and the read back
    // unchanged.
    const QString text = QStringLiteral("Dear <<Firstname>>,\r\nit's \"today\"\t!");
    EXPECT_TRUE(MListsGeneral::SetEntryStrData(n, QStringLiteral("GroupTemplate"), text));
    EXPECT_EQ(MListsGeneral::GetEntryStrData(n, QStringLiteral("GroupTemplate")), text);
    // Entry 99 does not exist: setting and saving give false and reading gives an empty text, all
    // without a box.
    EXPECT_FALSE(MListsGeneral::SetEntryStrData(99, QStringLiteral("GroupTemplate"), text));
    EXPECT_FALSE(MListsGeneral::SaveListEntry(99, 1, QStringLiteral("x"), QStringLiteral("GroupTemplate")));
    EXPECT_EQ(MListsGeneral::GetEntryStrData(99, QStringLiteral("GroupTemplate")), QString());
    EXPECT_TRUE(boxes.shown().empty());

    // A null data text cannot become a text: the list error box says so.
    groups()->execute(QStringLiteral("UPDATE GroupTemplate SET StrData = NULL"));
    boxes.answer(Ignore);
    EXPECT_EQ(MListsGeneral::GetEntryStrData(n, QStringLiteral("GroupTemplate")), QString());
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The error number is at the very end of the prompt.
    EXPECT_TRUE(boxes.shown()[0].prompt.endsWith(QStringLiteral("  No. 94")));
}

TEST_F(ListsTest, NewEntryGetsItsOwnNumberWhileAnotherWriterInserts) {
    MListsGeneral::CreateListTable(QStringLiteral("GroupTitles"));
    // The trigger adds an 'other' row after each insert, so the table's newest number is never the
    // entry just added.
    groups()->execute(QStringLiteral("CREATE TRIGGER other_writer AFTER INSERT ON GroupTitles "
                                     "WHEN NEW.Description IS NOT 'other' BEGIN "
                                     "INSERT INTO GroupTitles (Description, SeqNo) VALUES ('other', 0); END"));
    EXPECT_EQ(MListsGeneral::AddListEntry(QStringLiteral("Mine"), QStringLiteral("GroupTitles"), QString()), 1);
    // Expected 1 and 3, not 2 and 4: AddListEntry returns the number of its own row even when the
    // trigger's row (2, then 4) comes after it.
    EXPECT_EQ(MListsGeneral::AddListEntry(QStringLiteral("Mine too"), QStringLiteral("GroupTitles"), QString()), 3);
}

// An older table layout with Location and Dept columns: a new entry gets 0 in both, not null.
TEST_F(ListsTest, OldListsWithLocationAndDeptGetZeros) {
    groups()->execute(QStringLiteral("CREATE TABLE Front_Desk (Description TEXT, SeqNo INTEGER, WasDeleted INTEGER, "
                                     "StrData TEXT, Location INTEGER, Dept INTEGER, "
                                     "EntryNo INTEGER PRIMARY KEY AUTOINCREMENT)"));
    const qint32 n = MListsGeneral::AddListEntry(QStringLiteral("Reminder"), QStringLiteral("Front_Desk"), QStringLiteral("t"));
    auto cn = groups();
    auto rs = cn->query(QStringLiteral("SELECT * FROM Front_Desk WHERE EntryNo = ?"), {n});
    ASSERT_FALSE(rs.eof());
    EXPECT_FALSE(rs.isNull(QStringLiteral("Location")));
    EXPECT_EQ(rs.number(QStringLiteral("Location")), 0);
    EXPECT_EQ(rs.number(QStringLiteral("Dept")), 0);
    EXPECT_EQ(rs.number(QStringLiteral("SeqNo")), 1);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ListsTest, CreatingAnExistingTable) {
    ASSERT_TRUE(MListsGeneral::CreateListTable(QStringLiteral("List_2")));
    boxes.answer(Ignore);
    // Ensuring a table that already exists asks with an Abort/Retry/Ignore box, and Ignore counts
    // as success.
    EXPECT_TRUE(MListsGeneral::EnsureListTable(QStringLiteral("List_2")));
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The low three bits of the flags hold the button set.
    EXPECT_EQ(boxes.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
    boxes.clear();
    boxes.answer(Abort);
    // With Abort, creating an existing table reports failure.
    EXPECT_FALSE(MListsGeneral::CreateListTable(QStringLiteral("List_2")));

    // A member table created twice is silent, and ready for members.
    boxes.clear();
    MListsGeneral::CreateGroupTable(5);
    // The member table is G5; creating it a second time shows no box and leaves it with all the
    // member columns.
    MListsGeneral::CreateGroupTable(5);
    EXPECT_TRUE(boxes.shown().empty());
    auto cn = groups();
    for (const char* column : {"ExternalID", "Title", "Firstname", "Surname", "MobilePhone", "Notes",
                               "Salutation", "SeqNo", "ClientID"})
        EXPECT_TRUE(cn->columnExists(QStringLiteral("G5"), QString::fromLatin1(column))) << column;
}

TEST_F(ListsTest, NamesThatCannotBeTablesAreRefused) {
    // A space, SQL text, an empty name and non-ASCII letters are each refused before any database
    // work.
    for (const QString& bad : {QStringLiteral("Group Titles"), QStringLiteral("x]; DROP TABLE y; --"),
                               QStringLiteral(""), QStringLiteral("Ünï")}) {
        boxes.clear();
        QListWidget list;
        EXPECT_FALSE(MListsGeneral::FillListFromTable(&list, bad));
        EXPECT_FALSE(MListsGeneral::CreateListTable(bad));
        EXPECT_EQ(MListsGeneral::AddListEntry(QStringLiteral("t"), bad, QString()), 0);
        EXPECT_EQ(MListsGeneral::GetEntryStrData(1, bad), QString());
        // Four calls, four boxes: each helper shows BadNameMessage once and fails in its own way
        // (false, 0, empty text).
        ASSERT_EQ(boxes.shown().size(), 4u);
        for (const auto& b : boxes.shown()) EXPECT_EQ(b.prompt, MListsGeneral::BadNameMessage);
    }
    EXPECT_TRUE(MListsGeneral::IsValidListName(QStringLiteral("Template_Send_List")));
    boxes.clear();
    // A negative group number is refused with one box.
    MListsGeneral::CreateGroupTable(-4);
    ASSERT_EQ(boxes.shown().size(), 1u);
}

TEST_F(ListsTest, CatalogThatCannotOpen) {
    // A folder named Groups.MDB cannot be opened as a database, so every step that opens it shows
    // a box.
    QDir().mkdir(folder.file(QStringLiteral("Groups.MDB")));
    boxes.answer(Ignore).answer(Ignore);
    // Ignoring both failed steps makes CreateListTable return true even though no table was made.
    EXPECT_TRUE(MListsGeneral::CreateListTable(QStringLiteral("Templates")));  // steps ignored
    ASSERT_EQ(boxes.shown().size(), 2u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral("Error \r\n")));
    EXPECT_TRUE(endCodes.empty());

    boxes.clear();
    // Retry brings the catalog box back, and Abort there ends the program through the handler and
    // marks it as ending.
    boxes.answer(Retry).answer(Abort);
    EXPECT_FALSE(MListsGeneral::CreateListTable(QStringLiteral("Templates")));
    EXPECT_EQ(boxes.shown().size(), 2u);  // Abort in the catalog box ends the program at once
    EXPECT_EQ(endCodes.size(), 1u);
    EXPECT_TRUE(records::ProgramEnding());
}

TEST_F(ListsTest, MovingItems) {
    QListWidget list;
    for (int i = 0; i < 3; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("i%1").arg(i));
        item->setData(Qt::UserRole, 10 + i);
        list.addItem(item);
    }
    list.setCurrentRow(-1);
    // Direction 0 moves up and 1 moves down; with nothing selected, up on the first or down on the
    // last, the list stays as it is.
    MListsGeneral::MoveListItem(&list, 0);  // nothing selected
    EXPECT_EQ(texts(list), QStringList({"i0", "i1", "i2"}));
    list.setCurrentRow(0);
    MListsGeneral::MoveListItem(&list, 0);  // up on the first
    list.setCurrentRow(2);
    MListsGeneral::MoveListItem(&list, 1);  // down on the last
    EXPECT_EQ(texts(list), QStringList({"i0", "i1", "i2"}));
    EXPECT_TRUE(boxes.shown().empty());

    QSignalSpy changed(&list, &QListWidget::currentRowChanged);
    list.setCurrentRow(0);
    // A move swaps the item with its neighbour, carrying its item data along, and the selection
    // follows the moved item.
    MListsGeneral::MoveListItem(&list, 1);
    EXPECT_EQ(texts(list), QStringList({"i1", "i0", "i2"}));
    EXPECT_EQ(data(list), QList<int>({11, 10, 12}));
    EXPECT_EQ(list.currentRow(), 1);
    EXPECT_GE(changed.count(), 1);
    MListsGeneral::MoveListItem(&list, 0);
    EXPECT_EQ(data(list), QList<int>({10, 11, 12}));
    EXPECT_EQ(list.currentRow(), 0);

    // A direction other than 0 or 1 shows "Invalid value" and moves nothing.
    MListsGeneral::MoveListItem(&list, 2);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt, QStringLiteral("Invalid value"));

    QComboBox combo;
    combo.addItem(QStringLiteral("a"), 1);
    combo.addItem(QStringLiteral("b"), 2);
    combo.setCurrentIndex(1);
    // Combo boxes move the same way, text and data together, and the current index follows.
    MListsGeneral::MoveListItem(&combo, 0);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("b"));
    EXPECT_EQ(combo.itemData(0).toInt(), 2);
    EXPECT_EQ(combo.currentIndex(), 0);
}

TEST_F(ListsTest, FindingItemsByEntryNumber) {
    QListWidget list;
    // An empty control gives -1.
    EXPECT_EQ(MListsGeneral::FindItemDataIndex(&list, 1), -1);
    for (int d : {4, 7, 7}) {
        auto* item = new QListWidgetItem(QStringLiteral("x"));
        item->setData(Qt::UserRole, d);
        list.addItem(item);
    }
    // With the entry number 7 stored twice, the first matching row (1) is returned; a number not
    // present gives -1.
    EXPECT_EQ(MListsGeneral::FindItemDataIndex(&list, 7), 1);
    EXPECT_EQ(MListsGeneral::FindItemDataIndex(&list, 5), -1);
    QComboBox combo;
    combo.addItem(QStringLiteral("a"), 3);
    EXPECT_EQ(MListsGeneral::FindItemDataIndex(&combo, 3), 0);
}

}  // namespace
