/*
 * Tests the basGeneral helpers: the error and program log writers, whole-file text reading and
 * writing, the OS version test, the list lookup by item number and the folder picker. Each file
 * test runs in a TempCurrentFolder, so relative names land in a throwaway working folder, and
 * MsgBoxScript captures message boxes. SetProgramFolder, SetOsVersion and SetFolderPicker replace
 * the program folder, the version record and the picker dialog. The tests put them back through
 * TearDown, ResetOsVersion and SetFolderPicker({}) so later tests see the usual ones. errorLine is
 * the expected shape of one error log line.
 */
#include "client/records/basGeneral.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <memory>

#include "platform/base/error.h"
#include "platform/testsupport/filemode.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/messagebox.h"

namespace {

using namespace basGeneral;

// Gives an empty array when the file cannot be opened, so a missing file compares like an empty
// one.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncates before writing, so a shorter content leaves no tail of the old one. The ASSERTs return
// from this helper only, not from the calling test.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// ---- Error log ------------------------------------------------------------------------------

const QRegularExpression errorLine(
    QStringLiteral("^\\d{1,2}-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\\d{4} "
                   "\\d\\d:\\d\\d:\\d\\d\\tError Code (-?\\d+)\\t(.*)\\r\\n$"));

// A path of only blanks counts as no path, as does leaving the path out. Both calls append to
// SMSOrlimar_Err_Log.TXT in the current folder, giving two lines.
TEST(WriteErrorLog, BlankPathAppendsToTheDefaultFileInTheCurrentFolder) {
    testsupport::TempCurrentFolder dir;
    WriteErrorLog(-2147467259, QStringLiteral("QuickBooks_Setup_Connect no answer"),
                  QStringLiteral("   "));
    WriteErrorLog(7, QStringLiteral("second"));
    const QString text =
        QString::fromUtf8(readAll(dir.file(QStringLiteral("SMSOrlimar_Err_Log.TXT"))));
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    // Split removed the CR LF, and the pattern ends with \r\n, so it is put back. Capture 2 is the
    // code and capture 3 the message.
    const auto first = errorLine.match(lines[0] + QStringLiteral("\r\n"));
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(first.captured(2), QStringLiteral("-2147467259"));
    EXPECT_EQ(first.captured(3), QStringLiteral("QuickBooks_Setup_Connect no answer"));
    EXPECT_TRUE(errorLine.match(lines[1] + QStringLiteral("\r\n")).hasMatch());
}

TEST(WriteErrorLog, StartsAgainOnlyWhenLargerThanOneMillionBytes) {
    testsupport::TempCurrentFolder dir;
    struct Case {
        qint64 size;
        bool kept;
    };
    // The sizes bracket the limit. At exactly 1000000 bytes the old content stays and the line is
    // appended. At 1000001 the file starts again.
    for (const Case c : {Case{1000000, true}, Case{1000001, false}}) {
        const QString path = dir.file(QStringLiteral("SMSOrlimar_Err_Log.TXT"));
        writeBytes(path, QByteArray(c.size, 'x'));
        WriteErrorLog(1, QStringLiteral("next"), path);
        const QByteArray after = readAll(path);
        if (c.kept) {
            EXPECT_TRUE(after.startsWith(QByteArray(c.size, 'x')));
            EXPECT_GT(after.size(), c.size);
        } else {
            // errorLine is anchored at both ends and its .* crosses no line end, so a match on the
            // whole file shows it holds only the new line.
            EXPECT_TRUE(errorLine.match(QString::fromUtf8(after)).hasMatch())
                << after.left(80).toStdString();
        }
    }
}

// The caller goes on; the user hears once for each log that is not written.
TEST(WriteErrorLog, SwallowsEveryFailure) {
    // Two kinds of failure are tried: a folder that does not exist, and a folder standing where
    // the log file should be.
    testsupport::TempCurrentFolder dir;
    platform::ui::MsgBoxScript boxes;
    EXPECT_NO_THROW(
        WriteErrorLog(1, QStringLiteral("x"), QStringLiteral("no/such/folder/err.txt")));
    // A folder named like the log file makes opening it for writing fail even though the name
    // exists.
    QDir(dir.path()).mkdir(QStringLiteral("TrayControlErr.TXT"));
    // The second failure on the same name is expected to add no box, so three failed calls give
    // two prompts.
    for (int i = 0; i < 2; ++i)
        EXPECT_NO_THROW(
            WriteErrorLog(1, QStringLiteral("x"), QStringLiteral("TrayControlErr.TXT")));
    // The missing folders are not created on the way to the log.
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("no"))));
    ASSERT_EQ(boxes.prompts().size(), 2u) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("err.txt")));
    EXPECT_TRUE(boxes.prompts()[1].contains(QStringLiteral("TrayControlErr.TXT")));
}

// ---- Program log ----------------------------------------------------------------------------

class ProgramLog : public ::testing::Test {
protected:
    // Clears the set program folder after each test so the next one works it out again.
    void TearDown() override { SetProgramFolder(QString()); }
    testsupport::TempCurrentFolder dir;
};

// The folder set here decides AppPathSlash, which is the folder with one trailing slash, and
// ProgramLogPath, which is SMSOrlimar.LOG in it.
TEST_F(ProgramLog, LinesCarryTimeThreadInstanceAndVersion) {
    SetProgramFolder(dir.path());
    EXPECT_EQ(AppPathSlash(), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(ProgramLogPath(), dir.path() + QStringLiteral("/SMSOrlimar.LOG"));
    // True gives the five tab-separated fields (time, thread, instance, version, message); false
    // writes the message alone.
    WriteProgramLog(QStringLiteral("clsReply.Save failed"), true);
    WriteProgramLog(QStringLiteral("bare"), false);
    const QStringList lines =
        QString::fromUtf8(readAll(ProgramLogPath())).split(QStringLiteral("\r\n"));
    // Splitting on CR LF leaves an empty last piece, so two lines give three pieces.
    ASSERT_EQ(lines.size(), 3);  // two lines, each ended by CR LF
    EXPECT_TRUE(lines[2].isEmpty());
    const QStringList fields = lines[0].split(QLatin1Char('\t'));
    ASSERT_EQ(fields.size(), 5);
    EXPECT_FALSE(fields[0].isEmpty());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Thread:\\d+$")).match(fields[1]).hasMatch());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Inst:\\d+$")).match(fields[2]).hasMatch());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^Ver:\\d+\\.\\d+\\.\\d+$")).match(fields[3]).hasMatch());
    EXPECT_EQ(fields[3], QStringLiteral("Ver:2.8.9"));  // the release the About box names
    EXPECT_EQ(fields[4], QStringLiteral("clsReply.Save failed"));
    EXPECT_EQ(lines[1], QStringLiteral("bare"));
}

TEST_F(ProgramLog, LogsAreCreatedReadableByTheUserAlone) {
    // With the umask UsualUmask sets, both logs are expected at 0600, which is read and write for
    // the owner only.
    testsupport::UsualUmask umask;
    SetProgramFolder(dir.path());
    WriteProgramLog(QStringLiteral("clsReply.Save failed for 0412 345 678"), true);
    WriteErrorLog(5, QStringLiteral("0412 345 678"), QString());
    EXPECT_EQ(testsupport::modeOf(ProgramLogPath()), 0600);
    EXPECT_EQ(testsupport::modeOf(dir.file(QStringLiteral("SMSOrlimar_Err_Log.TXT"))), 0600);
}

TEST_F(ProgramLog, AFolderThatCannotBeWrittenReachesTheCaller) {
    SetProgramFolder(dir.file(QStringLiteral("missing")));
    // Unlike WriteErrorLog, a program log that cannot be written throws platform::RuntimeError to
    // the caller.
    EXPECT_THROW(WriteProgramLog(QStringLiteral("x")), platform::RuntimeError);
}

TEST_F(ProgramLog, ProgramFolderIsTheExecutablesOrElseTheWorkingFolder) {
    // As the program works it out, without the folder the tests name.
    const QByteArray named = qgetenv("ORLIMAR_PROGRAM_FOLDER");
    qunsetenv("ORLIMAR_PROGRAM_FOLDER");
    const std::shared_ptr<void> restore(nullptr,
                                        [&](void*) { qputenv("ORLIMAR_PROGRAM_FOLDER", named); });
    SetProgramFolder(QString());
    const QString folder = AppPathSlash();
    EXPECT_TRUE(folder.endsWith(QLatin1Char('/')));
    EXPECT_FALSE(folder.endsWith(QStringLiteral("//")));
    const QString exeDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    // Either the executable's folder or the current folder is accepted, each with exactly one
    // trailing slash.
    EXPECT_TRUE(folder == exeDir || folder == QDir::currentPath() + QLatin1Char('/'));
    // The root gets no second slash, so the log path is "/SMSOrlimar.LOG".
    SetProgramFolder(QStringLiteral("/"));
    EXPECT_EQ(ProgramLogPath(), QStringLiteral("/SMSOrlimar.LOG"));
}

// Tests, and the programs they start, log into a temporary folder, never into the build.
TEST_F(ProgramLog, TheNamedFolderStandsForTheExecutables) {
    const QString named = qEnvironmentVariable("ORLIMAR_PROGRAM_FOLDER");
    // The test run must set the variable. With it set, a cleared program folder resolves to that
    // folder and not to the executable's.
    ASSERT_FALSE(named.isEmpty());
    SetProgramFolder(QString());
    EXPECT_EQ(AppPathSlash(), named + QLatin1Char('/'));
    EXPECT_NE(AppPathSlash(), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
}

// ---- Whole-file text ------------------------------------------------------------------------

// Files of other programs, in a folder of their own beside the working folder.
TEST(TextFiles, WriteTextFileWritesExactlyTheText) {
    testsupport::TempCurrentFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("docs")));
    const QString path = dir.file(QStringLiteral("docs/out.txt"));
    writeBytes(path, QByteArray("an older and longer content\r\n"));
    // The texts are empty, one without a line end, CR LF lines and non-ASCII. Each write fully
    // replaces the longer earlier content and stores UTF-8 that reads back equal.
    for (const QString& text :
         {QString(), QStringLiteral("no line end"), QStringLiteral("two\r\nlines\r\n"),
          QStringLiteral("\u00e9t\u00e9 \u20ac")}) {
        WriteTextFile(QStringLiteral("docs\\OUT.TXT"), text);  // finds out.txt whatever the case
        EXPECT_EQ(readAll(path), text.toUtf8());
        EXPECT_EQ(ReadTextFile(path), text);
    }
    // Only out.txt remains, so the upper-case name made no second file.
    EXPECT_EQ(QDir(dir.file(QStringLiteral("docs"))).entryList(QDir::Files),
              QStringList{QStringLiteral("out.txt")});
}

TEST(TextFiles, ReadTextFileTakesUtf8ElseWindows1252) {
    testsupport::TempCurrentFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("docs")));
    // a.txt holds é as two UTF-8 bytes. b.txt holds bytes that are not valid UTF-8, so they are
    // read as Windows-1252, where 0xE9 is é and 0x80 is the euro sign.
    writeBytes(dir.file(QStringLiteral("docs/a.txt")), QByteArray("caf\xc3\xa9\r\n"));
    writeBytes(dir.file(QStringLiteral("docs/b.txt")), QByteArray("caf\xe9 \x80\r\n"));
    EXPECT_EQ(ReadTextFile(QStringLiteral("docs/a.txt")), QStringLiteral("caf\u00e9\r\n"));
    EXPECT_EQ(ReadTextFile(QStringLiteral(".\\docs\\B.TXT")),
              QStringLiteral("caf\u00e9 \u20ac\r\n"));
}

TEST(TextFiles, FailuresReachTheCaller) {
    testsupport::TempCurrentFolder dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("docs")));
    try {
        ReadTextFile(QStringLiteral("docs\\absent.txt"));
        FAIL() << "no error";
    } catch (const platform::RuntimeError& e) {
        // A missing file gives error number 53 with the description "File not found".
        EXPECT_EQ(e.number(), 53);
        EXPECT_EQ(e.description(), QStringLiteral("File not found"));
    }
    // Writing into a missing folder also throws rather than creating the folders.
    EXPECT_THROW(WriteTextFile(QStringLiteral("no\\such\\folder\\x.txt"), QStringLiteral("x")),
                 platform::RuntimeError);
}

// A name outside the working folder that is there but is no file is said to be what it is, not
// missing, and a FIFO is never waited on; a missing name keeps 53, which callers rely on, and a
// link to a file is read through.
TEST(TextFiles, ANameThatIsNoFileIsToldApartFromAMissingOne) {
    testsupport::TempCurrentFolder dir;
    QTemporaryDir elsewhere;
    const auto at = [&](const char* name) { return elsewhere.filePath(QLatin1String(name)); };
    // The setup puts a folder and a FIFO under .txt names, plus a real file.
    ASSERT_TRUE(QDir().mkpath(at("folder.txt")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("fifo.txt")).constData(), 0600), 0);
    writeBytes(at("real.txt"), "read\r\n");
    // It also makes three links: one to the file, one to the FIFO and one to nothing.
    for (const auto& [link, to] : {std::pair{"tofile.txt", "real.txt"},
                                   {"tofifo.txt", "fifo.txt"},
                                   {"dangling.txt", "absent.txt"}})
        ASSERT_EQ(::symlink(QFile::encodeName(at(to)).constData(),
                            QFile::encodeName(at(link)).constData()),
                  0);
    const struct {
        const char* name;
        // Also, in these cases a path through a file as if it were a folder and a dangling link
        // both count as missing. A folder or FIFO, even behind a link, gives PermissionDenied with
        // a message naming it.
        long number;  // 0: read
        const char* says;
    } cases[] = {
        {"absent.txt", platform::err::FileNotFound, "File not found"},
        {"nofolder/absent.txt", platform::err::FileNotFound, "File not found"},
        {"real.txt/absent.txt", platform::err::FileNotFound, "File not found"},
        {"dangling.txt", platform::err::FileNotFound, "File not found"},
        {"folder.txt", platform::err::PermissionDenied, "folder.txt is a folder, not a file."},
        {"fifo.txt", platform::err::PermissionDenied, "fifo.txt is not a plain file"},
        {"tofifo.txt", platform::err::PermissionDenied, "tofifo.txt is not a plain file"},
        {"tofile.txt", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // If the read returns, the case must be one expecting success. If it throws, the
            // number and part of the description must match the case.
            EXPECT_EQ(ReadTextFile(at(c.name)), QStringLiteral("read\r\n"));
            EXPECT_EQ(c.number, 0) << "read";
        } catch (const platform::RuntimeError& e) {
            EXPECT_EQ(e.number(), c.number);
            EXPECT_TRUE(e.description().contains(QLatin1String(c.says)))
                << e.description().toStdString();
        }
    }
}

// A name the working folder's table does not hold is neither read nor written there, by any
// path that reaches the folder (its own name, a relative one, a link to the folder), whatever
// stands under the name: another user could have put it there.
TEST(TextFiles, ANameOfTheWorkingFolderOutsideItsTableIsRefused) {
    testsupport::TempCurrentFolder dir;
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("precious.txt"));
    writeBytes(outside, "the user's own file\r\n");
    const QString viaLink = elsewhere.filePath(QStringLiteral("to-work"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path()).constData(),
                        QFile::encodeName(viaLink).constData()),
              0);
    // What stands at notes.txt in the working folder before each case: nothing, a planted file, or
    // a link to the file outside.
    enum class Stands { Nothing, File, LinkOut };
    struct Case {
        const char* what;
        QString path;
        Stands stands;
    };
    // notes.txt is not in the working folder's table. The cases reach it by a bare name, a ".\\"
    // name, its absolute path, and a path through a link to the folder.
    const std::vector<Case> cases = {
        {"relative, nothing there", QStringLiteral("notes.txt"), Stands::Nothing},
        {"relative, a file there", QStringLiteral(".\\notes.txt"), Stands::File},
        {"absolute, a link out", dir.file(QStringLiteral("notes.txt")), Stands::LinkOut},
        {"through a link to the folder", viaLink + QStringLiteral("/notes.txt"), Stands::LinkOut},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString at = dir.file(QStringLiteral("notes.txt"));
        ::unlink(QFile::encodeName(at).constData());
        if (c.stands == Stands::File) writeBytes(at, "planted\r\n");
        if (c.stands == Stands::LinkOut) {
            ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(),
                                QFile::encodeName(at).constData()),
                      0);
        }
        // A read and a write are both tried. Each must throw PermissionDenied naming notes.txt and
        // telling the user to move it.
        for (const bool write : {false, true}) {
            try {
                if (write)
                    WriteTextFile(c.path, QStringLiteral("overwritten"));
                else
                    (void)ReadTextFile(c.path);
                ADD_FAILURE() << (write ? "written" : "read");
            } catch (const platform::RuntimeError& e) {
                EXPECT_EQ(e.number(), platform::err::PermissionDenied);
                EXPECT_TRUE(e.description().contains(QStringLiteral("notes.txt")))
                    << e.description().toStdString();
                EXPECT_TRUE(e.description().contains(QStringLiteral("Move notes.txt")))
                    << e.description().toStdString();
            }
        }
        // The file outside is unchanged, so neither call followed the link to it.
        EXPECT_EQ(readAll(outside), QByteArray("the user's own file\r\n"));
        // Whatever was put at the name is still there, and nothing was made where there was
        // nothing.
        EXPECT_EQ(QFileInfo(at).exists() || QFileInfo(at).isSymLink(), c.stands != Stands::Nothing);
        if (c.stands == Stands::File) {
            // The planted file was neither read into the program nor overwritten.
            EXPECT_EQ(readAll(at), QByteArray("planted\r\n"));
        }
    }
    // A name of the table is still taken, through the folder.
    WriteTextFile(QStringLiteral("Template1.TPL"), QStringLiteral("Dear"));
    // Template1.TPL is in the table, so it is written and then read back under a lower-case name.
    EXPECT_EQ(ReadTextFile(QStringLiteral("template1.tpl")), QStringLiteral("Dear"));
}

// ---- Version test ---------------------------------------------------------------------------

TEST(WinVersionInfo, Selector17IsTheNtFamilyWithMajorVersion6) {
    struct Case {
        OsVersion v;
        bool expected;
    };
    // Selector 17 is true only for the NT platform with major 6, whatever the minor and build. NT
    // 5 and 10, platform id 1 and the POSIX id give false. Selector 18 is false in every case.
    const std::vector<Case> cases = {
        {{PlatformNT, 6, 1, 7601}, true},
        {{PlatformNT, 6, 3, 9600}, true},
        {{PlatformNT, 5, 1, 2600}, false},
        {{PlatformNT, 10, 0, 19045}, false},
        {{1, 6, 0, 0}, false},
        {{PlatformPosix, 6, 1, 0}, false},
    };
    for (const Case& c : cases) {
        SetOsVersion(c.v);
        EXPECT_EQ(WinVersionInfo(17), c.expected) << c.v.platformId << " " << c.v.major;
        EXPECT_FALSE(WinVersionInfo(18));
    }
    // Drops the set record, so QueryOsVersion reports this system, which is expected to be POSIX
    // with a positive major taken from the kernel release.
    ResetOsVersion();
    // This system is no NT: the record comes from the kernel's release.
    const OsVersion system = QueryOsVersion();
    EXPECT_EQ(system.platformId, PlatformPosix);
    EXPECT_GT(system.major, 0u);
    EXPECT_FALSE(WinVersionInfo(17));
}

// ---- Lists ----------------------------------------------------------------------------------

TEST(ListIndexOfItemData, FindsTheFirstItemWithTheNumber) {
    struct Case {
        std::vector<long> items;
        long number;
        int expected;
    };
    // An empty list gives -1. Duplicates give the first index, so 3 in {5,3,3} is at 1. A missing
    // number gives -1. 0 and -1 compare as plain numbers, and the largest 32-bit value
    // round-trips.
    const std::vector<Case> cases = {
        {{}, 3, -1},        {{5, 3, 3}, 3, 1}, {{5, 3, 3}, 5, 0},
        {{5, 3, 3}, 4, -1}, {{-1, 0}, 0, 1},   {{2147483647}, 2147483647, 0},
    };
    for (const Case& c : cases) {
        QListWidget list;
        QComboBox combo;
        // Each number is stored as user data on both a list widget item and a combo box entry, and
        // both widgets must give the same index.
        for (long n : c.items) {
            auto* item = new QListWidgetItem(QStringLiteral("entry %1").arg(n), &list);
            item->setData(Qt::UserRole, static_cast<qlonglong>(n));
            combo.addItem(QStringLiteral("entry %1").arg(n), static_cast<qlonglong>(n));
        }
        EXPECT_EQ(ListIndexOfItemData(&list, c.number), c.expected);
        EXPECT_EQ(ListIndexOfItemData(&combo, c.number), c.expected);
    }
    // An item never given a number counts as number 0.
    QListWidget noData;
    new QListWidgetItem(QStringLiteral("no number"), &noData);
    // Index 0 for number 0 shows missing data reads as 0, while 1 matches nothing.
    EXPECT_EQ(ListIndexOfItemData(&noData, 0), 0);
    EXPECT_EQ(ListIndexOfItemData(&noData, 1), -1);
}

// ---- Folder picker --------------------------------------------------------------------------

TEST(BrowseForFolder, AddsOneTrailingSeparatorAndGivesEmptyWhenCancelled) {
    struct Case {
        QString picked;
        QString expected;
    };
    // Cancelling gives empty text. A picked folder gets one trailing "/" unless it already ends in
    // one, so "/" and "/home/u/" come back unchanged.
    const std::vector<Case> cases = {
        {QString(), QString()},
        {QStringLiteral("/home/u/backup"), QStringLiteral("/home/u/backup/")},
        {QStringLiteral("/"), QStringLiteral("/")},
        {QStringLiteral("/home/u/"), QStringLiteral("/home/u/")},
    };
    QString seenTitle;
    for (const Case& c : cases) {
        // The picker is replaced by a lambda that records the title it was given and returns the
        // case's folder.
        SetFolderPicker([&](QWidget*, const QString& title) {
            seenTitle = title;
            return c.picked;
        });
        EXPECT_EQ(BrowseForFolder(QStringLiteral("Select the Backup DESTINATION Folder")),
                  c.expected);
    }
    // An empty function puts the usual picker back for later tests.
    SetFolderPicker({});
    EXPECT_EQ(seenTitle, QStringLiteral("Select the Backup DESTINATION Folder"));
}

}  // namespace
