#include "client/messaging/contactlists.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTableWidget>

#include "client/messaging/servicesettings.h"
#include "client/records/MPracticeOrlimar.h"
#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace db = platform::db;

namespace {

class Lists : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = CurrentAccount();
        CurrentAccount().SubAcNo = 1;
        cn.open(MPracticeOrlimar::JetConnectionText("SMSLog.MDB"));
    }
    void TearDown() override {
        cn.close();
        CurrentAccount() = saved_;
    }
    qint64 addContact(const QVariant& name, const QVariant& phone, int autoSign, int subAc = 1,
                      const QString& start = {}, const QString& end = {}) {
        cn.execute(
            "INSERT INTO Contact (Name, EMail, PhoneNo, UseAutoSign, MsgEnd, MsgStart, "
            "SubAccountNo)"
            " VALUES (?,?,?,?,?,?,?)",
            {name, QVariant(), phone, autoSign, end, start, subAc});
        return cn.lastInsertId();
    }
    void addSent(const QDateTime& sent, const QDateTime& deliver, int acNo, int msgId,
                 const QString& phone) {
        cn.execute(
            "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, SenderAcNo, "
            "SenderSubAcNo,"
            " MessageSent, WhenToDeliver, MessageStatus) VALUES (?,?,?,?,?,?,?,?,?)",
            {msgId, db::toStoredDate(sent), phone, "Ann", acNo, 1, "Hi",
             deliver.isValid() ? QVariant(db::toStoredDate(deliver)) : QVariant(), "Not checked"});
    }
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

    QTableWidget grid(7, 4);  // rows from an earlier fill go
    FillContactList(&grid);
    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(row(grid, 1), (QStringList{"Adam", "", " ", QString::number(rows[1].ContactID)}));
    EXPECT_EQ(row(grid, 2),
              (QStringList{"bob", "0411", "Yes", QString::number(rows[2].ContactID)}));
}

TEST_F(Lists, ManyContactsAreAllLoaded) {
    cn.beginTransaction();
    for (int i = 0; i < 102; ++i) addContact(QString("C%1").arg(i, 3, 10, QChar('0')), "0400", 0);
    cn.commit();
    std::vector<ContactRow> rows;
    EXPECT_EQ(LoadSubAccountContacts(rows), 102);
    EXPECT_EQ(rows.back().Name, "C101");
}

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

TEST_F(Lists, SentItemsGridListsEveryAccountNewestFirst) {
    addSent(QDateTime(QDate(2024, 3, 1), QTime(9, 0)), QDateTime(), 1, 11, "0401");
    addSent(QDateTime(QDate(2024, 3, 4), QTime(16, 30)), QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
            2, 12, "0402");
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
    EXPECT_EQ(row(grid, 0), (QStringList{"", "04/03/2024 16:30", "0402 ", "Ann ", "Not checked ",
                                         "05/03/2024 02:07 PM", "Hi ", "12"}));
    EXPECT_EQ(row(grid, 1)[5], "Immediate");  // date 0
    EXPECT_EQ(row(grid, 2)[5], "Immediate");  // empty
    EXPECT_EQ(row(grid, 2)[7], "11");
}

TEST_F(Lists, SentItemsGridGrowsPastItsStepAndIsCutToSize) {
    cn.beginTransaction();
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < 3001; ++i) addSent(base.addSecs(60LL * i), QDateTime(), 1, i, "0400");
    cn.commit();
    QTableWidget grid;
    FillSentItemsGrid(&grid);
    EXPECT_EQ(grid.rowCount(), 3001);
    EXPECT_EQ(grid.item(0, 7)->text(), "3000");
    EXPECT_EQ(grid.item(3000, 7)->text(), "0");
}

TEST_F(Lists, StripAutoSignTakesOffExactSignatures) {
    const qint32 both = static_cast<qint32>(addContact("A", "1", -1, 1, "Dr Lee", "Call 555"));
    const qint32 startOnly = static_cast<qint32>(addContact("B", "1", 1, 1, "Hello", ""));
    const qint32 off = static_cast<qint32>(addContact("C", "1", 0, 1, "Dr Lee", "Call 555"));
    struct Case {
        QString text;
        qint32 contact;
        bool result;
        QString after;
    };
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
