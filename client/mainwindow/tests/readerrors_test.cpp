// A read of an outside file that fails part-way (a bad sector, a network share gone: EIO) is an
// error, never the end of the file: each reader tells it by name, and nothing of what it read
// before is acted on. The failing disk is the preloaded fault library (testpeers/iofault): the
// first read of the file gets half of what it asks, and every later one fails; each reader runs
// in a copy of this test program started under it, and says what it made of the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

#include "client/contacts/desktopcontacts.h"
#include "client/mainwindow/mainwindowhost.h"
#include "client/messaging/hosts.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/tests/fakehosts.h"
#include "client/records/basGeneral.h"
#include "client/records/clsCSV_Read.h"
#include "client/records/foldernames.h"
#include "client/records/settingsapp.h"
#include "client/reminders/pickupfile.h"
#include "client/reminders/pickuprun.h"
#include "groupimport/spreadsheet.h"
#include "platform/base/error.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/ui/messagebox.h"

namespace readerrors {

constexpr int kRecords = 3000;

QByteArray csvRecords() {
    QByteArray out;
    for (int i = 1; i <= kRecords; ++i)
        out += QByteArrayLiteral("0413") + QByteArray::number(100000 + i) +
               QByteArrayLiteral(",Patient ") + QByteArray::number(i) + QByteArrayLiteral(",,M") +
               QByteArray::number(i) +
               QByteArrayLiteral(",Your appointment is tomorrow at 10:30 with Dr Lee.\r\n");
    return out;
}

QByteArray vcards() {
    QByteArray out;
    for (int i = 1; i <= kRecords; ++i)
        out += QByteArrayLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Patient ") +
               QByteArray::number(i) + QByteArrayLiteral("\r\nTEL;TYPE=CELL:0413") +
               QByteArray::number(100000 + i) + QByteArrayLiteral("\r\nEND:VCARD\r\n");
    return out;
}

QByteArray iniKeys() {
    QByteArray out = "[Kept]\n";
    for (int i = 1; i <= kRecords; ++i)
        out += QByteArrayLiteral("Key") + QByteArray::number(i) + QByteArrayLiteral("=value ") +
               QByteArray::number(i) + '\n';
    return out;
}

// What a reader made of the file: "READ <records>" or "FAILED <why>".
using Reader = std::function<QString(const QString& path)>;

QString read(qsizetype records) { return QStringLiteral("READ %1").arg(records); }
QString failed(const QString& why) { return QStringLiteral("FAILED ") + why; }

// The file at `path` put in the settings file's place (the fault follows its name); "" when
// it could not be.
QString placeSettings(const QString& path) {
    const QString ini = platform::settings::settingsFilePath(QStringLiteral("SMSOrlimar"));
    QFile::remove(ini);
    QDir().mkpath(QFileInfo(ini).absolutePath());
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(ini).constData()) != 0)
        return QString();
    return ini;
}

// What the user was told in boxes and tray balloons, once the queued tellings have run.
QStringList toldOf(const platform::ui::MsgBoxScript& boxes, const fakes::Tray& tray) {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    QStringList told = boxes.prompts();
    for (const auto& b : tray.balloons) told << QStringLiteral("BALLOON ") + b.prompt;
    return told;
}

struct ReaderCase {
    const char* name;
    const char* file;  // the name the fixture is written under
    QByteArray (*bytes)();
    Reader reader;
    const char* failing = nullptr;  // what the failing files' paths hold; the file's name if none
};

// The message file at `path` dropped into a Send folder beside it and taken by the scan.
QString unattendedPickup(const QString& path, bool windowUp) {
    const QString base = QFileInfo(path).absolutePath();
    const QString dropped = base + QStringLiteral("/Send/") + QFileInfo(path).fileName();
    QDir(base).mkpath(QStringLiteral("Send"));
    if (!QFile::copy(path, dropped)) return failed(QStringLiteral("not dropped"));
    basGeneral::SetProgramFolder(base);
    platform::settings::SaveSetting(MSMS::SettingsApp, QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"), base);
    platform::ui::MsgBoxScript boxes;
    fakes::Tray tray;
    messaging::MainWindowLoaded() = windowUp;
    // The fixture's numbers are Australian.
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    reminders::TakePickupFile({dropped, false});
    const QStringList told = toldOf(boxes, tray);
    MSMS::CurrentAccount().CountryZone.clear();
    messaging::MainWindowLoaded() = false;
    if (told.size() != 1) return QStringLiteral("TOLD %1 TIMES: ").arg(told.size()) + told.join(u'|');
    const bool balloon = told[0].startsWith(QLatin1String("BALLOON "));
    if (balloon == windowUp) return QStringLiteral("TOLD THE WRONG WAY: ") + told[0];
    if (windowUp && boxes.shown()[0].flags != (platform::ui::OKOnly | platform::ui::Exclamation))
        return QStringLiteral("TOLD IN AN UNEXPECTED BOX: ") + told[0];
    return failed(told[0]);
}

const ReaderCase kReaders[] = {
    // The one text reader: simple lists, the appointment sources' whole files.
    {"TextFile", "list.txt", csvRecords,
     [](const QString& path) {
         try {
             return read(basGeneral::ReadTextFile(path).count(u'\n'));
         } catch (const platform::RuntimeError& e) {
             return failed(e.description());
         }
     }},
    {"CsvReader", "send.csv", csvRecords,
     [](const QString& path) {
         clsCSV_Read reader;
         reader.setFilename(path);
         qsizetype n = 0;
         while (reader.LoadNextLine()) ++n;
         return reader.ReadFailure().isEmpty() ? read(n) : failed(reader.ReadFailure());
     }},
    {"PickupFile", "SilentSend1.csv", csvRecords,
     [](const QString& path) {
         const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
         const reminders::PickupFile file =
             reminders::ReadPickupFile(fd, QFileInfo(path).fileName());
         return file.unread.isEmpty() ? read(static_cast<qsizetype>(file.records.size()))
                                      : failed(file.unread + QStringLiteral(" records ") +
                                               QString::number(file.records.size()));
     }},
    {"SheaflowText", "members.csv", csvRecords,
     [](const QString& path) {
         try {
             const auto sheet = sheaflow::OpenSpreadsheet(path);
             qsizetype n = 0;
             while (!sheet->cell(1, static_cast<int>(n + 1)).isEmpty()) ++n;
             return read(n);
         } catch (const platform::RuntimeError& e) {
             return failed(e.description());
         }
     }},
    {"VCard", "contacts.vcf", vcards,
     [](const QString& path) {
         contacts::VCardFileSource source(path);
         const auto items = source.Items();
         return items ? read(static_cast<qsizetype>(items->size())) : failed(source.Note());
     }},
    // The version-1 files, read through the working folder's object.
    {"Version1Grid", "SMSOut", csvRecords,
     [](const QString& path) {
         QDir::setCurrent(QFileInfo(path).absolutePath());
         const platform::files::FileBytes bytes =
             records::WorkingFolderFiles()->read(QFileInfo(path).fileName());
         return bytes ? read(bytes.bytes.count('\n')) : failed(bytes.why);
     }},
    // A save copies what the settings file holds into the file that replaces it.
    {"SettingsSave", "orlimar-settings.ini", iniKeys,
     [](const QString& path) {
         // The file the user had, in the settings' place.
         const QString ini = placeSettings(path);
         if (ini.isEmpty()) return failed(QStringLiteral("no settings file"));
         struct stat before {};
         ::stat(QFile::encodeName(ini).constData(), &before);
         platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("New"),
                                         QStringLiteral("Key"), QStringLiteral("value"));
         QString why;
         const bool kept = platform::settings::FlushSettings(&why);
         struct stat after {};
         ::stat(QFile::encodeName(ini).constData(), &after);
         // Replaced, it is a file of its own, and the one the user had stays as it was.
         const bool replaced = after.st_ino != before.st_ino;
         if (!kept) return failed(why + (replaced ? QStringLiteral(" (replaced)") : QString()));
         QFile saved(ini);
         if (!saved.open(QIODevice::ReadOnly)) return failed(saved.errorString());
         return read(saved.readAll().count("=value "));
     },
     ".ini"},
    // The settings as the program reads them: a file it cannot read is told in one box, however
    // often it is read, and none of it is taken for the user's settings.
    {"SettingsRead", "orlimar-settings.ini", iniKeys,
     [](const QString& path) {
         if (placeSettings(path).isEmpty()) return failed(QStringLiteral("no settings file"));
         mainwindow::InstallMainWindow();
         platform::ui::MsgBoxScript boxes;
         fakes::Tray tray;
         qsizetype n = 0;
         for (int round = 0; round < 2; ++round) {
             n = 0;
             for (int i = 1; i <= kRecords; ++i)
                 if (!platform::settings::GetSetting(QStringLiteral("SMSOrlimar"),
                                                     QStringLiteral("Kept"),
                                                     QStringLiteral("Key%1").arg(i))
                          .isEmpty())
                     ++n;
             QCoreApplication::processEvents();
         }
         const QStringList told = toldOf(boxes, tray);
         if (told.isEmpty()) return read(n);
         if (told.size() > 1) return QStringLiteral("TOLD %1 TIMES").arg(told.size());
         return failed(told[0] + QStringLiteral(" records ") + QString::number(n));
     },
     ".ini"},
};

// Work no one watches: a message file dropped for sending without review. Its failed read is
// told once, the way the background tells (a tray balloon with no window up, else a box), and
// never in a box that holds the scan while it waits for an answer.
const ReaderCase kUnattended[] = {
    {"UnattendedPickupInTray", "SilentSend1.csv", csvRecords,
     [](const QString& path) { return unattendedPickup(path, false); }, "/Send/SilentSend1.csv"},
    {"UnattendedPickupWindowUp", "SilentSend1.csv", csvRecords,
     [](const QString& path) { return unattendedPickup(path, true); }, "/Send/SilentSend1.csv"},
};

// The copy of the test program under the failing disk.
TEST(ReadErrorChild, DISABLED_Reads) {
    const QString name = qEnvironmentVariable("ORLIMAR_READER");
    const QString path = qEnvironmentVariable("ORLIMAR_READER_FILE");
    platform::ui::MsgBoxScript boxes;  // the reader's own boxes are answered by default
    const auto run = [&](const ReaderCase& c) {
        if (name != QLatin1String(c.name)) return;
        std::printf("OUTCOME %s\n", qPrintable(c.reader(path)));
        std::fflush(stdout);
    };
    for (const ReaderCase& c : kReaders) run(c);
    for (const ReaderCase& c : kUnattended) run(c);
}

QString runReader(const ReaderCase& c, const QString& path, bool faulty) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ORLIMAR_READER"), QString::fromLatin1(c.name));
    env.insert(QStringLiteral("ORLIMAR_READER_FILE"), path);
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) +
                   QStringLiteral(":verify_asan_link_order=0:detect_leaks=0"));
    env.remove(QStringLiteral("ORLIMAR_TEST_DATA_HOME"));
    if (faulty) {
        env.insert(QStringLiteral("LD_PRELOAD"),
                   QString::fromStdString(testsupport::built(ORLIMAR_IOFAULT)));
        env.insert(QStringLiteral("ORLIMAR_FAULT_CALLS"), QStringLiteral("read,pread"));
        env.insert(QStringLiteral("ORLIMAR_FAULT_MATCH"),
                   c.failing ? QString::fromLatin1(c.failing) : QFileInfo(path).fileName());
        env.insert(QStringLiteral("ORLIMAR_FAULT_NTH"), QStringLiteral("1"));
        env.insert(QStringLiteral("ORLIMAR_FAULT_ERROR"), QStringLiteral("cut"));
    }
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(),
            {QStringLiteral("--gtest_filter=ReadErrorChild.DISABLED_Reads"),
             QStringLiteral("--gtest_also_run_disabled_tests")});
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("TIMED OUT");
    }
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(QLatin1String("OUTCOME "))) return line.mid(8).trimmed();
    return QStringLiteral("NO OUTCOME");
}

bool writeFixture(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class ReadErrors : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ReadErrors, AFailedReadIsToldByNameAndNothingHalfReadIsTaken) {
    const ReaderCase& c = kReaders[GetParam()];
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(c.file));
    const QByteArray bytes = c.bytes();
    ASSERT_TRUE(writeFixture(path, bytes));
    // Without the fault, the whole file.
    EXPECT_EQ(runReader(c, path, false), read(kRecords));
    const QString outcome = runReader(c, path, true);
    EXPECT_TRUE(outcome.startsWith(QLatin1String("FAILED "))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(QLatin1String("Input/output error"))) << outcome.toStdString();
    EXPECT_TRUE(outcome.contains(QString::fromLatin1(c.file)) ||
                outcome.contains(QLatin1String(".ini")))
        << "the file is not named: " << outcome.toStdString();
    EXPECT_FALSE(outcome.contains(QLatin1String("(replaced)"))) << outcome.toStdString();
    if (outcome.contains(QLatin1String(" records "))) {
        EXPECT_TRUE(outcome.endsWith(QLatin1String(" records 0"))) << outcome.toStdString();
    }
    // The file itself is as it was.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadErrors, ::testing::Range(std::size_t{0}, std::size(kReaders)),
                         [](const auto& info) { return std::string(kReaders[info.param].name); });

TEST(ReadErrors, AFailedReadAtUnattendedWorkIsToldOnceAndNoBoxWaitsForAnAnswer) {
    for (const ReaderCase& c : kUnattended) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QString::fromLatin1(c.file));
        ASSERT_TRUE(writeFixture(path, c.bytes()));
        const QString outcome = runReader(c, path, true);
        EXPECT_TRUE(outcome.startsWith(QLatin1String("FAILED "))) << outcome.toStdString();
        EXPECT_TRUE(outcome.contains(QLatin1String("SilentSend1.csv could not be read to its end: "
                                                   "Input/output error")))
            << outcome.toStdString();
        EXPECT_TRUE(outcome.contains(QLatin1String("Nothing was sent from it")))
            << outcome.toStdString();
    }
}

}  // namespace readerrors
