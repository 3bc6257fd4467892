/*
 * Tests ColumnTable, which takes one ordered list of column-to-member bindings and from it builds
 * the INSERT and UPDATE statements, their bound values, and the read of a row back into the
 * struct. Visit is the sample record; its table is a function-local static, built once on first
 * use. The fixture creates visits.db in a temporary current folder with a Visit table to match.
 * stored() reads a row back as text joined by '|'.
 */
#include "client/records/columntable.h"

#include <vector>

#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"

using namespace records::detail;

namespace {

struct Visit {
    qint32 id = 0;
    QString name;
    qint16 wait = 0;
    QDateTime when;
    bool seen = false;

    // The list's order sets the column order and each column's index for the filters below. The
    // AutoKey ID is left out of the INSERT and the SET, and serves only in the WHERE.
    static const ColumnTable<Visit>& Columns() {
        static const ColumnTable<Visit> table({
            Col("Name", &Visit::name),
            Col("Wait", &Visit::wait),
            Col("When", &Visit::when),
            Col("Seen", &Visit::seen),
            Col("ID", &Visit::id, ColumnRole::AutoKey),
        });
        return table;
    }
};

class ColumnTableTest : public ::testing::Test {
protected:
    ColumnTableTest() {
        cn.open(folder.file(QStringLiteral("visits.db")), true);
        // When is bracketed because WHEN is an SQL keyword.
        cn.execute(
            QStringLiteral("CREATE TABLE Visit (ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "Name TEXT, Wait INTEGER, [When] TEXT, Seen INTEGER)"));
    }
    QString stored(qint64 id) {
        auto rs = cn.query(
            QStringLiteral("SELECT Name, Wait, [When], Seen FROM Visit WHERE ID = ?"), {id});
        return QStringList{rs.text(QStringLiteral("Name")), rs.text(QStringLiteral("Wait")),
                           rs.text(QStringLiteral("When")), rs.text(QStringLiteral("Seen"))}
            .join(u'|');
    }

    testsupport::TempCurrentFolder folder;
    platform::db::Connection cn;
};

}  // namespace

TEST_F(ColumnTableTest, InsertUpdateAndReadComeFromOneList) {
    const ColumnTable<Visit>& t = Visit::Columns();
    EXPECT_EQ(t.insertSql(QStringLiteral("[Visit]")),
              QStringLiteral("INSERT INTO [Visit] ([Name],[Wait],[When],[Seen]) VALUES (?,?,?,?)"));
    EXPECT_EQ(t.updateSql(QStringLiteral("[Visit]")),
              QStringLiteral("UPDATE [Visit] SET [Name] = ?, [Wait] = ?, [When] = ?, [Seen] = ? "
                             "WHERE [ID] = ?"));

    // A text that reads as SQL is only a value.
    Visit v;
    // The quote, semicolon and comment marks arrive as a bound value, so the row stores this text
    // exactly.
    v.name = QStringLiteral("O'Neil'); DROP TABLE Visit; --");
    v.wait = 15;
    v.when = QDateTime(QDate(2031, 7, 4), QTime(10, 15, 42));
    v.seen = true;
    cn.execute(t.insertSql(QStringLiteral("[Visit]")), t.insertValues(v));
    const qint64 id = cn.lastInsertId();
    // The time is stored without its seconds (10:15:42 becomes 10:15:00), and true is stored as
    // -1.
    EXPECT_EQ(stored(id), v.name + QStringLiteral("|15|2031-07-04 10:15:00|-1"));

    Visit back;
    auto rs = cn.query(QStringLiteral("SELECT * FROM Visit WHERE ID = ?"), {id});
    t.read(rs, back);
    rs.close();
    EXPECT_EQ(back.id, id);
    EXPECT_EQ(back.name, v.name);
    EXPECT_EQ(back.wait, 15);
    EXPECT_EQ(back.when, QDateTime(QDate(2031, 7, 4), QTime(10, 15)));
    EXPECT_TRUE(back.seen);

    // Only the fields let through are updated; the key finds the row.
    back.name = QStringLiteral("Changed");
    back.wait = 30;
    // The filter is given each column's index in the list: 0 Name, 1 Wait, 2 When, 3 Seen. So only
    // Wait passes.
    const auto onlyWait = [](int i) { return i == 1; };
    EXPECT_EQ(t.updateSql(QStringLiteral("[Visit]"), onlyWait),
              QStringLiteral("UPDATE [Visit] SET [Wait] = ? WHERE [ID] = ?"));
    cn.execute(t.updateSql(QStringLiteral("[Visit]"), onlyWait), t.updateValues(back, onlyWait));
    // Name keeps its stored value because the filtered update did not send it.
    EXPECT_EQ(stored(id), v.name + QStringLiteral("|30|2031-07-04 10:15:00|-1"));
    cn.execute(t.updateSql(QStringLiteral("[Visit]")), t.updateValues(back));
    EXPECT_EQ(stored(id), QStringLiteral("Changed|30|2031-07-04 10:15:00|-1"));
}

// The callback is called once for each of the five columns. It gets the column's index and whether
// the read succeeded.
TEST_F(ColumnTableTest, AColumnThatCannotBeReadLeavesItsFieldAndIsTold) {
    struct Case {
        const char* name;
        QString insert;  // the row as stored
        qint16 wait;     // the field after the read, from 7
        std::vector<bool> told;
    };
    const std::vector<Case> cases{
        {"all read",
         QStringLiteral("INSERT INTO Visit (Name, Wait) VALUES ('a', 9)"),
         9,
         {true, true, true, true, true}},
        {"NULL keeps the field",
         QStringLiteral("INSERT INTO Visit (Name) VALUES ('b')"),
         7,
         {true, true, true, true, true}},
        {"beyond 16 bits",
         QStringLiteral("INSERT INTO Visit (Name, Wait) VALUES ('c', 70000)"),
         7,
         {true, false, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cn.execute(c.insert);
        auto rs = cn.query(QStringLiteral("SELECT * FROM Visit WHERE ID = ?"), {cn.lastInsertId()});
        Visit v;
        v.wait = 7;
        std::vector<bool> told;
        Visit::Columns().read(
            rs, v, [&](int, bool ok, const platform::RuntimeError&) { told.push_back(ok); });
        rs.close();
        EXPECT_EQ(v.wait, c.wait);
        EXPECT_EQ(told, c.told);
    }
}
