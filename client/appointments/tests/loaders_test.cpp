// Each source's loader on a fixture of its real table layout: SQLite files for the file-based
// sources, the SQLite ODBC driver through unixODBC for the SQL Server sources and HearAid's
// data source.
#include <functional>
#include <string>
#include <vector>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/clsOpenPracticeClient.h"
#include "client/appointments/loadercommon.h"
#include "client/appointments/tests/appointmentsfixture.h"
#include "client/records/basGeneral.h"

namespace {

using namespace MExternaPrgmLinks;
using apttest::rowsOf;

// The day every load below reads; fixtures also hold rows at its midnight, at 23:59 and on the
// next day, so each test shows where the day's edges fall.
const QDate Day(2024, 3, 5);

// Tests use the fixture(), set(), odbcText(), folder, boxes, prompts and odbc members inherited
// from apttest::SourcesTest.
class Loaders : public apttest::SourcesTest {};

TEST_F(Loaders, FrontDeskKeepsClientsWithAMobileOfTheDay) {
    // Expected outcome by client: Ann's blank preferred name gives way to her trimmed name; Di has
    // no AppDetail row, so her practitioner is empty; Fi's "+61 (0)412 345 602" becomes
    // 0412345602; client 5... Cy's nine digits stay as written. The 00:00 booking of the day and
    // the next day's midnight are not listed, while 23:59 is.
    const QString file = fixture(
        QStringLiteral("fd.db"),
        "CREATE TABLE Appoint (AppointmentID INTEGER, ClientID INTEGER, FirstAppointment DATETIME);"
        "CREATE TABLE Client (ClientID INTEGER, PreferredName TEXT, Name TEXT, Mobile TEXT, "
        "SMSReminder INTEGER);"
        "CREATE TABLE AppDetail (AppointmentID INTEGER, PractitionerID INTEGER);"
        "CREATE TABLE Practice (PracID INTEGER, Name TEXT);"
        "INSERT INTO Appoint VALUES (1, 1, '2024-03-05 00:00:00'), (2, 1, '2024-03-05 09:15:00'),"
        " (3, 2, '2024-03-05 10:00:00'), (4, 3, '2024-03-05 11:00:00'),"
        " (5, 4, '2024-03-05 12:00:00'), (6, 5, '2024-03-05 14:05:00'),"
        " (7, 6, '2024-03-05 23:59:00'), (8, 6, '2024-03-06 00:00:00');"
        "INSERT INTO Client VALUES (1, '  ', ' Ann Lee ', '0412 345 678', 0),"
        " (2, 'Bo', 'Robert', '+61412345678', -1), (3, 'Cy', NULL, '041234567', -1),"
        " (4, 'Di', 'Diana', '61412345678', NULL), (6, 'Ed', 'Edward', ' 0498765432 ', -1),"
        // A trunk 0 written after the country code, as people do.
        " (5, 'Fi', 'Fiona', '+61 (0)412 345 602', -1);"
        "INSERT INTO AppDetail VALUES (1, 7), (2, 7), (3, 7), (4, 7), (6, 7), (7, 8);"
        "INSERT INTO Practice VALUES (7, ' Dr Who '), (8, 'Dr No');");
    set("Fd", "Kiv", odbcText(file));

    // One table serves all three loads, so the test shows that each load replaces the rows and
    // that an empty day leaves them untouched.
    AptDayArray apts;
    // A number written with "+" is read as the other sources read it, not dropped; one too
    // short for the country stays as written, for the gate to name.
    EXPECT_EQ(LoadFrontDeskAppointments(Day, apts, false), 6);
    EXPECT_EQ(rowsOf(apts), (QStringList{QStringLiteral("9:15 AM|Ann Lee|Dr Who|0412345678|"),
                                         QStringLiteral("10:00 AM|Bo|Dr Who|0412345678|"),
                                         QStringLiteral("11:00 AM|Cy|Dr Who|041234567|"),
                                         QStringLiteral("12:00 PM|Di||0412345678|"),
                                         QStringLiteral("2:05 PM|Fi|Dr Who|0412345602|"),
                                         QStringLiteral("11:59 PM|Ed|Dr No|0498765432|")}));
    // Only ticked: a client whose tick is off goes, one without a tick stays.
    EXPECT_EQ(LoadFrontDeskAppointments(Day, apts, true), 5);
    EXPECT_EQ(rowsOf(apts), (QStringList{QStringLiteral("10:00 AM|Bo|Dr Who|0412345678|"),
                                         QStringLiteral("11:00 AM|Cy|Dr Who|041234567|"),
                                         QStringLiteral("12:00 PM|Di||0412345678|"),
                                         QStringLiteral("2:05 PM|Fi|Dr Who|0412345602|"),
                                         QStringLiteral("11:59 PM|Ed|Dr No|0498765432|")}));
    // A day without appointments leaves the table as it was.
    EXPECT_EQ(LoadFrontDeskAppointments(Day.addDays(5), apts, false), 0);
    // Still the five rows of the ticked-only load above.
    EXPECT_EQ(apts.rowCount(), 5);
    // Neither a login prompt nor a message box came up for any of the three loads.
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(Loaders, MonetReadsItsProcedureAndKeepsDigitsOfMobiles) {
    // Rows are dropped for a blank or NULL name, a NULL mobile and a landline ("(02) ..."); Gus is
    // on the next day. Names are not trimmed (" Al" stays), a NULL clinician reads as empty, and
    // rows keep the order the query returns them in.
    const QString file =
        fixture(QStringLiteral("monet.db"),
                "CREATE TABLE SMS_appointment (appointmentdate DATETIME, PatientName TEXT, "
                "MobileNumber TEXT, Appt_Time TEXT, Cliniciian TEXT);"
                "INSERT INTO SMS_appointment VALUES"
                " ('2024-03-05 00:00:00', ' Al', '+61 412 345 678', '09:15:00', 'Dr A'),"
                " ('2024-03-05 00:00:00', 'Bea', '0412 345 678', '14:00', NULL),"
                " ('2024-03-05 00:00:00', '   ', '0412345678', '10:00', 'Dr A'),"
                " ('2024-03-05 00:00:00', 'Cal', '(02) 9876 5432', '10:00', 'Dr A'),"
                " ('2024-03-05 00:00:00', 'Dee', NULL, '10:00', 'Dr A'),"
                " ('2024-03-05 00:00:00', NULL, '0412345678', '10:00', 'Dr A'),"
                " ('2024-03-05 00:00:00', 'Eve', '0412345678', '9:05', 'Dr E'),"
                " ('2024-03-05 00:00:00', 'Fay', '0412345678', 'later', 'Dr F'),"
                " ('2024-03-06 00:00:00', 'Gus', '0412345678', '9:00', 'Dr G'),"
                " ('2024-03-05 00:00:00', 'Hal', '+61 (0)412 345 602', '9:10', 'Dr H'),"
                // Two numbers stay as written, so the gate names them rather than the row
                // going without a word.
                " ('2024-03-05 00:00:00', 'Ida', '0412 000 004 / 02 9876 5432', '9:20', 'Dr I');");
    set("Mt", "Kiv", odbcText(file));
    // No SQL Server here: a table of the procedure's columns stands in for the procedure.
    SetMonetProcedure([](platform::db::Connection& conn, const QDate& day) {
        // The one parameter is the day, bound as a QDate; the loader gets back whatever conn.query
        // returns.
        return conn.query(QStringLiteral("SELECT * FROM SMS_appointment WHERE appointmentdate = ?"),
                          {day});
    });
    AptDayArray apts;
    // Six of the eleven rows: Al, Bea, Eve, Fay, Hal and Ida.
    EXPECT_EQ(LoadMonetAppointments(Day, apts), 6);
    EXPECT_EQ(rowsOf(apts),
              (QStringList{QStringLiteral("9:15 AM| Al|Dr A|0412345678|"),
                           QStringLiteral("2:00 PM|Bea||0412345678|"),
                           QStringLiteral("9:05 AM|Eve|Dr E|0412345678|"),
                           QStringLiteral("|Fay|Dr F|0412345678|"),
                           QStringLiteral("9:10 AM|Hal|Dr H|0412345602|"),
                           QStringLiteral("9:20 AM|Ida|Dr I|0412 000 004 / 02 9876 5432|")}));
    // Fay's "later" gives a blank time cell but the row stays, with no message shown.
    EXPECT_TRUE(boxes.shown().empty()) << "an unreadable time is no box per row";
}

TEST_F(Loaders, NetworkedEditionCollapsesRepeatedSlotsOfOneClient) {
    // The fixture is created as "harl/HARL.MDB" while the setting below names "harl/harl.mdb"; the
    // load still finds it. Contact code 1 carries the mobile, so Ann's code-2 landline is never
    // chosen.
    fixture(QStringLiteral("harl/HARL.MDB"),
            "CREATE TABLE appointment (appointment_id INTEGER, employee_id INTEGER, "
            "person_id INTEGER, appointment_time DATETIME);"
            "CREATE TABLE person (person_id INTEGER, surname TEXT, first_name TEXT);"
            "CREATE TABLE contact (person_id INTEGER, contactcode INTEGER, contact_mobile TEXT);"
            "CREATE TABLE Employee (Employee_id INTEGER, person_id INTEGER);"
            "INSERT INTO person VALUES (1, ' Lee ', ' Ann '), (2, 'Ng', NULL), (3, NULL, 'Cy'),"
            " (4, 'Oh', 'Di'), (100, 'Smith', 'Jo'), (101, 'Brown', NULL);"
            "INSERT INTO contact VALUES (1, 2, '0299999999'), (1, 1, '0412 345 678'),"
            " (2, 1, '+61 412 345 679'), (3, 1, '0412345670'), (4, 1, '0298765432');"
            "INSERT INTO Employee VALUES (1, 100), (2, 101);"
            "INSERT INTO appointment VALUES (1, 1, 2, '2024-03-05 00:00:00'),"
            " (2, 1, 1, '2024-03-05 09:00:00'), (3, 1, 1, '2024-03-05 09:15:00'),"
            " (4, 1, 2, '2024-03-05 09:30:00'), (5, 1, 1, '2024-03-05 10:00:00'),"
            " (6, 2, 1, '2024-03-05 11:00:00'), (7, 1, 3, '2024-03-05 08:00:00'),"
            " (8, 2, 4, '2024-03-05 12:00:00'), (9, 2, 1, '2024-03-06 09:00:00');");
    set("NetXXXDataPath", "Data Folder", folder.file(QStringLiteral("harl/harl.mdb")));
    // Expected rows read time|surname|employee's "first surname"|mobile|first name, each part
    // trimmed.
    AptDayArray apts;
    // Ann's 9:15 slot with the same employee folds into her 9:00 row, while her 10:00 slot, after
    // Ng's 9:30, is a row of its own. The midnight booking, Cy (no surname), Di (landline) and the
    // next day's row are not listed.
    EXPECT_EQ(LoadNetAppointments(Day, apts), 4);
    EXPECT_EQ(rowsOf(apts), (QStringList{QStringLiteral("9:00 AM|Lee|Jo Smith|0412345678|Ann"),
                                         QStringLiteral("9:30 AM|Ng|Jo Smith|0412345679|"),
                                         QStringLiteral("10:00 AM|Lee|Jo Smith|0412345678|Ann"),
                                         QStringLiteral("11:00 AM|Lee|Brown|0412345678|Ann")}));

    set("NetXXXDataPath", "Data Folder", folder.file(QStringLiteral("none/HARL.MDB")));
    // The data path now points at a folder that does not exist; the box is answered with Abort.
    boxes.answer(platform::ui::Abort);
    // Nothing is loaded, one box is shown, and the four rows from the first load stay.
    EXPECT_EQ(LoadNetAppointments(Day, apts), 0);
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(apts.rowCount(), 4);
}

TEST_F(Loaders, OpenPracticeFindsEachClientByItsWholeMatterNumber) {
    // Matter numbers "M'1X" and "M'1%" test the quote and a LIKE wildcard: only the exact "M'1%"
    // row may match. Hour and minute are separate columns, so 0:00 is a real slot here and shows
    // as 12:00 AM.
    const QString file = fixture(
        QStringLiteral("op.db"),
        "CREATE TABLE SysDiary (PERSON_CODE TEXT, APPOINT_DATE DATETIME, APPOINT_HOUR INTEGER,"
        " APPOINT_MINUTE INTEGER, MATTER_NO TEXT);"
        "CREATE TABLE Matter (MATTER_NO TEXT, CLIENT_ID INTEGER);"
        "CREATE TABLE CLIENT (ID INTEGER, CHRISTIAN_NAMES TEXT, Surname TEXT, Salutation TEXT,"
        " Title TEXT, MOBILE_PHONE_NO TEXT, ACCOUNTS_NAME TEXT, Company_or_INDI TEXT);"
        "INSERT INTO SysDiary VALUES ('JS', '2024-03-05 00:00:00', 14, 5, 'M''1%'),"
        " ('AB', '2024-03-05 00:00:00', 0, 0, 'M2'), ('AB', '2024-03-05 00:00:00', 9, 30, 'M3'),"
        " ('AB', '2024-03-05 00:00:00', 10, 0, 'M4'), ('AB', '2024-03-05 00:00:00', 11, 0, NULL),"
        " ('AB', '2024-03-05 00:00:00', 12, 0, 'M5'), ('AB', '2024-03-06 00:00:00', 9, 0, 'M2');"
        "INSERT INTO Matter VALUES ('M''1X', 2), ('M''1%', 1), ('M2', 2), ('M3', 3), ('M5', 5);"
        "INSERT INTO CLIENT VALUES (1, 'Ann', 'Lee', NULL, NULL, '+61 412-345-678', 'Lee', 'I'),"
        " (2, 'Bo', 'Ng', 'Mr', 'Mr', '0412 345 678', 'Ng', 'I'),"
        " (3, '', 'Oh', NULL, NULL, '0412345678', 'Oh', 'I'),"
        " (5, 'Ed', 'Fox', NULL, NULL, '(02) 9876 5432', 'Fox', 'I');");
    set("Op", "Kiv", odbcText(file));
    // Dropped: client 3 (empty christian names), M4 (no Matter row), a NULL matter, client 5
    // (landline) and the next day's entry.
    AptDayArray apts;
    EXPECT_EQ(LoadOpenPracticeDiary(Day, apts), 2);
    // Row shape: time|"first surname"|PERSON_CODE|mobile|, with Ann's "+61 412-345-678" reduced to
    // 0412345678.
    EXPECT_EQ(rowsOf(apts), (QStringList{QStringLiteral("2:05 PM|Ann Lee|JS|0412345678|"),
                                         QStringLiteral("12:00 AM|Bo Ng|AB|0412345678|")}));
    EXPECT_TRUE(boxes.shown().empty());

    // A client not yet loaded reports ID "0".
    clsOpenPracticeClient client;
    EXPECT_EQ(client.ClientID(), QStringLiteral("0"));
    // The matter number is matched whole, so the "M'1X" row never competes with "M'1%".
    client.LoadRecordMatterNo(QStringLiteral("M'1%"));
    EXPECT_EQ(client.SimpleName(), QStringLiteral("Ann Lee"));
    EXPECT_EQ(client.Salutation(), QString()) << "a Null column reads as empty";
    // "M%" matches no matter. MatterNo takes the asked value anyway, while the other fields keep
    // Ann's record.
    client.LoadRecordMatterNo(QStringLiteral("M%"));
    EXPECT_EQ(client.MatterNo(), QStringLiteral("M%"));
    EXPECT_EQ(client.ClientID(), QStringLiteral("1")) << "no matter: the fields stay";
}

// A query step that fails shows "Load apts" and the failure's words, with Abort, Retry and
// Ignore: Abort and Ignore load nothing here (the day's rows were never read), Retry runs the
// step again, which now finds the table the user put back while the box was up.
TEST_F(Loaders, AFailingQueryStepOffersAbortRetryIgnore) {
    // Describes one loader for the Abort/Retry/Ignore run: the database to build, the table its
    // first query needs, how to call the load, and what it should return.
    struct Source {
        const char* name;
        std::function<QString()> setUp;  // the database file, without the day's table
        const char* dayTable;            // put back while the box is up
        std::function<int(AptDayArray&)> load;
        QStringList rows;  // loaded after Retry
    };
    // Each setUp builds a database whose other tables are ready, so only the missing day table can
    // make the step fail.
    const std::vector<Source> sources{
        {"Front Desk",
         [this] {
             const QString file = fixture(
                 QStringLiteral("fd-fail.db"),
                 "CREATE TABLE Client (ClientID INTEGER, PreferredName TEXT, Name TEXT, Mobile "
                 "TEXT, SMSReminder INTEGER);"
                 "CREATE TABLE AppDetail (AppointmentID INTEGER, PractitionerID INTEGER);"
                 "CREATE TABLE Practice (PracID INTEGER, Name TEXT);"
                 "INSERT INTO Client VALUES (6, 'Ed', 'Edward', '0498765432', -1);"
                 "INSERT INTO AppDetail VALUES (2, 8); INSERT INTO Practice VALUES (8, 'Dr No');");
             set("Fd", "Kiv", odbcText(file));
             return file;
         },
         "CREATE TABLE Appoint (AppointmentID INTEGER, ClientID INTEGER, FirstAppointment "
         "DATETIME); INSERT INTO Appoint VALUES (2, 6, '2024-03-05 09:15:00');",
         [](AptDayArray& a) { return LoadFrontDeskAppointments(Day, a, false); },
         {QStringLiteral("9:15 AM|Ed|Dr No|0498765432|")}},
        {"Monet",
         [this] {
             // A table X gives the file some content, but SMS_appointment is missing, so the
             // procedure's SELECT fails until dayTable creates it.
             const QString file = fixture(QStringLiteral("monet-fail.db"), "CREATE TABLE X (a);");
             set("Mt", "Kiv", odbcText(file));
             SetMonetProcedure([](platform::db::Connection& conn, const QDate& day) {
                 return conn.query(
                     QStringLiteral("SELECT * FROM SMS_appointment WHERE appointmentdate = ?"),
                     {day});
             });
             return file;
         },
         "CREATE TABLE SMS_appointment (appointmentdate DATETIME, PatientName TEXT, MobileNumber "
         "TEXT, Appt_Time TEXT, Cliniciian TEXT); INSERT INTO SMS_appointment VALUES "
         "('2024-03-05 00:00:00', 'Bea', '0412 345 678', '14:00', 'Dr A');",
         [](AptDayArray& a) { return LoadMonetAppointments(Day, a); },
         {QStringLiteral("2:00 PM|Bea|Dr A|0412345678|")}},
        {"networked edition",
         [this] {
             // The file path is set as the data folder setting directly; appointment is the table
             // left out.
             const QString file = fixture(
                 QStringLiteral("harl-fail/HARL.MDB"),
                 "CREATE TABLE person (person_id INTEGER, surname TEXT, first_name TEXT);"
                 "CREATE TABLE contact (person_id INTEGER, contactcode INTEGER, contact_mobile "
                 "TEXT);"
                 "CREATE TABLE Employee (Employee_id INTEGER, person_id INTEGER);"
                 "INSERT INTO person VALUES (1, 'Lee', 'Ann'), (100, 'Smith', 'Jo');"
                 "INSERT INTO contact VALUES (1, 1, '0412 345 678');"
                 "INSERT INTO Employee VALUES (1, 100);");
             set("NetXXXDataPath", "Data Folder", file);
             return file;
         },
         "CREATE TABLE appointment (appointment_id INTEGER, employee_id INTEGER, person_id "
         "INTEGER, appointment_time DATETIME); INSERT INTO appointment VALUES "
         "(1, 1, 1, '2024-03-05 09:00:00');",
         [](AptDayArray& a) { return LoadNetAppointments(Day, a); },
         {QStringLiteral("9:00 AM|Lee|Jo Smith|0412345678|Ann")}},
        {"Open Practice",
         [this] {
             const QString file = fixture(
                 QStringLiteral("op-fail.db"),
                 "CREATE TABLE Matter (MATTER_NO TEXT, CLIENT_ID INTEGER);"
                 "CREATE TABLE CLIENT (ID INTEGER, CHRISTIAN_NAMES TEXT, Surname TEXT, Salutation "
                 "TEXT, Title TEXT, MOBILE_PHONE_NO TEXT, ACCOUNTS_NAME TEXT, Company_or_INDI "
                 "TEXT);"
                 "INSERT INTO Matter VALUES ('M2', 2);"
                 "INSERT INTO CLIENT VALUES (2, 'Bo', 'Ng', NULL, NULL, '0412 345 678', 'Ng', "
                 "'I');");
             set("Op", "Kiv", odbcText(file));
             return file;
         },
         "CREATE TABLE SysDiary (PERSON_CODE TEXT, APPOINT_DATE DATETIME, APPOINT_HOUR INTEGER,"
         " APPOINT_MINUTE INTEGER, MATTER_NO TEXT); INSERT INTO SysDiary VALUES "
         "('AB', '2024-03-05 00:00:00', 9, 30, 'M2');",
         [](AptDayArray& a) { return LoadOpenPracticeDiary(Day, a); },
         {QStringLiteral("9:30 AM|Bo Ng|AB|0412345678|")}},
    };
    // The button to press and whether that button should end with the source's rows loaded.
    struct Answer {
        int answer;
        bool loads;
    };
    // Each source is run against each of the three answers, with a fresh database every time.
    for (const Source& source : sources) {
        for (const Answer& a :
             {Answer{platform::ui::Abort, false}, Answer{platform::ui::Ignore, false},
              Answer{platform::ui::Retry, true}}) {
            // The answer is traced as its number, because that is how the platform::ui constant
            // prints.
            SCOPED_TRACE(std::string(source.name) + " " + std::to_string(a.answer));
            const QString file = source.setUp();
            // This local script records and answers the one box this pass raises; the assertions
            // below read it and not boxes.
            platform::ui::MsgBoxScript script;
            script.answer(a.answer);
            // Only for Retry is the day table created while the box is up, so the second run of
            // the step finds it. Abort and Ignore leave it missing.
            if (a.loads)
                script.onShow(
                    [&](const platform::ui::ShownBox&) { dbtest::runSql(file, source.dayTable); });
            AptDayArray apts;
            // A seeded row shows whether the load touched the table: it is still the only row
            // after Abort or Ignore, and gone after Retry.
            apts.setCell(0, apts.addRow(), QStringLiteral("earlier"));
            EXPECT_EQ(source.load(apts), a.loads ? static_cast<int>(source.rows.size()) : 0);
            ASSERT_EQ(script.shown().size(), 1u);
            const QString& text = script.shown()[0].prompt;
            EXPECT_TRUE(text.startsWith(QStringLiteral("Load apts"))) << text.toStdString();
            EXPECT_NE(text.mid(9, 1), QStringLiteral(" ")) << "no blank after \"Load apts\"";
            EXPECT_EQ(script.shown()[0].flags, platform::ui::AbortRetryIgnore);
            EXPECT_EQ(rowsOf(apts),
                      a.loads ? source.rows : QStringList{QStringLiteral("earlier||||")});
            QFile::remove(file);
            // Pooled database handles are released so none carries into the next pass, which
            // rebuilds the same file.
            platform::db::releaseIdleHandles();
            // An empty procedure clears what Monet's setUp installed, before the next source or
            // answer runs.
            SetMonetProcedure({});
        }
    }
}

class PracticeDiary : public apttest::SourcesTest {
protected:
    // Diary rows give an entry type, a reference number, a column and a row. Type 1 refers to a
    // patient by Client No, type 4 to a staff member heading a column, and Row n is the n-th time
    // of the day (1 is 8:00, 3 is 8:30).
    static constexpr const char* DiarySql =
        "CREATE TABLE Appointments ([Entry Type] INTEGER, [Entry Ref No] INTEGER, [Column] INTEGER,"
        " Row INTEGER, Date DATETIME);"
        "INSERT INTO Appointments VALUES (1, 501, 1, 3, '2024-03-05 00:00:00'),"
        " (4, 11, 1, 0, '2024-03-05 00:00:00'), (4, 99, 2, 0, '2024-03-05 00:00:00'),"
        " (10, 2, 1, 0, '2024-03-05 00:00:00'), (1, 502, 2, 1, '2024-03-05 00:00:00'),"
        " (1, 503, 2, 2, '2024-03-05 00:00:00'), (1, 504, 2, 2, '2024-03-05 00:00:00'),"
        " (1, 999, 1, 1, '2024-03-05 00:00:00'), (1, 501, 1, 1, '2024-03-06 00:00:00');";
    // Staff 99, who heads column 2 in the diary, has no Staff row, so that column's staff reads
    // "(Blank)". The day's times are one CRLF-separated text.
    static constexpr const char* MainSql =
        "CREATE TABLE Patients ([Client No] INTEGER, Surname TEXT, Firstname TEXT,"
        " [Phone Mobile] TEXT);"
        "CREATE TABLE Staff ([Staff No] INTEGER, Name TEXT);"
        "CREATE TABLE [Diary Times] (iList INTEGER, Times TEXT);"
        "INSERT INTO Patients VALUES (501, 'Lee', ' Ann ', ' 0412 345 678 '),"
        " (502, 'Ng', 'Bo', '041234567'), (503, 'Oh', '  ', '0412345678'),"
        " (504, 'Fox', 'Cy', '0412345678');"
        "INSERT INTO Staff VALUES (11, '  Dr Kim ');"
        "INSERT INTO [Diary Times] VALUES (2, '8:00' || char(13,10) || '8:15' || char(13,10) ||"
        " '8:30');";
    // Bo's number is too short for the country: kept as written, for the gate to name.
    const QStringList expected{QStringLiteral("8:30| Ann |Dr Kim|0412 345 678|"),
                               QStringLiteral("8:00|Bo|(Blank)|041234567|"),
                               QStringLiteral("8:15|Cy|(Blank)|0412345678|")};
};

TEST_F(PracticeDiary, AccessFilesUnderTheDataFolderInAnyCase) {
    // The monthly diary is named from the two-digit year and month, so March 2024 is 24-03apt.mdb.
    // It sits in lower-case folders that the load still finds.
    fixture(QStringLiteral("prac/data/appointments/24-03apt.mdb"), DiarySql);
    fixture(QStringLiteral("prac/data/ThraneData.mdb"), MainSql);
    // TIMES2 holds the same three times as the [Diary Times] table, so either source gives the
    // same expected rows.
    QDir().mkpath(folder.file(QStringLiteral("prac/data/referenc")));
    dbtest::writeFile(folder.file(QStringLiteral("prac/data/referenc/TIMES2")),
                      "8:00\r\n8:15\r\n8:30");
    // The data path is saved under the application's own name and points at the folder above
    // "data".
    platform::settings::SaveSetting(QCoreApplication::applicationName(),
                                    QStringLiteral("ThraneDataPath"), QStringLiteral("Data Folder"),
                                    folder.file(QStringLiteral("prac")));
    AptDayArray apts;
    // Ann (column 1, row 3) comes first, then column 2 by row. The trimmed staff name "Dr Kim"
    // heads column 1. Patient 999, Oh (blank first name) and the next day's entry are not listed.
    // Ann's first name is not trimmed, and her phone is trimmed but keeps its inner spaces.
    EXPECT_EQ(LoadThraneDiary(Day, apts, false), 3);
    EXPECT_EQ(rowsOf(apts), expected);
    EXPECT_TRUE(boxes.shown().empty());

    // A month without its diary file: one box naming the path, and the table as it was.
    EXPECT_EQ(LoadThraneDiary(QDate(2024, 4, 1), apts, false), 0);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.startsWith(QStringLiteral(
        "Unable to find the Appointment Diary file at the indicated location. \r\n")));
    // The path in the box is built in upper case with backslashes, whatever the folders on disk
    // are called.
    EXPECT_TRUE(
        boxes.shown()[0].prompt.endsWith(QStringLiteral("DATA\\Appointments\\24-04APT.MDB")));
    EXPECT_EQ(boxes.shown()[0].flags, platform::ui::OKOnly | platform::ui::Critical);
    EXPECT_EQ(rowsOf(apts), expected);
}

TEST_F(PracticeDiary, SqlServerDatabaseOverOdbc) {
    // Both scripts go into one file here, so the diary and the patient tables are reached through
    // the same ODBC connection. No TIMES2 file is written, so the times come from the [Diary
    // Times] table.
    const QString file = fixture(QStringLiteral("thrane.db"), DiarySql);
    dbtest::runSql(file, MainSql);
    set("Options", "KivEnteprise", QStringLiteral(" 1"));
    set("Halvic", "7", basGeneral::ScrambleText(odbcText(file)));
    AptDayArray apts;
    EXPECT_EQ(LoadThraneDiary(Day, apts, false), 3);
    EXPECT_EQ(rowsOf(apts), expected);
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(boxes.shown().empty());
}

// A practice in each country with the day's bookings of its own patients and of visitors: every
// patient with a mobile, in the numbering of its country, goes on to the reminders; a landline
// does not.
TEST_F(Loaders, EveryCountrysMobilesReachTheDayListAndLandlinesDoNot) {
    // For each case: the account's country zone, the phone as entered, and the form expected on
    // the list.
    const struct {
        const char* zone;
        const char* phone;
        const char* kept;  // "" not on the list
    } cases[] = {
        {"64", "021 123 4567", "0211234567"},
        {"64", "+64 27 123 4567", "0271234567"},
        {"64", "09 309 1234", ""},
        {"44", "07911 123456", "07911123456"},
        {"44", "020 7946 0000", ""},
        {"353", "087 123 4567", "0871234567"},
        {"353", "01 234 5678", ""},
        {"65", "8123 4567", "81234567"},
        {"65", "9123 4567", "91234567"},
        {"65", "6123 4567", ""},
        {"1", "(650) 253-0000", "6502530000"},
        {"61", "+64 21 123 4567", "+64211234567"},
        {"61", "+44 7911 123456", "+447911123456"},
        {"61", "+44 20 7946 0000", ""},
        {"61", "0412 345 678", "0412345678"},
        {"61", "02 9876 5432", ""},
        // An exit code in doubt stays as written, for the gate to name.
        {"65", "0091 81234 56789", "0091 81234 56789"},
    };
    // All cases go into one table. The clinician column carries "Dr <zone>" so the query below can
    // pick one country's rows at a time.
    QString rows;
    // The first row gets no leading comma because rows is still empty at that point.
    for (const auto& c : cases)
        rows += QStringLiteral("%1('2024-03-05 00:00:00', 'P', '%2', '09:15:00', 'Dr %3')")
                    .arg(rows.isEmpty() ? QString() : QStringLiteral(","),
                         QString::fromUtf8(c.phone), QString::fromUtf8(c.zone));
    // The QByteArray from toUtf8() is a temporary that lives until the end of this full
    // expression, so constData() stays valid for the whole fixture call.
    const QString file = fixture(
        QStringLiteral("monet.db"),
        ("CREATE TABLE SMS_appointment (appointmentdate DATETIME, PatientName TEXT, "
         "MobileNumber TEXT, Appt_Time TEXT, Cliniciian TEXT); INSERT INTO SMS_appointment VALUES" +
         rows + u';')
            .toUtf8()
            .constData());
    set("Mt", "Kiv", odbcText(file));
    // The procedure captures zone by reference, so each pass of the loop below changes the
    // clinician it asks for without setting the procedure again.
    QString zone;
    // Binding the clinician narrows each load to one zone's cases, so each loop pass checks only
    // that country's numbering.
    SetMonetProcedure([&zone](platform::db::Connection& conn, const QDate& day) {
        return conn.query(QStringLiteral("SELECT * FROM SMS_appointment WHERE appointmentdate = ? "
                                         "AND Cliniciian = ?"),
                          {day, QStringLiteral("Dr ") + zone});
    });
    // Examples: zone 64 keeps "+64 27 123 4567" as 0271234567 and drops the landline "09 309
    // 1234"; zone 61 keeps "+44 7911 123456" as +447911123456, in international form, and drops
    // the UK landline.
    for (const char* z : {"64", "44", "353", "65", "1", "61"}) {
        zone = QString::fromLatin1(z);
        // The account's zone is what the loader judges every number against, so it must be set
        // before the load.
        MSMS::CurrentAccount().CountryZone = zone;
        QStringList expected;
        // *c.kept is false for an empty kept text, so cases expected to be dropped add no row.
        for (const auto& c : cases)
            if (zone == QLatin1String(c.zone) && *c.kept)
                expected
                    << QStringLiteral("9:15 AM|P|Dr %1|%2|").arg(zone, QString::fromUtf8(c.kept));
        AptDayArray apts;
        EXPECT_EQ(LoadMonetAppointments(Day, apts), expected.size()) << z;
        EXPECT_EQ(rowsOf(apts), expected) << z;
    }
}

// Every HearAid test starts from this database, registered as the ODBC data source HearAidSMS.
class HearAid : public apttest::SourcesTest {
protected:
    void SetUp() override {
        SourcesTest::SetUp();
        // Expected: the midnight booking and the next day's are out, and so is Ng, whose given
        // name is NULL. Cy's PHONE_1 is a landline, so the query's CASE takes PHONE_2. Resource 2
        // has a NULL caption.
        const QString file = fixture(
            QStringLiteral("hearaid.db"),
            "CREATE TABLE CALENDAR (EVENT_START DATETIME, RESOURCE_PK INTEGER, CLIENT_PK INTEGER);"
            "CREATE TABLE CLIENTS (CLIENT_PK INTEGER, FAMILY_NAME TEXT, GIVEN_NAME TEXT,"
            " PHONE_1 TEXT, PHONE_2 TEXT);"
            "CREATE TABLE CALENDAR_RESOURCES (RESOURCE_PK INTEGER, Caption TEXT);"
            "INSERT INTO CALENDAR_RESOURCES VALUES (1, ' Audiologist A '), (2, NULL);"
            "INSERT INTO CLIENTS VALUES (1, ' Lee ', ' Ann ', '0412-345-678', NULL),"
            " (2, 'Ng', NULL, '0412345679', NULL), (3, NULL, 'Cy', '0298765432', '0412 345 670'),"
            " (4, 'Oh', 'Di', '041234567', NULL);"
            "INSERT INTO CALENDAR VALUES ('2024-03-05 00:00:00', 1, 1),"
            " ('2024-03-05 09:30:00', 1, 1), ('2024-03-05 14:05:00', 1, 3),"
            " ('2024-03-05 10:00:00', 1, 2), ('2024-03-05 11:00:00', 2, 1),"
            " ('2024-03-05 12:00:00', 2, 4), ('2024-03-06 09:00:00', 1, 1);");
        odbc.addSource(QStringLiteral("HearAidSMS"), file);
    }
    // The site's query in the data source's own dialect, over several lines, placeholders in
    // any case.
    void writeQueryFile() {
        // The line breaks mix CRLF and LF, and the placeholders are written in different letter
        // cases; the loader must accept all of these.
        dbtest::writeFile(
            folder.file(QStringLiteral("sqlquery.txt")),
            "SELECT CALENDAR.EVENT_START, CALENDAR.RESOURCE_PK, CLIENTS.FAMILY_NAME,"
            " CLIENTS.GIVEN_NAME,\r\n CASE WHEN CLIENTS.PHONE_1 LIKE '04%' THEN CLIENTS.PHONE_1"
            " WHEN CLIENTS.PHONE_2 LIKE '04%' THEN CLIENTS.PHONE_2 END PHONE\r\n"
            "  FROM CALENDAR JOIN CLIENTS ON CLIENTS.CLIENT_PK = CALENDAR.CLIENT_PK\n"
            " WHERE CALENDAR.EVENT_START > <<startdate>> AND CALENDAR.EVENT_START < <<ENDDATE>>"
            " ORDER BY CALENDAR.RESOURCE_PK, CALENDAR.EVENT_START\r\n");
    }
};

TEST_F(HearAid, BookingsThroughTheDataSourceWithTheSitesQueryFile) {
    writeQueryFile();
    // The hearing-aid layout's rows read time|family|given|resource|phone|.
    AptDayArray apts(AptDayArray::Layout::HearingAid);
    // Di's number is too short for the country: kept as written, for the gate to name.
    EXPECT_EQ(LoadHearAidBookings(Day, apts), 4);
    // Rows come in the query's ORDER BY: by resource, then by start time.
    EXPECT_EQ(rowsOf(apts),
              (QStringList{QStringLiteral("9:30 AM|Lee|Ann|Audiologist A|0412345678|"),
                           QStringLiteral("2:05 PM||Cy|Audiologist A|0412345670|"),
                           QStringLiteral("11:00 AM|Lee|Ann||0412345678|"),
                           QStringLiteral("12:00 PM|Oh|Di||041234567|")}));
    // This layout reports column 3 as its key column.
    EXPECT_EQ(apts.keyColumn(), 3);
    EXPECT_TRUE(boxes.shown().empty());
    // A day without bookings leaves the table as it was.
    EXPECT_EQ(LoadHearAidBookings(Day.addDays(3), apts), 0);
    EXPECT_EQ(apts.rowCount(), 4);
}

// A query that gives both numbers, as the built-in one does, in a New Zealand practice: the
// first mobile of the two is the booking's phone.
TEST_F(HearAid, TheFirstMobileOfBothNumbersInTheSitesCountry) {
    // The zone is set to New Zealand before the load, so 09 numbers are landlines and 02x numbers
    // are mobiles.
    MSMS::CurrentAccount().CountryZone = QStringLiteral("64");
    const QString file = fixture(
        QStringLiteral("hearaid-nz.db"),
        "CREATE TABLE CALENDAR (EVENT_START DATETIME, RESOURCE_PK INTEGER, CLIENT_PK INTEGER);"
        "CREATE TABLE CLIENTS (CLIENT_PK INTEGER, FAMILY_NAME TEXT, GIVEN_NAME TEXT,"
        " PHONE_1 TEXT, PHONE_2 TEXT);"
        "CREATE TABLE CALENDAR_RESOURCES (RESOURCE_PK INTEGER, Caption TEXT);"
        "INSERT INTO CALENDAR_RESOURCES VALUES (1, 'Audiologist');"
        "INSERT INTO CLIENTS VALUES (1, 'Lee', 'Ann', '09 309 1234', '021 123 4567'),"
        " (2, 'Ng', 'Bo', '027 123 4567', NULL), (3, 'Oh', 'Cy', '09 309 1234', NULL);"
        "INSERT INTO CALENDAR VALUES ('2024-03-05 09:30:00', 1, 1),"
        " ('2024-03-05 10:00:00', 1, 2), ('2024-03-05 11:00:00', 1, 3);");
    odbc.addSource(QStringLiteral("HearAidSMS"), file);
    // This query returns both phone columns with no CASE, so choosing between them is left to the
    // loader.
    dbtest::writeFile(folder.file(QStringLiteral("sqlquery.txt")),
                      "SELECT CALENDAR.EVENT_START, CALENDAR.RESOURCE_PK, CLIENTS.FAMILY_NAME,"
                      " CLIENTS.GIVEN_NAME, CLIENTS.PHONE_1, CLIENTS.PHONE_2"
                      " FROM CALENDAR JOIN CLIENTS ON CLIENTS.CLIENT_PK = CALENDAR.CLIENT_PK"
                      " WHERE CALENDAR.EVENT_START > <<StartDate>> AND CALENDAR.EVENT_START <"
                      " <<EndDate>> ORDER BY CALENDAR.RESOURCE_PK, CALENDAR.EVENT_START");
    AptDayArray apts(AptDayArray::Layout::HearingAid);
    // Ann's landline PHONE_1 is skipped for her PHONE_2 mobile; Bo's PHONE_1 is a mobile; Cy, with
    // only a landline, is not listed.
    EXPECT_EQ(LoadHearAidBookings(Day, apts), 2);
    EXPECT_EQ(rowsOf(apts),
              (QStringList{QStringLiteral("9:30 AM|Lee|Ann|Audiologist|0211234567|"),
                           QStringLiteral("10:00 AM|Ng|Bo|Audiologist|0271234567|")}));
}

TEST_F(HearAid, QueryTextBindsItsDatesAndFallsBackToTheBuiltInQuery) {
    QList<QDate> dates;
    // An empty text gives the built-in query. Its two ? parameters are the day and the day after,
    // filled into dates in that order.
    const QString builtIn = HearAidQuery(QString(), Day, dates);
    EXPECT_EQ(dates, (QList<QDate>{Day, Day.addDays(1)}));
    EXPECT_TRUE(
        builtIn.contains(QStringLiteral("CALENDAR.EVENT_START > ? and CALENDAR.EVENT_START < ?")));
    // Both numbers come back: which one is a mobile is the loader's to say, in any country.
    EXPECT_TRUE(builtIn.contains(QStringLiteral("CLIENTS.PHONE_1, CLIENTS.PHONE_2")));
    // The built-in query has no '04' filter, so it does not assume one country's mobile prefix.
    EXPECT_FALSE(builtIn.contains(QStringLiteral("'04'")));
    // No month name appears, so the dates are bound as parameters and not written into the text.
    EXPECT_FALSE(builtIn.contains(QStringLiteral("Mar")));

    // Each <<...>> placeholder, in any case, becomes ? and adds its date in order of appearance:
    // EndDate is the day after, StartDate is the day itself. Line breaks and runs of spaces fold
    // into single spaces.
    const QString file = HearAidQuery(
        QStringLiteral(
            "select *\r\nfrom   x where a = <<EndDate>> or\nb = <<startDATE>>  or c = <<enddate>>"),
        Day, dates);
    EXPECT_EQ(file, QStringLiteral("select * from x where a = ? or b = ? or c = ?"));
    // Three dates after a call that had left two, so dates is refilled rather than appended to.
    EXPECT_EQ(dates, (QList<QDate>{Day.addDays(1), Day, Day.addDays(1)}));

    // For a file holding only "   abc  " plus a line break, ReadSqlQueryFile returns empty text,
    // which is the case where HearAidQuery builds the built-in query.
    dbtest::writeFile(folder.file(QStringLiteral("sqlquery.txt")), "   abc  \r\n");
    EXPECT_TRUE(ReadSqlQueryFile().isEmpty());
    writeQueryFile();
    EXPECT_TRUE(ReadSqlQueryFile().startsWith(QStringLiteral("SELECT CALENDAR.EVENT_START")));
}

TEST_F(HearAid, MissingDataSourceShowsTheBoxAndLoadsNothing) {
    // No ODBC data sources are left, so HearAidSMS cannot be opened.
    odbc.removeSources();
    AptDayArray apts(AptDayArray::Layout::HearingAid);
    // The seeded cell should survive both answers.
    apts.setCell(0, apts.addRow(), QStringLiteral("earlier"));
    for (const int answer : {platform::ui::Abort, platform::ui::Ignore}) {
        platform::ui::MsgBoxScript script;
        script.answer(answer);
        EXPECT_EQ(LoadHearAidBookings(Day, apts), 0);
        ASSERT_EQ(script.shown().size(), 1u);
        const QString& text = script.shown()[0].prompt;
        // Here the prompt has a blank after "Load apts", then the failure's words after a blank
        // line.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Load apts "))) << text.toStdString();
        EXPECT_TRUE(
            text.contains(QStringLiteral("\r\n\r\nUnable to connect to DSN HearAidSMS.\r\n")));
        // Masking with 7 compares only the button set, so any other flag bits in the box do not
        // matter.
        EXPECT_EQ(script.shown()[0].flags & 7, platform::ui::AbortRetryIgnore);
        EXPECT_EQ(apts.cell(0, 0), QStringLiteral("earlier"));
    }
}

}  // namespace

namespace {

// A load nobody watches (the daily reminders): a practice database that cannot be reached, or
// a step that fails, is an error the run hears of, never a box or a login that waits, and never
// a day without bookings.
TEST_F(Loaders, AnUnattendedLoadThatCannotReachItsDatabaseThrowsWithoutAsking) {
    // Each entry sets up one way for a load to be unable to reach its data, then calls that
    // source's loader.
    struct Source {
        const char* name;
        std::function<void()> setUp;
        std::function<int(AptDayArray&)> load;
    };
    const std::vector<Source> sources{
        {"Monet, server down",
         [this] { set("Mt", "Kiv", odbcText(folder.file(QStringLiteral("gone/monet.db")))); },
         [](AptDayArray& a) { return LoadMonetAppointments(Day, a); }},
        {"Front Desk, no saved login", [] {},
         [](AptDayArray& a) { return LoadFrontDeskAppointments(Day, a, false); }},
        {"networked edition, its file gone",
         [this] {
             set("NetXXXDataPath", "Data Folder", folder.file(QStringLiteral("gone/HARL.MDB")));
         },
         [](AptDayArray& a) { return LoadNetAppointments(Day, a); }},
        {"hearing-aid program, no data source", [this] { odbc.removeSources(); },
         [](AptDayArray& a) { return LoadHearAidBookings(Day, a); }},
        {"Monet, a step fails",
         [this] {
             set("Mt", "Kiv",
                 odbcText(fixture(QStringLiteral("monet-step.db"), "CREATE TABLE X (a);")));
             SetMonetProcedure([](platform::db::Connection& conn, const QDate& day) {
                 return conn.query(
                     QStringLiteral("SELECT * FROM SMS_appointment WHERE appointmentdate = ?"),
                     {day});
             });
         },
         [](AptDayArray& a) { return LoadMonetAppointments(Day, a); }},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        s.setUp();
        // The watched load of the previous pass raised prompts, so it is reset before this pass
        // counts.
        prompts = 0;
        platform::ui::MsgBoxScript script;
        script.answer(platform::ui::Abort);
        AptDayArray apts;
        {
            // The guard lasts only to the closing brace; while it lives, the load must throw
            // platform::RuntimeError rather than ask.
            const detail::UnattendedLoad unattended;
            EXPECT_THROW(s.load(apts), platform::RuntimeError);
        }
        EXPECT_EQ(prompts, 0);
        // On failure, every prompt the script recorded is printed, joined with '|'.
        EXPECT_TRUE(script.shown().empty()) << script.prompts().join(u'|').toStdString();
        // Watched, the same load asks as it always did.
        EXPECT_EQ(s.load(apts), 0);
        EXPECT_GT(prompts + static_cast<int>(script.shown().size()), 0);
    }
}

}  // namespace
