// The import of version-1 data into SMSLog.MDB, from files the tests write.
#include "client/shell/FrmV1Import.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTimer>

#include "client/records/tests/recordsfixture.h"
#include "client/shell/v1gridfile.h"
#include "platform/testsupport/outsidefiles.h"
#include "platform/ui/forms.h"

namespace {

// Fixture that writes version-1 files into the test's folder, runs the import and reads tables
// back from SMSLog.MDB.
class V1Import : public recordstest::RecordsTest {
protected:
    // A failed ASSERT here ends only this helper, so the test goes on with the file unwritten.
    void write(const QString& name, const QByteArray& bytes) {
        QFile f(folder.file(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    bool exists(const QString& name) const { return QFile::exists(folder.file(name)); }
    // Rows of a table, each as its chosen columns joined by "|".
    QStringList rows(const QString& table, const QStringList& columns) {
        // With no database file there is nothing to open, so "no rows" and "never imported"
        // compare the same.
        if (!exists(QStringLiteral("SMSLog.MDB"))) return {};
        auto cn = open(QStringLiteral("SMSLog.MDB"));
        QStringList out;
        // There is no ORDER BY, so the expected lists rely on the order the table gives its rows
        // back.
        for (auto rs = cn->query(QStringLiteral("SELECT * FROM ") + table); !rs.eof();
             rs.moveNext()) {
            QStringList cells;
            for (const QString& c : columns) cells << rs.text(c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    void import() {
        FrmV1Import::AAADoImport();
        // Every import is also checked to leave no import window loaded.
        EXPECT_FALSE(platform::ui::Forms::isLoaded<FrmV1Import>());
    }
};

// Grid files saved by version 1 and then opened, converted or joined by other programs: every
// line end, coding and mark, TAB and comma forms.
TEST(V1GridText, ReadsEveryLineEndCodingAndJoinedFile) {
    // Each case runs once with TAB and once with comma as the separator.
    for (const QChar sep : {QChar(u'\t'), QChar(u',')}) {
        // Header, then a row whose quoted Note holds the separator, then a row whose quoted Note
        // runs over the third and fourth lines.
        const QStringList lines = {
            QStringList{"Name", "Mobile", "Note"}.join(sep),
            QStringList{"Zo\u00eb \u20ac", "0412000001", "\"a" + QString(sep) + " b\""}.join(sep),
            QStringList{"Bob", "0412000002", "\"two"}.join(sep),
            QStringLiteral("lines\""),
        };
        // Expected rows: quotes removed, the separator kept inside them, and the broken Note read
        // back with "\r\n" between its lines.
        const QList<QStringList> one = {
            {"Zo\u00eb \u20ac", "0412000001", "a" + QString(sep) + " b"},
            {"Bob", "0412000002", "two\r\nlines"},
        };
        // form.file builds the lines as one outside program would save them; the same rows must
        // come back from each form.
        for (const testsupport::OutsideForm& form : testsupport::AllOutsideForms()) {
            SCOPED_TRACE(form.name().toStdString() + (sep == u',' ? ", commas" : ", TABs"));
            v1import::GridText grid;
            // The same grid is read into three times, and each result equals only that file's
            // rows, so a read replaces what the grid held.
            ASSERT_TRUE(v1import::ReadV1GridText(form.file(lines), grid));
            EXPECT_EQ(grid.headers, (QStringList{"Name", "Mobile", "Note"}));
            EXPECT_EQ(grid.rows, one);
            ASSERT_TRUE(v1import::ReadV1GridText(form.file(lines, false), grid));
            EXPECT_EQ(grid.rows, one);
            // The second file repeats the data without its header line, so the joined read gives
            // the two rows twice.
            ASSERT_TRUE(v1import::ReadV1GridText(
                testsupport::Joined({form.file(lines), form.file(lines.mid(1))}), grid));
            EXPECT_EQ(grid.rows, one + one);
        }
    }
}

// With no version-1 files, no message box appears and no contact exists.
TEST_F(V1Import, NoFileDoesNothingThatCanBeSeen) {
    import();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(rows(QStringLiteral("Contact"), {QStringLiteral("Name")}), QStringList{});
}

TEST_F(V1Import, ContactsGiveOneRowPerRecordEvenAnEmptyOne) {
    // Blanks around each cell are cut (" Ann " becomes "Ann"), and a record of empty cells still
    // gives the row "||3".
    write(QStringLiteral("Contacts.DAT"),
          "Name\tPhone No\tNotes\r\n Ann \t 0411 222 333 \tx\r\n\t\t\r\nBob\t0412\t\r\n");
    // After the import neither Contacts.DAT nor the lower-case Contacts.old is left, and
    // Contacts.OLD holds the imported text, not this older copy.
    write(QStringLiteral("Contacts.old"), "an older copy");
    import();
    EXPECT_EQ(rows(QStringLiteral("Contact"), {QStringLiteral("Name"), QStringLiteral("PhoneNo"),
                                               QStringLiteral("SubAccountNo")}),
              (QStringList{QStringLiteral("Ann|0411 222 333|3"), QStringLiteral("||3"),
                           QStringLiteral("Bob|0412|3")}));
    EXPECT_FALSE(exists(QStringLiteral("Contacts.DAT")));
    EXPECT_FALSE(exists(QStringLiteral("Contacts.old")));
    QFile moved(folder.file(QStringLiteral("Contacts.OLD")));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(moved.readAll().startsWith("Name\tPhone No"));
    EXPECT_TRUE(boxes.shown().empty());

    // Imported once: the next load of the main window finds nothing to do.
    import();
    // The second import finds Contacts.DAT gone, so the count stays at 3.
    EXPECT_EQ(rows(QStringLiteral("Contact"), {QStringLiteral("Name")}).size(), 3);
}

TEST_F(V1Import, UnknownHeadersOrAHeaderAloneAreRenamedAndGiveNoRow) {
    // The lower-case contacts.dat is still picked up and renamed, but the headers Surname and
    // Mobile match nothing and give no contact.
    write(QStringLiteral("contacts.dat"), "Surname,Mobile\r\nAnn,0411\r\n");
    // SMSIN has only a Read column, and SMSOut below has a header and no data; each file is still
    // renamed.
    write(QStringLiteral("SMSIN"), "Read\r\n1\r\n0\r\n");
    write(QStringLiteral("SMSOut"), "When,Sent To,Message\r\n");
    import();
    EXPECT_TRUE(rows(QStringLiteral("Contact"), {QStringLiteral("Name")}).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("SMSReply"), {QStringLiteral("ReplyID")}).isEmpty());
    EXPECT_TRUE(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("ToPhone")}).isEmpty());
    // The new names differ in case: Contacts.OLD and SMSOut.OLD, but SMSIN.old.
    EXPECT_TRUE(exists(QStringLiteral("Contacts.OLD")));
    EXPECT_TRUE(exists(QStringLiteral("SMSIN.old")));
    EXPECT_TRUE(exists(QStringLiteral("SMSOut.OLD")));
}

// Every window unloaded while the import runs events between its files (the tray's Exit in
// that moment): the import window is not deleted under the import, which goes on to its end.
TEST_F(V1Import, UnloadingEveryWindowMidwayLeavesTheImportWhole) {
    write(QStringLiteral("Contacts.DAT"), "Name\tPhone No\tNotes\r\nAnn\t0411\tx\r\n");
    write(QStringLiteral("SMSIN"), "Read\tReply\r\n0\ta\r\n");
    write(QStringLiteral("SMSOut"), "When,Sent To,Message\r\n05/03/2024 09:30,0412,Hi\r\n");
    // Queued before the import starts, so it fires the first time the import runs events.
    QTimer::singleShot(0, [] { platform::ui::Forms::unloadAll(); });
    import();
    EXPECT_EQ(rows(QStringLiteral("Contact"), {QStringLiteral("Name")}),
              QStringList{QStringLiteral("Ann")});
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")}),
              QStringList{QStringLiteral("a")});
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MessageSent")}),
              QStringList{QStringLiteral("Hi")});
}

// cell goes into both the From column of SMSIN and the Sent To column of SMSOut; phone and name
// are the parts expected back.
struct SenderCase {
    const char* cell;
    const char* phone;
    const char* name;
};

class SenderSplit : public V1Import, public ::testing::WithParamInterface<SenderCase> {};

TEST_P(SenderSplit, RepliesAndSentItemsSplitPhoneAndName) {
    const SenderCase& c = GetParam();
    write(QStringLiteral("SMSIN"), QStringLiteral("Read\tDate\tFrom\tReply\r\n"
                                                  "0\t05/03/2024 14:07\t%1\tYes please\r\n")
                                       .arg(QString::fromUtf8(c.cell))
                                       .toUtf8());
    // SMSOut is comma-separated, and its quoted message holds a comma and a line break that must
    // survive.
    write(QStringLiteral("SMSOut"),
          QStringLiteral("When,Sent To,Message\r\n"
                         "05/03/2024 09:30,%1,\"Hi, see you\r\nsoon\"\r\n")
              .arg(QString::fromUtf8(c.cell))
              .toUtf8());
    import();
    const QString expected =
        QString::fromUtf8(c.phone) + QLatin1Char('|') + QString::fromUtf8(c.name);
    EXPECT_EQ(rows(QStringLiteral("SMSReply"),
                   {QStringLiteral("RepliedFromPhoneNo"), QStringLiteral("RepliedFromName")}),
              QStringList{expected});
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"),
                   {QStringLiteral("ToPhone"), QStringLiteral("ToName")}),
              QStringList{expected});
    // "05/03/2024 09:30" is stored as 2024-03-05, so the day comes first; the account numbers are
    // checked on every row.
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"),
                   {QStringLiteral("MessageSent"), QStringLiteral("SenderAcNo"),
                    QStringLiteral("SenderSubAcNo"), QStringLiteral("DateSent")}),
              QStringList{QStringLiteral("Hi, see you\r\nsoon|1234567|3|2024-03-05 09:30:00")});
    EXPECT_EQ(rows(QStringLiteral("SMSReply"),
                   {QStringLiteral("MessageReply"), QStringLiteral("SMSAcNo"),
                    QStringLiteral("SMSSubAcNo"), QStringLiteral("DateReceived")}),
              QStringList{QStringLiteral("Yes please|1234567|3|2024-03-05 14:07:00")});
}

// "0412 - Bob" splits at the dash with blanks cut; "-abc" and "0412" keep the whole cell as the
// phone with no name; " 0412-Ann - Lee " splits at the first dash only.
INSTANTIATE_TEST_SUITE_P(Table, SenderSplit,
                         ::testing::Values(SenderCase{"0412 - Bob", "0412", "Bob"},
                                           SenderCase{"-abc", "-abc", ""},
                                           SenderCase{"0412", "0412", ""},
                                           SenderCase{" 0412-Ann - Lee ", "0412", "Ann - Lee"}));

TEST_F(V1Import, TheReadColumnIsANumberAndAnUnreadableOneCountsAsRead) {
    // Traced: "0" gives 0, "1" and "x" give -1, and an empty cell gives 0.
    write(QStringLiteral("SMSIN"), "Read\tReply\r\n0\ta\r\n1\tb\r\nx\tc\r\n\td\r\n");
    import();
    EXPECT_EQ(rows(QStringLiteral("SMSReply"),
                   {QStringLiteral("MessageReply"), QStringLiteral("ReplyRead")}),
              (QStringList{QStringLiteral("a|0"), QStringLiteral("b|-1"), QStringLiteral("c|-1"),
                           QStringLiteral("d|0")}));
}

TEST_F(V1Import, AFileInTheBinaryFormIsLoggedAndLeftInPlace) {
    static const char raw[] = "\x03\x00\x00\x00\x02\x00Name\x00\x08Phone No\x00";
    // sizeof raw - 1 drops only the literal's closing null; the length form keeps the nulls inside
    // the bytes.
    const QByteArray binary(raw, sizeof raw - 1);
    write(QStringLiteral("Contacts.DAT"), binary);
    write(QStringLiteral("SMSOut"), "When,Sent To,Message\r\n05/03/2024 09:30,0412,Hi\r\n");
    import();
    // The binary file is neither imported nor renamed, and no box is shown; the reason goes only
    // to the error log.
    EXPECT_TRUE(exists(QStringLiteral("Contacts.DAT")));
    EXPECT_FALSE(exists(QStringLiteral("Contacts.OLD")));
    EXPECT_TRUE(rows(QStringLiteral("Contact"), {QStringLiteral("Name")}).isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
    QFile log(folder.file(QStringLiteral("SMSOrlimar_Err_Log.TXT")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Contacts.DAT is in the grid's binary form"));
    // The other files still come in.
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("ToPhone")}),
              QStringList{"0412"});
}

// Each rename fails because a folder already holds the new name.
TEST_F(V1Import, AFileThatCannotBeRenamedIsNeverImportedTwice) {
    // A folder in the way of each new name makes every rename fail, for any user.
    for (const char* inTheWay : {"Contacts.OLD", "SMSIN.old", "SMSOut.OLD"})
        ASSERT_TRUE(QDir(folder.path()).mkdir(QLatin1String(inTheWay)));
    write(QStringLiteral("Contacts.DAT"), "Name\tPhone No\r\nAnn\t0411\r\n");
    write(QStringLiteral("SMSIN"), "From\tReply\r\n0412\thi\r\n");
    write(QStringLiteral("SMSOut"), "Sent To\tMessage\r\n0412\thello\r\n");
    // Two runs show that a failed rename leaves no rows behind, so the next start does not import
    // the same records twice.
    for (int start = 0; start < 2; ++start) {
        // Cleared so each run must show exactly one box of its own.
        boxes.clear();
        import();
        // The contacts error stops the whole import: the SMS tables stay empty as well.
        ASSERT_EQ(boxes.shown().size(), 1u);
        EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(
            QStringLiteral("Error loading contacts \r\nNo. 70  ")))
            << boxes.shown()[0].prompt.toStdString();
        EXPECT_TRUE(rows(QStringLiteral("Contact"), {QStringLiteral("Name")}).isEmpty());
        EXPECT_TRUE(rows(QStringLiteral("SMSReply"), {QStringLiteral("ReplyID")}).isEmpty());
        EXPECT_TRUE(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("ToPhone")}).isEmpty());
    }
    EXPECT_TRUE(exists(QStringLiteral("Contacts.DAT")));
    EXPECT_TRUE(exists(QStringLiteral("SMSIN")));
    EXPECT_TRUE(exists(QStringLiteral("SMSOut")));
}

}  // namespace
