// The practice product's data folder, data location, line picker, first word and template file.
#include "client/appointments/practicedata.h"

#include "client/appointments/tests/appointmentsfixture.h"

namespace {

using namespace MPracticeOrlimar;

// Fixture for the tests below. It supplies the set() helper and the folder they use.
class PracticeData : public apttest::SourcesTest {};

TEST_F(PracticeData, DataFolderAndDiaryFilePath) {
    // With no setting saved, passing true gives an empty folder and passing false falls back to
    // the default install folder. The diary file is the folder, then DATA\Appointments\, then a
    // two-digit year, a dash, a two-digit month and APT.MDB, so 5 March 2008 gives 08-03APT.MDB.
    EXPECT_EQ(PracticeDataFolder(true), QString());
    EXPECT_EQ(PracticeDataFolder(false), QStringLiteral("C:\\Program Files\\Halvic2000\\"));
    EXPECT_EQ(AppointmentFilePath(QDate(2008, 3, 5)),
              QStringLiteral("C:\\Program Files\\Halvic2000\\DATA\\Appointments\\08-03APT.MDB"));
    // Once the setting exists, both arguments give its value with a backslash added, and the diary
    // path follows it: 31 December 2009 gives D:\Prac\DATA\Appointments\09-12APT.MDB.
    platform::settings::SaveSetting(QCoreApplication::applicationName(),
                                    QStringLiteral("ThraneDataPath"), QStringLiteral("Data Folder"),
                                    QStringLiteral("D:\\Prac"));
    EXPECT_EQ(PracticeDataFolder(true), QStringLiteral("D:\\Prac\\"));
    EXPECT_EQ(PracticeDataFolder(false), QStringLiteral("D:\\Prac\\"));
    EXPECT_EQ(AppointmentFilePath(QDate(2009, 12, 31)),
              QStringLiteral("D:\\Prac\\DATA\\Appointments\\09-12APT.MDB"));
}

// The folder is kept under the client's settings name whatever the executable is called.
TEST_F(PracticeData, DataFolderIsKeptUnderTheClientsNameNotTheExecutables) {
    // The running name is put back and the setting deleted at the end, so later tests see neither
    // the renamed application nor the saved folder.
    const QString running = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("orlimar-client"));
    platform::settings::SaveSetting(apttest::App, QStringLiteral("ThraneDataPath"),
                                    QStringLiteral("Data Folder"), QStringLiteral("/srv/kiv"));
    // The backslash is added even to a path written with forward slashes: /srv/kiv gives
    // /srv/kiv\.
    EXPECT_EQ(PracticeDataFolder(true), QStringLiteral("/srv/kiv\\"));
    SaveDataFolder(QStringLiteral("/srv/kiv2"));
    EXPECT_EQ(platform::settings::GetSetting(apttest::App, QStringLiteral("ThraneDataPath"),
                                             QStringLiteral("Data Folder")),
              QStringLiteral("/srv/kiv2"));
    EXPECT_EQ(PracticeDataFolder(true), QStringLiteral("/srv/kiv2\\"));
    // Reading under the renamed application gives back the "-" default, which shows that
    // SaveDataFolder wrote nothing under that name.
    EXPECT_EQ(platform::settings::GetSetting(QStringLiteral("orlimar-client"),
                                             QStringLiteral("ThraneDataPath"),
                                             QStringLiteral("Data Folder"), QStringLiteral("-")),
              QStringLiteral("-"));
    QCoreApplication::setApplicationName(running);
    platform::settings::DeleteSetting(apttest::App, QStringLiteral("ThraneDataPath"));
}

TEST_F(PracticeData, DataLocationIsTheLeadingNumberOfItsSetting) {
    // Only the setting's leading number counts. Any nonzero number, even after a leading space,
    // means the SQL Server. Zero, empty text and text without a number all mean the files.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"1", true}, {"2", true}, {" 1", true}, {"0", false}, {"", false}, {"abc", false}};
    for (const auto& [text, sql] : cases) {
        set("Options", "KivEnteprise", QLatin1String(text));
        EXPECT_EQ(DataOnSqlServer(), sql) << text;
    }
}

struct LineCase {
    const char* text;
    int line;
    const char* expected;
};

// Lines end at CR LF, CR, LF or CR CR LF (a file passed through a program that wrote CR LF for
// each LF); the last line counts without a final break; a line that is not there is empty.
TEST(PickLine, ReturnsExactlyLineNOrNothing) {
    const std::vector<LineCase> cases = {
        {"8:00\r8:15\r8:30", 1, "8:00"},
        {"8:00\r8:15\r8:30", 2, "8:15"},
        {"8:00\r8:15\r8:30", 3, "8:30"},
        {"8:00\r8:15\r8:30", 0, ""},
        {"8:00\r8:15\r8:30", 7, ""},
        {"8:00\r\n8:15\r\n", 2, "8:15"},
        {"8:00\r\n8:15\r\n", 3, ""},
        {"8:00\n8:15", 2, "8:15"},
        {"8:00\r\n\r\n8:30 ", 2, ""},
        {"8:00\r\n\r\n8:30 ", 3, "8:30 "},
        {"", 1, ""},
        {" ", 1, " "},
        {"8:00\r\r\n08:15\r\r\n08:30\r\r\n", 2, "08:15"},
        {"8:00\r\r\n08:15\r\r\n08:30\r\r\n", 3, "08:30"},
        {"8:00\r\r\n08:15\r\r\n08:30\r\r\n", 4, ""},
        {"8:00\r\n08:15\r08:30\n08:45\r\r\n09:00", 5, "09:00"},
        {"8:00\r\n08:15\r08:30\n08:45\r\r\n09:00", 4, "08:45"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(PickLine(QString::fromUtf8(c.text), c.line), QString::fromUtf8(c.expected))
            << c.text << " line " << c.line;
}

TEST(FirstWord, TakesTheFirstWordOfThreeLettersOrMore) {
    // The cases show that a first word of two letters ("Jo") is taken alone, while a one-letter
    // first word keeps the whole trimmed text ("J Ann"). Spaces around the text are dropped, and
    // empty text stays empty.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Mary Ann", "Mary"}, {"Jo Ann", "Jo"}, {"J Ann", "J Ann"}, {"  Bob  ", "Bob"}, {"", ""}};
    for (const auto& [text, word] : cases)
        EXPECT_EQ(FirstWord(QLatin1String(text)), QLatin1String(word)) << text;
}

TEST_F(PracticeData, TemplateFileHoldsOneQuotedField) {
    // A template file that is not there reads as empty text.
    EXPECT_EQ(ReadKivTemplate(QStringLiteral("missing.txt")), QString());
    // With an empty folder argument the file lands in the fixture's folder. The whole text is
    // written as one double-quoted field ending in CR LF, so its comma stays inside the field.
    WriteKivTemplate(QString(), QStringLiteral("Hi <<Name>>, see you at 9, thanks"));
    EXPECT_EQ(dbtest::readFile(folder.file(QStringLiteral("KivMsgTemplate.TXT"))),
              QByteArray("\"Hi <<Name>>, see you at 9, thanks\"\r\n"));
    // A name made only of spaces reads the same file written above and gives back the text without
    // its quotes.
    EXPECT_EQ(ReadKivTemplate(QStringLiteral("  ")),
              QStringLiteral("Hi <<Name>>, see you at 9, thanks"));
}

}  // namespace
