/*
 * Tests the contact-list and sent-items helpers against a log database that each test opens in its
 * own temporary current folder. The Lists fixture makes sub-account 1 current, opens SMSLog.MDB
 * and restores the saved account afterwards. Its helpers insert contacts and sent messages and
 * read grid rows back as text. LongContactList builds a thousand-contact sub-account to check
 * paged reading, heading sort order, typed search, reload with kept selection, and that every page
 * statement is planned as an index search. Standalone tests cover clearing a grid selection, the
 * on-top window flag and a log file that cannot be opened.
 */
#include "client/messaging/contactlists.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QSet>
#include <QTest>
#include <QTableWidget>

#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/historyrows.h"
#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/namesearch.h"
#include "platform/ui/pagedtable.h"

using namespace MSMS;
namespace db = platform::db;

namespace {

// The members are destroyed in reverse order of declaration, so cn closes before dir removes the
// temporary folder that holds the log file.
class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        // The whole current account is saved so TearDown can restore it. With SubAcNo set to 1,
        // contacts added for sub-account 2 must never appear in what the loaders return.
        saved_ = CurrentAccount();
        CurrentAccount().SubAcNo = 1;
        cn.open(MPracticeOrlimar::JetConnectionText("SMSLog.MDB"));
    }
    void TearDown() override {
        cn.close();
        CurrentAccount() = saved_;
    }
    // Values are bound in the statement's column order, so end comes before start, matching MsgEnd
    // and MsgStart. EMail is always NULL. The returned id is what the grids show in column 3.
    qint64 addContact(const QVariant& name, const QVariant& phone, int autoSign, int subAc = 1,
                      const QString& start = {}, const QString& end = {}) {
        cn.execute(
            "INSERT INTO Contact (Name, EMail, PhoneNo, UseAutoSign, MsgEnd, MsgStart, "
            "SubAccountNo)"
            " VALUES (?,?,?,?,?,?,?)",
            {name, QVariant(), phone, autoSign, end, start, subAc});
        return cn.lastInsertId();
    }
    // An invalid deliver time is stored as NULL, which is one of the two cases the grid shows as
    // "Immediate". Sender sub-account, name, text and status are the same for every row.
    void addSent(const QDateTime& sent, const QDateTime& deliver, int acNo, int msgId,
                 const QString& phone) {
        cn.execute(
            "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, SenderAcNo, "
            "SenderSubAcNo,"
            " MessageSent, WhenToDeliver, MessageStatus) VALUES (?,?,?,?,?,?,?,?,?)",
            {msgId, db::toStoredDate(sent), phone, "Ann", acNo, 1, "Hi",
             deliver.isValid() ? QVariant(db::toStoredDate(deliver)) : QVariant(), "Not checked"});
    }
    // Each cell without an item reads as an empty string, so expected rows can list "" for blank
    // cells.
    static QStringList row(const QTableWidget& g, int r) {
        QStringList cells;
        for (int c = 0; c < g.columnCount(); ++c)
            cells << (g.item(r, c) ? g.item(r, c)->text() : QString());
        return cells;
    }
    testsupport::TempCurrentFolder dir;
    db::Connection cn;
    CurrentAccountValues saved_;
};

}  // namespace

// The vector is pre-sized to 3 yet comes back empty, so the loader replaces its contents rather
// than appending to them. The only contact belongs to sub-account 2 and is not counted.
TEST_F(Lists, SubAccountWithoutContactsGivesNone) {
    addContact("Other", "0400", 0, 2);
    std::vector<ContactRow> rows(3);
    EXPECT_EQ(LoadSubAccountContacts(rows), 0);
    EXPECT_TRUE(rows.empty());
    QTableWidget grid(5, 4);
    FillContactList(&grid);
    EXPECT_EQ(grid.rowCount(), 0);
}

TEST_F(Lists, ContactsComeInNameOrderWithEmptyColumnsReadAsBlank) {
    // Zed belongs to sub-account 2, so three rows come back. The NULL name sorts first and reads
    // as "". UseAutoSign -1 reads as true.
    addContact("bob", "0411", -1, 1, "Hi", "Bye");
    addContact("Adam", QVariant(), 0);
    addContact(QVariant(), "0499", 0);
    addContact("Zed", "0400", 0, 2);
    std::vector<ContactRow> rows;
    ASSERT_EQ(LoadSubAccountContacts(rows), 3);
    EXPECT_EQ(rows[0].Name, "");
    EXPECT_EQ(rows[1].Name, "Adam");
    EXPECT_EQ(rows[1].PhoneNo, "");
    EXPECT_EQ(rows[2].Name, "bob");
    EXPECT_TRUE(rows[2].UseAutoSign);
    EXPECT_EQ(rows[2].MsgStart, "Hi");
    EXPECT_EQ(rows[2].MsgEnd, "Bye");

    // The grid starts with 7 rows and ends with 3. Its columns are name, phone, auto-sign shown as
    // "Yes" or a single space, and the contact id.
    QTableWidget grid(7, 4);  // rows from an earlier fill go
    FillContactList(&grid);
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(row(grid, 1), (QStringList{"Adam", "", " ", QString::number(rows[1].ContactID)}));
    EXPECT_EQ(row(grid, 2),
              (QStringList{"bob", "0411", "Yes", QString::number(rows[2].ContactID)}));
}

// Names are zero-padded (C000 to C101), so name order matches insertion order and the last row
// must be C101. The transaction only batches the inserts.
TEST_F(Lists, ManyContactsAreAllLoaded) {
    cn.beginTransaction();
    for (int i = 0; i < 102; ++i) addContact(QString("C%1").arg(i, 3, 10, QChar('0')), "0400", 0);
    cn.commit();
    std::vector<ContactRow> rows;
    EXPECT_EQ(LoadSubAccountContacts(rows), 102);
    EXPECT_EQ(rows.back().Name, "C101");
}

// Replacing Contact with a table that lacks the expected columns makes the query fail. The
// expected result is one OK-only box, with the grid's two rows and their items left untouched.
TEST_F(Lists, ContactListErrorIsShownAndTheGridKeepsItsRows) {
    QTableWidget grid(2, 4);
    grid.setItem(0, 0, new QTableWidgetItem("kept"));
    // A table of another shape: one that is missing is made again when the log is opened.
    cn.execute("DROP TABLE Contact");
    cn.execute("CREATE TABLE Contact (Unrelated)");
    platform::ui::MsgBoxScript boxes;
    FillContactList(&grid);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith("Error loading contacts \r\nNo. "));
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::OKOnly);
    EXPECT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.item(0, 0)->text(), "kept");
}

// The senders are accounts 1, 2 and 3, and all three appear. Rows go newest DateSent first: 4
// March (msg 12), 2 March (msg 13), 1 March (msg 11). Column 7 is hidden and holds MsgID.
TEST_F(Lists, SentItemsGridListsEveryAccountNewestFirst) {
    addSent(QDateTime(QDate(2024, 3, 1), QTime(9, 0)), QDateTime(), 1, 11, "0401");
    addSent(QDateTime(QDate(2024, 3, 4), QTime(16, 30)), QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
            2, 12, "0402");
    // A stored zero date and a NULL delivery time both show as "Immediate".
    addSent(QDateTime(QDate(2024, 3, 2), QTime(8, 5)), db::dateZero(), 3, 13, "0403");
    QTableWidget grid;
    FillSentItemsGrid(&grid);
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.columnCount(), 8);
    EXPECT_TRUE(grid.isColumnHidden(7));
    QStringList titles;
    for (int c = 1; c <= 6; ++c) titles << grid.horizontalHeaderItem(c)->text();
    EXPECT_EQ(titles, (QStringList{"When Sent", "To Phone", "To Name", "Status",
                                   "Scheduled Delivery", "Message"}));
    // The sent time is shown in 24-hour form and the scheduled delivery in 12-hour form with AM or
    // PM. The text columns carry a trailing space and column 0 is blank.
    EXPECT_EQ(row(grid, 0), (QStringList{"", "04/03/2024 16:30", "0402 ", "Ann ", "Not checked ",
                                         "05/03/2024 02:07 PM", "Hi ", "12"}));
    EXPECT_EQ(row(grid, 1)[5], "Immediate");  // date 0
    EXPECT_EQ(row(grid, 2)[5], "Immediate");  // empty
    EXPECT_EQ(row(grid, 2)[7], "11");
}

TEST_F(Lists, SentItemsGridGrowsPastItsStepAndIsCutToSize) {
    cn.beginTransaction();
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    // Sends are one minute apart, so i = 3000 is newest and lands in row 0, while i = 0 lands in
    // row 3000. The row count must be exactly 3001, neither short nor padded.
    for (int i = 0; i < 3001; ++i) addSent(base.addSecs(60LL * i), QDateTime(), 1, i, "0400");
    cn.commit();
    QTableWidget grid;
    FillSentItemsGrid(&grid);
    EXPECT_EQ(grid.rowCount(), 3001);
    EXPECT_EQ(grid.item(0, 7)->text(), "3000");
    EXPECT_EQ(grid.item(3000, 7)->text(), "0");
}

TEST_F(Lists, StripAutoSignTakesOffExactSignatures) {
    // UseAutoSign of -1 and 1 both count as on; 0 is off.
    const qint32 both = static_cast<qint32>(addContact("A", "1", -1, 1, "Dr Lee", "Call 555"));
    const qint32 startOnly = static_cast<qint32>(addContact("B", "1", 1, 1, "Hello", ""));
    const qint32 off = static_cast<qint32>(addContact("C", "1", 0, 1, "Dr Lee", "Call 555"));
    struct Case {
        QString text;
        qint32 contact;
        bool result;
        QString after;
    };
    // A start or end is removed only on an exact, case-sensitive match together with its "||"
    // separator, so "dr lee" keeps its start while the end is removed. Text with no signature
    // still returns true. Auto-sign off, contact 0 and the missing contact 9999 return false and
    // leave the text unchanged.
    const std::vector<Case> cases = {
        {"Dr Lee||Body||Call 555", both, true, "Body"},
        {"dr lee||Body||Call 555", both, true, "dr lee||Body"},
        {"Body only", both, true, "Body only"},
        {"Hello||Body||", startOnly, true, "Body||"},
        {"Dr Lee||Body||Call 555", off, false, "Dr Lee||Body||Call 555"},
        {"Dr Lee||Body||Call 555", 0, false, "Dr Lee||Body||Call 555"},
        {"Dr Lee||Body||Call 555", 9999, false, "Dr Lee||Body||Call 555"},
    };
    for (const auto& c : cases) {
        QString text = c.text;
        EXPECT_EQ(StripAutoSign(text, c.contact), c.result) << c.text.toStdString();
        EXPECT_EQ(text, c.after) << c.text.toStdString();
    }
}

// Four scattered rows are selected so the test shows every selected row is cleared. The final
// nullptr call is expected to return with no effect.
TEST(GridSelection, EverySelectedRowIsUnselected) {
    QTableWidget grid(6, 2);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::MultiSelection);
    for (int r : {0, 2, 3, 5}) grid.selectRow(r);
    ASSERT_EQ(grid.selectionModel()->selectedRows().size(), 4);
    MGlobal::ClearGridSelection(&grid);
    EXPECT_TRUE(grid.selectionModel()->selectedRows().isEmpty());
    MGlobal::ClearGridSelection(nullptr);
}

// Changing a Qt widget's window flags hides it. The test checks that the form is visible again and
// kept its size and position after each toggle.
TEST(FormTopmost, StaysInPlaceAndTogglesTheOnTopFlag) {
    QWidget w;
    w.setGeometry(100, 120, 300, 200);
    w.show();
    SetFormTopmost(&w, true);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.geometry().size(), QSize(300, 200));
    EXPECT_EQ(w.geometry().topLeft(), QPoint(100, 120));
    SetFormTopmost(&w, false);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.isVisible());
}

// The file written under the log's name is not a database, so opening it fails. Exactly one box
// appears, answered with Ignore, and the grid is emptied but still given its 8 columns.
TEST(SentItemsGrid, StaysEmptyWhenTheLogDoesNotOpen) {
    testsupport::TempCurrentFolder dir;
    {
        QFile notSqlite(dir.file("SMSLog.MDB"));
        ASSERT_TRUE(notSqlite.open(QIODevice::WriteOnly));
        notSqlite.write(QByteArray("\x00\x01\x00\x00Standard Jet DB", 19) + QByteArray(2000, '\0'));
    }
    platform::ui::MsgBoxScript boxes;
    boxes.answer(platform::ui::Ignore);
    QTableWidget grid(4, 3);
    FillSentItemsGrid(&grid);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.columnCount(), 8);
}

namespace {

// A sub-account of 1,000 contacts with names of every shape the order must place: ties, NULL,
// empty, letter case, and other sub-accounts' contacts in between.
class LongContactList : public Lists {
protected:
    // Each pass adds one sub-account 1 contact and one sub-account 2 contact, so their ContactIDs
    // interleave. "smith" and "Smith" alternate and i % 37 repeats names, giving ties. Every 97th
    // name is NULL and every 89th is empty; at i = 0 the empty assignment runs last and wins.
    // Phones are "04" plus (i * 7919) % 100000 padded to 8 digits, and every third contact has
    // auto-sign -1.
    void SetUp() override {
        Lists::SetUp();
        cn.beginTransaction();
        for (int i = 0; i < 1000; ++i) {
            QVariant name = QString("%1 Patient %2").arg(i % 2 ? "smith" : "Smith").arg(i % 37);
            if (i % 97 == 0) name = QVariant();
            if (i % 89 == 0) name = QString();
            ids.push_back(addContact(name, QString("04%1").arg((i * 7919) % 100000, 8, 10, QChar('0')),
                                     i % 3 == 0 ? -1 : 0));
            addContact("Elsewhere", "0400", 0, 2);
        }
        cn.commit();
    }
    // Every key the grid shows, reading on until the source has no more.
    static QStringList everyKey(QTableWidget& grid, platform::ui::PagedTable& pager) {
        // fetchMore is called until it reports nothing more, so the keys cover every row the
        // source has.
        while (pager.fetchMore()) {
        }
        QStringList keys;
        for (int r = 0; r < grid.rowCount(); ++r) keys << grid.item(r, 3)->text();
        return keys;
    }
    QStringList keysInOrder(const QString& order) {
        // The expected order comes straight from the database using the same ORDER BY text, and
        // the grid must match it row for row.
        QStringList keys;
        for (auto rs = cn.query("SELECT ContactID FROM Contact WHERE SubAccountNo = 1 ORDER BY " +
                                order);
             !rs.eof(); rs.moveNext())
            keys << rs.text("ContactID");
        return keys;
    }
    static platform::ui::PagedTable& pagerOf(QTableWidget& grid) {
        auto* pager = grid.findChild<platform::ui::PagedTable*>();
        EXPECT_NE(pager, nullptr);
        return *pager;
    }
    std::vector<qint64> ids;
};

}  // namespace

// The list is read a page at a time: a load holds one page, and reading on shows every contact
// once in the order of the heading clicked, as the log orders it, for every heading both ways.
TEST_F(LongContactList, APageIsHeldAndReadingOnShowsEveryContactOnceInEachOrder) {
    // A fill holds exactly one page of rows, not the whole sub-account.
    platform::ui::NameSearchTable grid(0, 4);
    FillContactList(&grid);
    EXPECT_EQ(grid.rowCount(), platform::ui::PagedTable::PageRows);
    const struct {
        int column;
        Qt::SortOrder order;
        const char* sql;
    } orders[] = {
        {0, Qt::AscendingOrder, "Name ASC, ContactID ASC"},
        {0, Qt::DescendingOrder, "Name DESC, ContactID DESC"},
        {1, Qt::AscendingOrder, "PhoneNo ASC, ContactID ASC"},
        {1, Qt::DescendingOrder, "PhoneNo DESC, ContactID DESC"},
        {2, Qt::AscendingOrder, "UseAutoSign ASC, ContactID ASC"},
        {2, Qt::DescendingOrder, "UseAutoSign DESC, ContactID DESC"},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.sql);
        // Setting the sort indicator reloads the grid to a single page in the new order. ContactID
        // breaks ties in the same direction as the column.
        grid.horizontalHeader()->setSortIndicator(o.column, o.order);
        EXPECT_EQ(grid.rowCount(), platform::ui::PagedTable::PageRows);
        EXPECT_EQ(everyKey(grid, pagerOf(grid)), keysInOrder(o.sql));
    }
    // Loaded again (the sub-account's list changed) it keeps the order last clicked.
    FillContactList(&grid);
    EXPECT_EQ(everyKey(grid, pagerOf(grid)), keysInOrder("UseAutoSign DESC, ContactID DESC"));
}

// Scrolling the view to its end reads the next page, from the last row held.
TEST_F(LongContactList, ScrollingToTheEndReadsTheNextPage) {
    platform::ui::NameSearchTable grid(0, 4);
    grid.resize(300, 200);
    grid.show();
    FillContactList(&grid);
    ASSERT_EQ(grid.rowCount(), platform::ui::PagedTable::PageRows);
    QStringList seen;
    // Each round lets the pager react to the scroll before scrolling again. The loop stops after
    // 10 rounds or once all 1000 contacts are held.
    for (int turn = 0; turn < 10 && grid.rowCount() < 1000; ++turn) {
        QCoreApplication::processEvents();
        grid.scrollToBottom();
        QCoreApplication::processEvents();
    }
    for (int r = 0; r < grid.rowCount(); ++r) seen << grid.item(r, 3)->text();
    EXPECT_EQ(seen, keysInOrder("Name, ContactID"));
    // A heading clicked down there shows the top of the new order, not the rows as far down.
    grid.horizontalHeader()->setSortIndicator(1, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    EXPECT_EQ(grid.rowAt(0), 0);
    EXPECT_EQ(grid.item(0, 3)->text(), keysInOrder("PhoneNo DESC, ContactID DESC").front());
}

// A name typed that the held rows do not have is looked up in the log: the list opens at the
// first contact beginning so, and the rows above it come as the view goes up, each once.
TEST_F(LongContactList, ATypedNameFarDownOpensTheListThereAndTheRowsAboveComeOnce) {
    // Only "Zora Quill" begins with "zor". A row count below 1002 shows the search opened the list
    // there instead of loading every contact.
    const qint64 far = addContact("Zora Quill", "0499999999", 0);
    addContact("zoe North", "0499999998", 0);
    platform::ui::NameSearchTable grid(0, 4);
    FillContactList(&grid);
    grid.setCurrentCell(0, 0);
    grid.keyboardSearch("zor");
    ASSERT_TRUE(grid.currentIndex().isValid());
    EXPECT_EQ(grid.item(grid.currentRow(), 3)->text(), QString::number(far));
    EXPECT_LT(grid.rowCount(), 1002);
    platform::ui::PagedTable& pager = pagerOf(grid);
    // fetchBefore is called until it returns 0. The current row must stay on Zora, and the full
    // key list must show each contact exactly once.
    while (pager.fetchBefore() > 0) {
    }
    EXPECT_EQ(grid.item(grid.currentRow(), 3)->text(), QString::number(far));
    EXPECT_EQ(everyKey(grid, pager), keysInOrder("Name, ContactID"));
    // A phone number is found in the phone column once the list is ordered by it; a text no
    // contact begins with moves nothing.
    grid.horizontalHeader()->setSortIndicator(1, Qt::AscendingOrder);
    grid.setCurrentCell(0, 1);
    QTest::qWait(QApplication::keyboardInputInterval() + 50);  // a new text, not more of "zor"
    // Every fixture phone is "04000" followed by five digits, so the only matches for "049999999"
    // are the two added numbers. In ascending phone order, zoe North's 0499999998 comes first. "x"
    // then matches nothing and leaves the current row where it is.
    grid.keyboardSearch("049999999");
    EXPECT_EQ(grid.item(grid.currentRow(), 0)->text(), "zoe North");
    QTest::qWait(QApplication::keyboardInputInterval() + 50);
    grid.keyboardSearch("x");
    EXPECT_EQ(grid.item(grid.currentRow(), 0)->text(), "zoe North");
}

// A reload after an edit shows the edit, drops a removed contact and takes a new one in its
// place, and the contacts chosen stay chosen, also where the list was opened further down.
TEST_F(LongContactList, AReloadShowsEditsAndKeepsTheChosenContacts) {
    platform::ui::NameSearchTable grid(0, 4);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setSelectionMode(QAbstractItemView::ExtendedSelection);
    FillContactList(&grid);
    // The search lands on the first "smith Patient 3". The next two rows in name order become the
    // removed and the chosen contacts, and the row count below 1000 shows the list opened partway
    // rather than fully loaded.
    grid.keyboardSearch("smith Patient 3");
    const int at = grid.currentRow();
    ASSERT_GE(at, 0);
    ASSERT_LT(grid.rowCount(), 1000);
    const QString edited = grid.item(at, 3)->text();
    const QString removed = grid.item(at + 1, 3)->text();
    const QString chosen = grid.item(at + 2, 3)->text();
    grid.selectionModel()->select(grid.model()->index(at + 2, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    cn.execute("UPDATE Contact SET PhoneNo = '0455555555' WHERE ContactID = ?", {edited});
    cn.execute("DELETE FROM Contact WHERE ContactID = ?", {removed});
    const qint64 added = addContact("smith Patient 3", "0466666666", 0);
    FillContactList(&grid);
    const auto rowOf = [&](const QString& key) {
        for (int r = 0; r < grid.rowCount(); ++r)
            if (grid.item(r, 3)->text() == key) return r;
        return -1;
    };
    ASSERT_GE(rowOf(edited), 0);
    EXPECT_EQ(grid.item(rowOf(edited), 1)->text(), "0455555555");
    EXPECT_EQ(rowOf(removed), -1);
    EXPECT_GE(rowOf(QString::number(added)), 0);
    // The row found by typing is chosen as it became current, and the one chosen after it.
    QSet<QString> selected;
    for (const QModelIndex& i : grid.selectionModel()->selectedRows())
        selected << grid.item(i.row(), 3)->text();
    EXPECT_EQ(selected, (QSet<QString>{edited, chosen}));
    EXPECT_EQ(grid.item(grid.currentRow(), 3)->text(), edited);
}

// Every statement the list is read with, in every order, next to a row either way, is a search
// of an index of the sub-account's contacts: never a pass over the table, never a sort.
TEST_F(LongContactList, EveryPageIsReadAlongAnIndex) {
    // The source is cast to HistoryRows so the test can reach orderBy, read and nearStatements.
    const std::unique_ptr<platform::ui::RowSource> source = SubAccountContactRows(1);
    auto* rows = dynamic_cast<records::HistoryRows*>(source.get());
    ASSERT_NE(rows, nullptr);
    for (int column : {0, 1, 2})
        for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            ASSERT_TRUE(rows->orderBy(column, order));
            // The middle row of the first three serves as the anchor for the statements that read
            // after, before and from a row.
            const std::vector<platform::ui::GridRow> page = rows->read(0, 3);
            ASSERT_EQ(page.size(), 3u);
            for (auto side : {platform::ui::RowSource::Side::After,
                              platform::ui::RowSource::Side::Before,
                              platform::ui::RowSource::Side::From})
                for (const QString& sql : rows->nearStatements(page[1], side)) {
                    SCOPED_TRACE(sql.toStdString());
                    QVariantList params;
                    // Each '?' is bound to 1 only so the statement can be planned. Its rows are
                    // never read.
                    for (qsizetype i = 0; i < sql.count(u'?'); ++i) params << 1;
                    QStringList plan;
                    for (auto rs = cn.query("EXPLAIN QUERY PLAN " + sql, params); !rs.eof();
                         rs.moveNext())
                        plan << rs.text("detail");
                    ASSERT_FALSE(plan.isEmpty());
                    // In SQLite's query plan, a single line starting "SEARCH" and naming an INDEX
                    // means an index lookup. A "SCAN" line, or an extra line for a temporary sort,
                    // fails one of the two checks.
                    EXPECT_TRUE(plan.front().startsWith("SEARCH") &&
                                plan.front().contains("INDEX"))
                        << plan.join(u'/').toStdString();
                    EXPECT_EQ(plan.size(), 1) << plan.join(u'/').toStdString();
                }
        }
}
