// The names of the working and exchange folders' tables are matched by their exact spelling or
// with other ASCII case, never by Unicode case folding: a name another user makes to look like
// one of ours ("Client ſend Log.TXT", a Kelvin sign for "K") is not ours, and a log kept from
// its file by a name in another case says so once.
#include "client/records/foldernames.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "client/records/basGeneral.h"
#include "client/records/sendlog.h"
#include "platform/testsupport/filebytes.h"
#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/smalldisk.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/testsupport/twopcs.h"
#include "platform/ui/messagebox.h"

namespace foldernames_test {

using platform::files::FolderName;

// A name the row stands for: its pattern with each wildcard filled.
QString instanceOf(const FolderName& row) {
    QString name = row.pattern;
    name.replace(u'*', QStringLiteral("Send7")).replace(u'?', u'x');
    return name;
}

// Every character outside ASCII that Qt's case mapping takes for an ASCII letter, by letter.
const std::map<char16_t, QString>& lookAlikes() {
    static const std::map<char16_t, QString> table = [] {
        std::map<char16_t, QString> t;
        for (char32_t u = 0x80; u <= 0xFFFF; ++u) {
            const QChar c(static_cast<char16_t>(u));
            if (c.isSurrogate()) continue;
            for (const QChar mapped : {c.toCaseFolded(), c.toLower(), c.toUpper()}) {
                const char16_t m = mapped.unicode();
                if ((m >= u'a' && m <= u'z') || (m >= u'A' && m <= u'Z')) {
                    const char16_t lower = m | 0x20;
                    if (!t[lower].contains(c)) t[lower] += c;
                }
            }
        }
        return t;
    }();
    return table;
}

struct Variant {
    QString name;
    bool sameName;  // differs only in the case of ASCII letters
};

// The look-alikes of `name`: each ASCII letter in turn replaced by each character taken for it,
// and the name in ASCII lower and upper case.
std::vector<Variant> variantsOf(const QString& name) {
    std::vector<Variant> v;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))) continue;
        const auto found = lookAlikes().find(c | 0x20);
        if (found == lookAlikes().end()) continue;
        for (const QChar alike : found->second) {
            QString n = name;
            n[i] = alike;
            v.push_back({n, false});
        }
    }
    for (const QString& n : {name.toLower(), name.toUpper()})
        if (n != name) v.push_back({n, true});
    return v;
}

TEST(FolderNameLookAlikes, TheGeneratedTableHoldsTheKnownCases) {
    EXPECT_TRUE(lookAlikes().at(u's').contains(QChar(0x017F)));  // long s
    EXPECT_TRUE(lookAlikes().at(u'k').contains(QChar(0x212A)));  // Kelvin sign
}

// Over every name of both tables: a look-alike is no row and is never taken for the name; a name
// in other ASCII case is the name, as the program has always matched it.
TEST(FolderNameLookAlikes, OnlyAsciiCaseMakesTheSameName) {
    testsupport::TempCurrentFolder dir;
    for (const auto* table : {&records::WorkingFolderNames(), &records::ExchangeFolderNames()}) {
        const platform::files::SharedFolder folder(dir.path(), *table);
        for (const FolderName& row : *table) {
            const QString name = instanceOf(row);
            ASSERT_TRUE(folder.row(name)) << name.toStdString();
            for (const Variant& v : variantsOf(name)) {
                SCOPED_TRACE(name.toStdString() + " planted as " + v.name.toStdString());
                const QByteArray at = QFile::encodeName(dir.file(v.name));
                ASSERT_EQ(::mkfifo(at.constData(), 0666), 0);
                if (v.sameName) {
                    EXPECT_EQ(folder.spelled(name), v.name);
                    EXPECT_TRUE(folder.exists(name));
                    EXPECT_EQ(folder.present({name}), QStringList{name});
                } else {
                    // A pattern may still take the variant for another of its instances.
                    if (!row.pattern.contains(u'*')) {
                        EXPECT_FALSE(folder.row(v.name));
                    }
                    EXPECT_EQ(folder.spelled(name), name);
                    EXPECT_FALSE(folder.exists(name));
                    EXPECT_TRUE(folder.present({name}).isEmpty());
                }
                ::unlink(at.constData());
            }
        }
    }
}

// A log's use through the program, and the file it writes.
struct LogUse {
    const char* name;
    std::function<void()> write;
};

std::vector<LogUse> logUses() {
    return {
        {"Client Send Log.TXT", [] { records::AppendSendLog(QString(), 1, QStringLiteral("x")); }},
        {"Client Send Errors.Txt",
         [] { records::AppendSendLog(QStringLiteral("Client Send Errors.Txt"), 1, "x"); }},
        {"SMSOrlimar_Err_Log.TXT", [] { basGeneral::WriteErrorLog(1, QStringLiteral("x")); }},
        // The program log, kept in the working folder when the program's own is not writable;
        // its callers go on whatever it does.
        {"SMSOrlimar.LOG",
         [] {
             basGeneral::SetProgramFolder(QDir::currentPath());
             try {
                 basGeneral::WriteProgramLog(QStringLiteral("x"), false);
             } catch (const platform::RuntimeError&) {
             }
             basGeneral::SetProgramFolder(QString());
         }},
    };
}

// What another user of a sticky or shared folder plants: their own file where a second user can
// be had, else a FIFO, which the log refuses as well.
bool plantAt(const QString& path) {
    const QByteArray at = QFile::encodeName(path);
    if (!testsupport::canActAsOtherUser()) return ::mkfifo(at.constData(), 0666) == 0;
    return testsupport::asOtherUser([&] {
        const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return false;
        ::close(fd);
        return true;
    });
}

// A look-alike planted beside a log changes nothing: the log is written under its own name,
// nothing is said. Under the log's name in another ASCII case it keeps the log from being
// written, and the user is told once, naming the file, until the log is written again.
TEST(FolderNameLookAlikes, APlantedNameNeverSilencesALog) {
    for (const LogUse& use : logUses()) {
        const QString name = QString::fromUtf8(use.name);
        for (const Variant& v : variantsOf(name)) {
            SCOPED_TRACE(name.toStdString() + " planted as " + v.name.toStdString());
            testsupport::SharedFolder shared;
            ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
            const QString previous = QDir::currentPath();
            ASSERT_TRUE(QDir::setCurrent(shared.path()));
            platform::ui::MsgBoxScript boxes;
            ASSERT_TRUE(plantAt(shared.file(v.name)));
            use.write();
            use.write();
            if (v.sameName) {
                ASSERT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
                EXPECT_TRUE(boxes.prompts()[0].contains(v.name))
                    << boxes.prompts()[0].toStdString();
                EXPECT_FALSE(QFileInfo::exists(shared.file(name)));
                // Once the planted file is gone the log is written; a new refusal is told once
                // in a batch: not again in the same one, anew in the next.
                ASSERT_EQ(::unlink(QFile::encodeName(shared.file(v.name)).constData()), 0);
                use.write();
                EXPECT_TRUE(testsupport::fileBytes(shared.file(name)).contains("x\r\n"));
                ASSERT_EQ(::unlink(QFile::encodeName(shared.file(name)).constData()), 0);
                ASSERT_TRUE(plantAt(shared.file(v.name)));
                use.write();
                EXPECT_EQ(boxes.prompts().size(), 1u);
                records::BeginLogBatch();
                use.write();
                EXPECT_EQ(boxes.prompts().size(), 2u);
            } else {
                EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
                const QByteArray log = testsupport::fileBytes(shared.file(name));
                EXPECT_EQ(log.count("x\r\n"), 2) << log.toStdString();
            }
            ASSERT_TRUE(QDir::setCurrent(previous));
        }
    }
}

}  // namespace foldernames_test

namespace foldernames_test {

// A log whose file opens but takes no more bytes (a full disk, here a file-size limit) loses its
// lines just as one that cannot be opened: the user is told once, naming the file.
TEST(FolderLogs, AFullDiskIsToldOnceLikeARefusedFile) {
    for (const LogUse& use : logUses()) {
        const QString name = QString::fromUtf8(use.name);
        SCOPED_TRACE(name.toStdString());
        testsupport::TempCurrentFolder folder;
        platform::ui::MsgBoxScript boxes;
        use.write();  // the log is there and is written
        ASSERT_TRUE(boxes.prompts().isEmpty());
        const QByteArray before = testsupport::fileBytes(folder.file(name));
        ASSERT_FALSE(before.isEmpty());
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto oldSignal = ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit full = old;
        full.rlim_cur = static_cast<rlim_t>(before.size());
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
        use.write();
        use.write();
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(testsupport::fileBytes(folder.file(name)), before);  // the lines are lost
        EXPECT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
        if (!boxes.prompts().isEmpty()) {
            EXPECT_TRUE(boxes.prompts()[0].contains(name)) << boxes.prompts()[0].toStdString();
        }
    }
}

}  // namespace foldernames_test

namespace foldernames_test {

// Another user of a sticky folder who puts a file under a log's name in other case and takes it
// away again, in turn, while a batch writes its lines: however often the log is refused and
// written again, the batch is interrupted by one box, not one per round.
TEST(FolderLogs, AFilePlantedAndTakenAwayInTurnIsToldOnceInABatch) {
    constexpr int Rounds = 20;
    for (const LogUse& use : logUses()) {
        const QString name = QString::fromUtf8(use.name);
        const QString planted = name.toUpper();
        SCOPED_TRACE(name.toStdString());
        testsupport::SharedFolder shared;
        ::chmod(QFile::encodeName(shared.path()).constData(), 01777);
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(shared.path()));
        platform::ui::MsgBoxScript boxes;
        for (int i = 0; i < Rounds; ++i) {
            ASSERT_TRUE(plantAt(shared.file(planted)));
            use.write();  // refused: the name is held
            ASSERT_EQ(::unlink(QFile::encodeName(shared.file(planted)).constData()), 0);
            use.write();  // written
            ASSERT_EQ(::unlink(QFile::encodeName(shared.file(name)).constData()), 0);
        }
        EXPECT_EQ(boxes.prompts().size(), 1u);
        QDir::setCurrent(previous);
    }
}

}  // namespace foldernames_test

namespace foldernames_test {

// A refused log is told in a box that does not wait for an answer: an unattended run (scheduled
// reminders, a silent pickup send) that meets it goes on with no one at the screen.
TEST(FolderLogs, ARefusedLogNeverStopsTheWorkOnABox) {
    for (const LogUse& use : logUses()) {
        const QString name = QString::fromUtf8(use.name);
        SCOPED_TRACE(name.toStdString());
        testsupport::TempCurrentFolder folder;
        ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(name.toUpper())).constData(), 0666), 0);
        const platform::ui::MsgBoxScript::RealBoxes real;
        bool waited = false;  // a modal box came up and the write waited on it
        QTimer::singleShot(0, [&waited] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                waited = true;
                modal->close();
            }
        });
        use.write();
        EXPECT_FALSE(waited);
        QMessageBox* shown = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) shown = box;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text().contains(name.toUpper())) << shown->text().toStdString();
        EXPECT_FALSE(shown->isModal());
        shown->close();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

}  // namespace foldernames_test

namespace foldernames_test {

// One entry longer than a log holds (a notice naming a whole file of junk) is cut, at a
// character's start and saying how much was left out, so no one entry passes a log's size.
TEST(FolderLogs, AnEntryLongerThanALogHoldsIsCut) {
    const QString huge = QString(3'000'000, QChar(0x00E9));  // 6 MB of UTF-8
    const std::vector<LogUse> uses = {
        {"Client Send Log.TXT", [&] { records::AppendSendLog(QString(), 1, huge); }},
        {"SMSOrlimar_Err_Log.TXT", [&] { basGeneral::WriteErrorLog(1, huge); }},
        {"SMSOrlimar.LOG",
         [&] {
             basGeneral::SetProgramFolder(QDir::currentPath());
             basGeneral::WriteProgramLog(huge, false);
             basGeneral::SetProgramFolder(QString());
         }},
    };
    for (const LogUse& use : uses) {
        const QString name = QString::fromUtf8(use.name);
        SCOPED_TRACE(name.toStdString());
        testsupport::TempCurrentFolder folder;
        use.write();
        const QByteArray logged = testsupport::fileBytes(folder.file(name));
        EXPECT_LE(logged.size(), records::LogEntryLimit);
        EXPECT_GT(logged.size(), records::LogEntryLimit - 100);
        const qsizetype kept = logged.indexOf(" [cut: ");
        ASSERT_GT(kept, 0) << logged.right(80).toStdString();
        // Whole characters before the note, and the note's count adds up to the entry.
        EXPECT_EQ(QString::fromUtf8(logged.left(kept)).toUtf8(), logged.left(kept));
        EXPECT_FALSE(QString::fromUtf8(logged.left(kept)).contains(QChar::ReplacementCharacter));
        const QByteArray left = logged.mid(kept + 7, logged.indexOf(' ', kept + 7) - kept - 7);
        EXPECT_TRUE(logged.endsWith(" more bytes not kept]\n")) << logged.right(80).toStdString();
        EXPECT_GT(left.toLongLong(), 5'000'000);
    }
    // An entry within the limit is written whole.
    const QByteArray small = "12345\n";
    EXPECT_EQ(records::LogEntryCut(small), small);
    const QByteArray atLimit(records::LogEntryLimit, 'x');
    EXPECT_EQ(records::LogEntryCut(atLimit), atLimit);
}

// Years of lines: a log at its size limit goes aside as "<name>.old" and starts again, so each
// log keeps at most twice the limit; the next time the older lines replace the ones before.
TEST(FolderLogs, ALogAtItsSizeGoesAsideAndStartsAgain) {
    std::vector<LogUse> uses = logUses();
    // A log named by a path of its own, as the socket trace writes it.
    uses.push_back({"Activity.log", [] {
                        const records::PlacedFile file =
                            records::PlaceFile(QStringLiteral(".\\Activity.log"));
                        QFile f;
                        if (file.openLog(f)) (void)file.appendLog(f, "x\r\n");
                    }});
    for (const LogUse& use : uses) {
        const QString name = QString::fromUtf8(use.name);
        SCOPED_TRACE(name.toStdString());
        testsupport::TempCurrentFolder folder;
        platform::ui::MsgBoxScript boxes;
        for (const char fill : {'a', 'b'}) {
            {
                QFile f(folder.file(name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                ASSERT_TRUE(f.write(QByteArray(1024, fill)));
                ASSERT_TRUE(f.resize(records::LogSizeLimit));
            }
            use.write();
            const QByteArray now = testsupport::fileBytes(folder.file(name));
            EXPECT_TRUE(now.endsWith("x\r\n")) << now.left(80).toStdString();
            EXPECT_LT(now.size(), 1024);
            const QByteArray old = testsupport::fileBytes(folder.file(name + ".old"));
            EXPECT_EQ(old.size(), records::LogSizeLimit);
            EXPECT_EQ(old.left(1), QByteArray(1, fill));
        }
        // A log under the limit is written where it is.
        use.write();
        EXPECT_EQ(testsupport::fileBytes(folder.file(name)).count("x\r\n"), 2);
        EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
    }
}

}  // namespace foldernames_test

namespace foldernames_test {

// What may stand under "<log>.old" when a log reaches its size.
struct AtOld {
    const char* what;
    bool usersOwn;  // the user's older lines, or a second name of a file of the user's
    std::function<bool(const QByteArray& at, const QByteArray& precious)> plant;
};

// Only the user's own older lines give way to the full log. Anything else there (a link, a FIFO,
// a folder, another user's file) is left as it is and told once in a batch, and the log is
// written on under its own name, losing no line.
TEST(FolderLogs, WhatIsNotTheUsersUnderTheOldNameIsLeftAndToldOnce) {
    const std::vector<AtOld> table = {
        {"the user's older lines", true,
         [](const QByteArray& at, const QByteArray&) {
             QFile f(QFile::decodeName(at));
             return f.open(QIODevice::WriteOnly) && f.write("older\r\n") == 7;
         }},
        {"a second name of a file of the user's", true,
         [](const QByteArray& at, const QByteArray& precious) {
             return ::link(precious.constData(), at.constData()) == 0;
         }},
        {"a link to a file of the user's", false,
         [](const QByteArray& at, const QByteArray& precious) {
             return ::symlink(precious.constData(), at.constData()) == 0;
         }},
        {"a FIFO", false,
         [](const QByteArray& at, const QByteArray&) { return ::mkfifo(at.constData(), 0666) == 0; }},
        {"a folder", false,
         [](const QByteArray& at, const QByteArray&) { return ::mkdir(at.constData(), 0777) == 0; }},
        {"another user's file", false,
         [](const QByteArray& at, const QByteArray&) {
             return testsupport::asOtherUser([&] {
                 const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                 const bool ok = fd >= 0 && ::write(fd, "theirs\r\n", 8) == 8;
                 if (fd >= 0) ::close(fd);
                 return ok;
             });
         }},
    };
    const QByteArray kPrecious = "the user's own file\n";
    for (const LogUse& use : logUses()) {
        for (const AtOld& at : table) {
            if (!at.usersOwn && QByteArray(at.what).startsWith("another user") &&
                !testsupport::canActAsOtherUser())
                continue;
            const QString name = QString::fromUtf8(use.name);
            SCOPED_TRACE(name.toStdString() + " with " + at.what);
            testsupport::SharedFolder shared;
            QTemporaryDir mine;
            const QString previous = QDir::currentPath();
            ASSERT_TRUE(QDir::setCurrent(shared.path()));
            const QString precious = mine.filePath(QStringLiteral("precious"));
            {
                QFile f(precious);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(kPrecious);
            }
            {
                QFile f(shared.file(name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                ASSERT_TRUE(f.write(QByteArray(1024, 'a')));
                ASSERT_TRUE(f.resize(records::LogSizeLimit));
            }
            const QString old = shared.file(name + QStringLiteral(".old"));
            ASSERT_TRUE(at.plant(QFile::encodeName(old), QFile::encodeName(precious)));
            struct stat planted {};
            ASSERT_EQ(::lstat(QFile::encodeName(old).constData(), &planted), 0);
            platform::ui::MsgBoxScript boxes;
            records::BeginLogBatch();
            use.write();
            use.write();
            const QByteArray log = testsupport::fileBytes(shared.file(name));
            EXPECT_EQ(testsupport::fileBytes(precious), kPrecious);
            struct stat now {};
            ASSERT_EQ(::lstat(QFile::encodeName(old).constData(), &now), 0);
            if (at.usersOwn) {
                // Set aside: the new log holds both lines, the old name the full log.
                EXPECT_EQ(log.count("x\r\n"), 2) << log.left(80).toStdString();
                EXPECT_LT(log.size(), 1024);
                EXPECT_NE(now.st_ino, planted.st_ino);
                EXPECT_EQ(now.st_size, records::LogSizeLimit);
                EXPECT_TRUE(boxes.prompts().isEmpty())
                    << boxes.prompts().join(u'\n').toStdString();
            } else {
                EXPECT_EQ(now.st_ino, planted.st_ino);
                EXPECT_EQ(now.st_mode & S_IFMT, planted.st_mode & S_IFMT);
                // Written on where it is (the send log trims itself to its own size).
                EXPECT_EQ(log.count("x\r\n"), 2);
                EXPECT_TRUE(log.endsWith("x\r\n"));
                ASSERT_EQ(boxes.prompts().size(), 1u) << boxes.prompts().join(u'\n').toStdString();
                EXPECT_TRUE(boxes.prompts()[0].contains(name + QStringLiteral(".old")))
                    << boxes.prompts()[0].toStdString();
                if (QByteArray(at.what).startsWith("another user")) {
                    EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("user id")))
                        << boxes.prompts()[0].toStdString();
                }
                // Told anew in the next batch of work, the log at its size again.
                ASSERT_TRUE(QFile::resize(shared.file(name), records::LogSizeLimit));
                records::BeginLogBatch();
                use.write();
                EXPECT_EQ(boxes.prompts().size(), 2u);
            }
            QDir::setCurrent(previous);
        }
    }
}

}  // namespace foldernames_test

namespace foldernames_test {

// A log the folder stops taking is told by the folder's own cause: a share whose connection
// ended is not asked after room, and a full disk is told as full.
TEST(FolderLogs, ALogThatCannotBeWrittenIsToldByItsCause) {
    struct Row {
        const char* name;
        // Opens the log at `path` once it is made; then makes the fault. "" when it cannot here.
        std::function<QString(testsupport::TwoPcShare&, testsupport::SmallDisk&)> arrange;
        std::function<bool(testsupport::TwoPcShare&, testsupport::SmallDisk&)> fault;
        std::vector<const char*> told;
        std::vector<const char*> notTold;
    };
    const Row rows[] = {
        {"the share's connection ended",
         [](testsupport::TwoPcShare& s, testsupport::SmallDisk&) {
             return s.whyNot().isEmpty() ? s.pcA() + QStringLiteral("/Activity.log") : QString();
         },
         [](testsupport::TwoPcShare& s, testsupport::SmallDisk&) {
             return s.endConnection(s.pcA());
         },
         {"cannot be reached from this PC", "Connect the shared folder again"},
         {"full"}},
        {"the disk full",
         [](testsupport::TwoPcShare&, testsupport::SmallDisk& d) {
             return d.mounted() ? d.file(QStringLiteral("Activity.log")) : QString();
         },
         [](testsupport::TwoPcShare&, testsupport::SmallDisk& d) { return d.leaveFree(0); },
         {"is full", "Make room there"},
         {"reached"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        testsupport::TwoPcShare share(testsupport::ShareKind::Bindfs);
        testsupport::SmallDisk disk(1024 * 1024);
        const QString path = r.arrange(share, disk);
        if (path.isEmpty()) {
            std::printf("skipped: %s cannot be made here\n", r.name);
            continue;
        }
        const records::PlacedFile file = records::PlaceFile(path);
        QFile f;
        ASSERT_TRUE(file.openLog(f));
        ASSERT_TRUE(r.fault(share, disk));
        QString why;
        EXPECT_FALSE(file.appendLog(f, QByteArray(64 * 1024, 'x'), &why));
        for (const char* words : r.told)
            EXPECT_TRUE(why.contains(QLatin1String(words))) << why.toStdString();
        for (const char* words : r.notTold)
            EXPECT_FALSE(why.contains(QLatin1String(words))) << why.toStdString();
        EXPECT_FALSE(why.contains(QLatin1String(".."))) << why.toStdString();
    }
}

}  // namespace foldernames_test
