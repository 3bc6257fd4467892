// The working folder's table walked name by name: for every name the program keeps there, each
// thing another user of a shared folder (mode 0777) could put under it is planted, and the
// program's own use of that name is run. Nothing outside the folder changes, nothing hangs or
// runs out of memory, and what is refused is told with the file's name (and its owner's).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QTemporaryDir>
#include <functional>
#include <map>

#include "client/appointments/MExternaPrgmLinks.h"
#include "client/appointments/practicedata.h"
#include "client/mainwindow/frmSMSClient.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/sockettrace.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/basGeneral.h"
#include "client/records/clsReplyExport.h"
#include "client/records/foldernames.h"
#include "client/records/sendlog.h"
#include "client/records/smslogjournal.h"
#include "client/reminders/FrmSMSPickup.h"
#include "client/reminders/pickuprun.h"
#include "client/sendpane/csvexport.h"
#include "client/sendpane/historygrid.h"
#include "client/shell/FrmProcess.h"
#include "client/shell/FrmUpdate.h"
#include "client/shell/FrmV1Import.h"
#include "mycontrols/integerctrlm.h"
#include "platform/base/error.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/loopbacksocket.h"
#include "platform/testsupport/otheruser.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace foldertable_test {

enum class Planted { Link, Fifo, HardLink, Folder, OtherUsersFile, Sparse64G };

const char* plantedName(Planted p) {
    switch (p) {
        case Planted::Link:
            return "a link to a file of the user's";
        case Planted::Fifo:
            return "a FIFO";
        case Planted::HardLink:
            return "a second name of a file of the user's";
        case Planted::Folder:
            return "a folder";
        case Planted::OtherUsersFile:
            return "another user's file";
        case Planted::Sparse64G:
            return "a 64 GB sparse file";
    }
    return "";
}

// How the program uses a name, and so what it must say when something else is there.
enum class UseKind {
    Read,      // read whole: anything but a regular file of the user's own, of its size, is refused
    Replace,   // replaced: a link, FIFO, folder or another user's file there is refused
    Append,    // a log that cannot report on itself: refused, never followed, and told by a box
    Told,      // a log whose failure reaches its caller: refused, naming the file
    Database,  // a database or a side file of one, opened through the program's connection
    Journal,   // rows waiting for the log database: counted and replayed, never waited on
    Aside,     // removed before a rename: another user's file is left and told
    SetAside,  // a full log's older lines: only the user's own file gives way, the rest is told
    NextFree,  // numbered: a name taken is passed over for the next free number
    Folder,    // a private folder: anything else there is moved aside unopened, and told
};

struct Use {
    QString name;  // the instance of the row planted
    UseKind kind;
    std::function<QStringList()> run;  // the program's use; what the user was told
};

QStringList caught(const std::function<void()>& f) {
    try {
        f();
    } catch (const platform::RuntimeError& e) {
        return {e.description()};
    } catch (const std::exception& e) {
        return {QString::fromUtf8(e.what())};
    }
    return {};
}

class FolderTableWalk : public ::testing::Test {
protected:
    FolderTableWalk() : previous_(QDir::currentPath()) {
        QDir::setCurrent(shared_.path());
        // The pickup files of these tests are an Australian site's.
        MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
        precious_ = mine_.filePath(QStringLiteral("precious"));
        restorePrecious();
    }
    // Each use starts from the same file of the user's, so one fault is told once.
    void restorePrecious() {
        QFile f(precious_);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(kPrecious);
        f.close();
        QFile::setPermissions(precious_, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ~FolderTableWalk() override { QDir::setCurrent(previous_); }

    static inline const QByteArray kPrecious = "the user's own file, outside the folder\n";

    // Puts `what` under `name`; false (with the reason) when it cannot be made here.
    bool plant(const QString& name, Planted what, std::string* why) {
        const QByteArray at = QFile::encodeName(shared_.file(name));
        const QByteArray target = QFile::encodeName(precious_);
        switch (what) {
            case Planted::Link:
                return ::symlink(target.constData(), at.constData()) == 0;
            case Planted::Fifo:
                return ::mkfifo(at.constData(), 0666) == 0;
            case Planted::HardLink:
                return ::link(target.constData(), at.constData()) == 0;
            case Planted::Folder:
                return ::mkdir(at.constData(), 0777) == 0;
            case Planted::OtherUsersFile:
                if (!testsupport::canActAsOtherUser()) {
                    *why = testsupport::whyNoOtherUser();
                    return false;
                }
                return testsupport::asOtherUser([&] {
                    const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                    const bool ok = fd >= 0 && ::fchmod(fd, 0666) == 0 &&
                                    ::write(fd, "SELECT theirs\r\n", 15) == 15;
                    ::close(fd);
                    return ok;
                });
            case Planted::Sparse64G: {
                const int fd = ::open(at.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                const bool ok = fd >= 0 && ::ftruncate(fd, qint64(64) << 30) == 0;
                if (fd >= 0) ::close(fd);
                if (!ok) *why = "the file system here cannot hold a 64 GB sparse file";
                return ok;
            }
        }
        return false;
    }

    void clearFolder() {
        QDir d(shared_.path());
        for (const QFileInfo& e : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                  QDir::NoDotAndDotDot)) {
            if (e.isDir() && !e.isSymLink())
                QDir(e.filePath()).removeRecursively();
            else
                ::unlink(QFile::encodeName(e.filePath()).constData());
        }
    }

    QString file(const QString& name) const { return shared_.file(name); }

    // Runs a use with something planted under its name: it does not wait (a FIFO opened for
    // reading blocks until a writer comes) and leaves the user's file outside as it was.
    QStringList runKeepingPrecious(const std::function<QStringList()>& run) {
        // A use that waited for a writer would wait for ever: the alarm ends the program then.
        constexpr unsigned kNeverSeconds = 30;
        ::alarm(kNeverSeconds);
        QElapsedTimer took;
        took.start();
        const QStringList said = run();
        ::alarm(0);
        EXPECT_LT(took.elapsed(), kNeverSeconds * 1000);
        QFile target(precious_);
        EXPECT_TRUE(target.open(QIODevice::ReadOnly));
        EXPECT_EQ(target.readAll(), kPrecious);
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(precious_).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        return said;
    }

    testsupport::SharedFolder shared_;
    QTemporaryDir mine_;
    QString precious_;
    QString previous_;
};

// A grid of two rows, as the Sent Items and Replies panes export it.
sendpane::HistoryGrid& exportGrid() {
    static sendpane::HistoryGrid* grid = [] {
        auto* g = new sendpane::HistoryGrid(
            {{QString(), QString()}, {QStringLiteral("to"), QStringLiteral("To")}}, -1);
        g->setRows({sendpane::GridRow{{QString(), QStringLiteral("0412345678")}, QColor(), {}}});
        return g;
    }();
    return *grid;
}

// The review window the pickup run shows for `path` taken as a file to review; nullptr when it
// found nothing to review.
FrmSMSPickup* takeForReview(const QString& path) {
    for (QWidget* top : platform::ui::Forms::loaded())
        if (auto* p = qobject_cast<FrmSMSPickup*>(top)) platform::ui::Forms::unload(p);
    reminders::TakePickupFile({path, true});
    for (QWidget* top : platform::ui::Forms::loaded())
        if (auto* p = qobject_cast<FrmSMSPickup*>(top)) return p;
    return nullptr;
}

// A reply handed on to another program with the exchange-folder setting `folderText`.
void handReplyOn(const QString& folderText) {
    platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                    QStringLiteral("Folder"), folderText);
    clsReplyExport e;
    e.ExternalID(QStringLiteral("A-1"));
    e.Reply(QStringLiteral("Yes"));
    e.Save();
    platform::settings::DeleteSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"));
}

// The program's use of every row of the table, by the row's pattern.
std::map<QString, Use> uses(platform::ui::MsgBoxScript& boxes) {
    const auto shownBy = [&boxes](std::function<void()> f) {
        return [&boxes, f] {
            boxes.clear();
            QStringList said = caught(f);
            said += boxes.prompts();
            return said;
        };
    };
    const auto log = [&](const char* name, std::function<void()> f) {
        return Use{QString::fromUtf8(name), UseKind::Append, shownBy(std::move(f))};
    };
    const auto told = [&](const char* name, std::function<void()> f) {
        return Use{QString::fromUtf8(name), UseKind::Told, shownBy(std::move(f))};
    };
    const auto v1 = [&](const char* name, void (FrmV1Import::*load)()) {
        return Use{QString::fromUtf8(name), UseKind::Read, shownBy([load] {
                       FrmV1Import w;
                       (w.*load)();
                   })};
    };
    const auto v1Aside = [&](const char* name, const char* source, void (FrmV1Import::*load)()) {
        return Use{QString::fromUtf8(name), UseKind::Aside, shownBy([source, load] {
                       QFile f(QString::fromUtf8(source));
                       f.open(QIODevice::WriteOnly);
                       f.write("Name\tPhone No\tNotes\r\nAnn\t0411 222 333\tx\r\n");
                       f.close();
                       FrmV1Import w;
                       (w.*load)();
                   })};
    };
    std::map<QString, Use> u;
    // Each database is opened as the panes open it; a side file is planted beside no database.
    for (const char* db : {"SMSLog.MDB", "Groups.MDB"})
        for (const char* side : {"", "-wal", "-shm", "-journal"})
            u.emplace(QString::fromUtf8(db) + QString::fromUtf8(side),
                      Use{QString::fromUtf8(db) + QString::fromUtf8(side), UseKind::Database,
                          shownBy([db] {
                              {
                                  platform::db::Connection cn;
                                  if (MPracticeOrlimar::OpenJetDatabase(QString::fromUtf8(db), cn))
                                      cn.execute(QStringLiteral("SELECT 1"));
                              }
                              platform::db::releaseIdleHandles();
                          })});
    // The daily backups, made beside the databases they copy.
    for (const auto& [db, bak] :
         {std::pair{"SMSLog.MDB", "SMSLog.BAK"}, std::pair{"Groups.MDB", "Groups.BAK"}})
        u.emplace(QString::fromUtf8(bak),
                  Use{QString::fromUtf8(bak), UseKind::Replace, shownBy([db = db, bak = bak] {
                          {
                              platform::db::Connection cn;
                              cn.open(QString::fromUtf8(db), true);
                              cn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t (x)"));
                          }
                          platform::db::releaseIdleHandles();
                          background::CycleActions().BackupDatabase(QString::fromUtf8(db),
                                                                    QString::fromUtf8(bak));
                      })});
    // A day's copy of a damaged database, kept beside the backup it did not replace.
    u.emplace(QStringLiteral("*.BAK.damaged-*"),
              Use{QStringLiteral("SMSLog.BAK.damaged-") +
                      QDate::currentDate().toString(QStringLiteral("yyyyMMdd")),
                  UseKind::Replace, shownBy([] {
                      {
                          platform::db::Connection cn;
                          cn.open(QStringLiteral("SMSLog.MDB"), true);
                          cn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS t (x)"));
                          for (int i = 0; i < 300; ++i)
                              cn.execute(QStringLiteral("INSERT INTO t VALUES (?)"),
                                         {QString(100, QLatin1Char('d'))});
                      }
                      platform::db::releaseIdleHandles();
                      {
                          QFile db(QStringLiteral("SMSLog.MDB"));
                          if (db.open(QIODevice::ReadWrite) && db.seek(4096 * 4))
                              db.write(QByteArray(12, '\x07'));
                      }
                      background::CycleActions().BackupDatabase(QStringLiteral("SMSLog.MDB"),
                                                                QStringLiteral("SMSLog.BAK"));
                  })});
    // This copy's own journal: the name it appends rows to, counts and replays.
    u.emplace(QStringLiteral("SMSLog*.journal*"),
              Use{QFileInfo(records::JournalPath()).fileName(), UseKind::Journal, shownBy([] {
                      QString why;
                      (void)records::JournalEntries();
                      (void)records::ReplayJournal(nullptr, &why, 0);
                      platform::db::releaseIdleHandles();
                      if (!why.isEmpty()) throw platform::RuntimeError(0, why);
                  })});
    // The send log and its trim; the error logs a refusal stays in, and the two that tell it.
    const auto logs = [&](const char* name, UseKind kind, std::function<void()> write) {
        u.emplace(QString::fromUtf8(name),
                  kind == UseKind::Told ? told(name, write) : log(name, write));
        // Full, it goes aside under "<name>.old", where only the user's own older lines give way.
        const QString old = QString::fromUtf8(name) + QStringLiteral(".old");
        u.emplace(old, Use{old, UseKind::SetAside, shownBy([name, write] {
                               QFile full(QString::fromUtf8(name));
                               if (full.open(QIODevice::WriteOnly))
                                   full.resize(records::LogSizeLimit);
                               full.close();
                               write();
                           })});
    };
    for (const char* name : {"Client Send Log.TXT", "Client Send Errors.Txt"})
        logs(name, UseKind::Append,
             [name] { records::AppendSendLog(QString::fromUtf8(name), 1, "x"); });
    for (const char* name : {"SMS_Error_Log.TXT", "MSOrlimarErr.log"})
        logs(name, UseKind::Append,
             [name] { MSMS::LogBatchError(QString::fromUtf8(name), 1, "x"); });
    for (const char* name : {"Client Error Log.TXT", "TrayControlErr.TXT"})
        logs(name, UseKind::Told,
             [name] { MSMS::LogClientError(QString::fromUtf8(name), 1, "x"); });
    logs("SMSOrlimar_Err_Log.TXT", UseKind::Append, [] { basGeneral::WriteErrorLog(1, "x"); });
    logs("SMSOrlimar.LOG", UseKind::Told, [] {
        basGeneral::SetProgramFolder(QDir::currentPath());
        basGeneral::WriteProgramLog("x");
    });
    logs("Activity.log", UseKind::Append, [] { MSMS::SocketTrace("Test").sent("x"); });
    for (const char* prefix : {"Sent_Msg_log_", "Replies_log_"})
        u.emplace(QString::fromUtf8(prefix) + QStringLiteral("*.csv"),
                  Use{sendpane::ExportFileName(QString::fromUtf8(prefix), QDate::currentDate()),
                      UseKind::Replace, shownBy([prefix] {
                          sendpane::ExportGridAndSay(exportGrid(), QString::fromUtf8(prefix));
                      })});
    u.emplace(QStringLiteral("SMS Error Log.pdf"),
              Use{QStringLiteral("SMS Error Log.pdf"), UseKind::Replace, [] {
                      QString why;
                      frmSMSClient::PrintText(QStringLiteral("an error"),
                                              QStringLiteral("SMS Error Log.pdf"), &why);
                      return why.isEmpty() ? QStringList() : QStringList{why};
                  }});
    for (const char* tpl : {"Template1.TPL", "KivMsgTemplate.TXT"}) {
        u.emplace(QString::fromUtf8(tpl),
                  Use{QString::fromUtf8(tpl), UseKind::Read, shownBy([tpl] {
                          MPracticeOrlimar::ReadKivTemplate(QString::fromUtf8(tpl));
                      })});
        u.emplace(QString::fromUtf8(tpl) + QStringLiteral(" (written)"),
                  Use{QString::fromUtf8(tpl), UseKind::Replace, shownBy([tpl] {
                          MPracticeOrlimar::WriteKivTemplate(QString::fromUtf8(tpl),
                                                             QStringLiteral("Dear <name>"));
                      })});
    }
    u.emplace(QStringLiteral("SQLQuery.TXT"),
              Use{QStringLiteral("SQLQuery.TXT"), UseKind::Read,
                  shownBy([] { MExternaPrgmLinks::ReadSqlQueryFile(); })});
    u.emplace(
        QStringLiteral("UpdateSettings.ini"),
        Use{QStringLiteral("UpdateSettings.ini"), UseKind::Read, shownBy([] { FrmUpdate w; })});
    u.emplace(QStringLiteral("*.sty"), Use{QStringLiteral("Royale.sty"), UseKind::Read, shownBy([] {
                                               frmSMSClient w;
                                               w.Skin(QStringLiteral("Princess"));
                                           })});
    u.emplace(QStringLiteral("SMSOut"), v1("SMSOut", &FrmV1Import::Command3_Click));
    u.emplace(QStringLiteral("SMSIN"), v1("SMSIN", &FrmV1Import::Command2_Click));
    u.emplace(QStringLiteral("Contacts.DAT"), v1("Contacts.DAT", &FrmV1Import::Command1_Click));
    u.emplace(QStringLiteral("SMSOut.OLD"),
              v1Aside("SMSOut.OLD", "SMSOut", &FrmV1Import::Command3_Click));
    u.emplace(QStringLiteral("SMSin.OLD"),
              v1Aside("SMSIN.old", "SMSIN", &FrmV1Import::Command2_Click));
    u.emplace(QStringLiteral("Contacts.old"),
              v1Aside("Contacts.OLD", "Contacts.DAT", &FrmV1Import::Command1_Click));
    // A check for updates readies the folder before it connects; the server here refuses.
    u.emplace(
        QStringLiteral("Updates"),
        Use{QStringLiteral("Updates"), UseKind::Folder, shownBy([] {
                const testsupport::LoopbackSocket refusing(testsupport::LoopbackSocket::Refusing);
                ASSERT_NE(refusing.port(), 0);
                FrmUpdate w;
                w.findChild<QLineEdit*>(QStringLiteral("Text1"))
                    ->setText(QStringLiteral("127.0.0.1"));
                w.findChild<tesmoor::IntegerCtrlM*>(QStringLiteral("IPort"))
                    ->setVal(refusing.port());
                w.findChild<QLineEdit*>(QStringLiteral("TxtUserName"))
                    ->setText(QStringLiteral("1234"));
                w.findChild<QLineEdit*>(QStringLiteral("TxtUserPassword"))
                    ->setText(QStringLiteral("secret"));
                w.Command1_Click();
            })});
    // With a one-character folder text the replies handed on go to the working folder.
    u.emplace(QStringLiteral("*ReplyReceived_*.csv"),
              Use{QStringLiteral("XReplyReceived_1.CSV"), UseKind::NextFree, [] {
                      basGeneral::SetProgramFolder(QDir::currentPath());
                      handReplyOn(QStringLiteral("X"));
                      QFile log(QStringLiteral("SMSOrlimar.LOG"));
                      return log.open(QIODevice::ReadOnly)
                                 ? QStringList{QString::fromUtf8(log.readAll())}
                                 : QStringList();
                  }});
    return u;
}

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

long maxResidentKiB() {
    rusage r{};
    ::getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

// Every row has a use here: a name added to the table without one fails this test.
TEST_F(FolderTableWalk, EveryNameOfTheTableHasItsUse) {
    platform::ui::MsgBoxScript boxes;
    const std::map<QString, Use> all = uses(boxes);
    for (const platform::files::FolderName& row : records::WorkingFolderNames())
        EXPECT_TRUE(all.count(row.pattern)) << row.pattern.toStdString() << " has no use here";
    for (const auto& [pattern, use] : all) {
        const platform::files::FolderName* row = records::WorkingFolderFiles()->row(use.name);
        EXPECT_TRUE(row) << use.name.toStdString() << " is not in the table";
    }
}

class FolderTablePlant : public FolderTableWalk, public ::testing::WithParamInterface<Planted> {};

TEST_P(FolderTablePlant, EveryUseOfEveryNameKeepsToTheFolderAndSaysWhatItRefused) {
    const Planted what = GetParam();
    if (what == Planted::OtherUsersFile && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    platform::ui::MsgBoxScript boxes;
    const std::map<QString, Use> all = uses(boxes);
    const long before = maxResidentKiB();
    for (const auto& [pattern, use] : all) {
        if (pattern == QLatin1String("SMS Error Log.pdf") &&
            !QPrinterInfo::defaultPrinter().isNull())
            continue;  // printed, not saved
        SCOPED_TRACE(use.name.toStdString() + " with " + plantedName(what));
        clearFolder();
        restorePrecious();
        std::string why;
        ASSERT_TRUE(plant(use.name, what, &why)) << why;
        struct stat planted {};
        ::lstat(QFile::encodeName(file(use.name)).constData(), &planted);
        const QStringList said = runKeepingPrecious(use.run);
        if (use.kind == UseKind::SetAside) {
            // The log's line is written, aside or not; what was not the user's is left there.
            const QString logName = use.name.chopped(4);
            const qint64 logSize = QFileInfo(file(logName)).size();
            struct stat now {};
            const bool there = ::lstat(QFile::encodeName(file(use.name)).constData(), &now) == 0;
            EXPECT_GT(logSize, 0);
            if (what == Planted::HardLink || what == Planted::Sparse64G)
                EXPECT_TRUE(there && now.st_size == records::LogSizeLimit);
            else
                EXPECT_TRUE(there && now.st_ino == planted.st_ino);
        }
        const bool notAFile = what == Planted::Link || what == Planted::Fifo ||
                              what == Planted::Folder || what == Planted::OtherUsersFile;
        const bool mustSay = (use.kind == UseKind::Read) ||
                             (use.kind == UseKind::Replace && notAFile) ||
                             ((use.kind == UseKind::Told || use.kind == UseKind::Database ||
                               use.kind == UseKind::Append) &&
                              (notAFile || what == Planted::HardLink)) ||
                             (use.kind == UseKind::Aside && what == Planted::OtherUsersFile) ||
                             (use.kind == UseKind::SetAside && notAFile) ||
                             (use.kind == UseKind::Folder && what != Planted::Folder);
        if (use.kind == UseKind::Folder) {
            // A folder there of the user's own, holding nothing of anyone else's, is kept and
            // made the user's alone; anything else is moved aside and a private one made.
            const QFileInfo kept(file(use.name));
            EXPECT_TRUE(kept.isDir() && !kept.isSymLink());
            EXPECT_EQ(modeOf(file(use.name)), 0700u);
        }
        if (!mustSay) continue;
        const QString all = said.join(u'\n');
        EXPECT_TRUE(all.contains(use.name, Qt::CaseInsensitive)) << "said: " << all.toStdString();
        if (use.kind == UseKind::Folder) {
            // Moved aside whole, so nothing another user left there is ever opened.
            EXPECT_TRUE(all.contains(QStringLiteral("moved aside"))) << all.toStdString();
        } else if (what == Planted::OtherUsersFile) {
            EXPECT_TRUE(all.contains(QStringLiteral("user id 65534"))) << all.toStdString();
        }
    }
    // Nothing of a 64 GB file, nor of any other, was read into memory.
    EXPECT_LT(maxResidentKiB() - before, 256 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderTablePlant,
                         ::testing::Values(Planted::Link, Planted::Fifo, Planted::HardLink,
                                           Planted::Folder, Planted::OtherUsersFile,
                                           Planted::Sparse64G),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Planted::Link:
                                     return std::string("Link");
                                 case Planted::Fifo:
                                     return std::string("Fifo");
                                 case Planted::HardLink:
                                     return std::string("HardLink");
                                 case Planted::Folder:
                                     return std::string("Folder");
                                 case Planted::OtherUsersFile:
                                     return std::string("OtherUsersFile");
                                 case Planted::Sparse64G:
                                     return std::string("Sparse64G");
                             }
                             return std::string();
                         });

}  // namespace foldertable_test

namespace foldertable_test {

QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// What the program writes in the folder is the user's alone: a new file, and one that replaces
// a file of the user's that others could read.
TEST_F(FolderTableWalk, FilesWrittenAreTheUsersAlone) {
    platform::ui::MsgBoxScript boxes;
    for (const auto& [pattern, use] : uses(boxes)) {
        if (use.kind != UseKind::Replace && use.kind != UseKind::NextFree) continue;
        if (pattern == QLatin1String("SMS Error Log.pdf") &&
            !QPrinterInfo::defaultPrinter().isNull())
            continue;
        SCOPED_TRACE(use.name.toStdString());
        for (const bool before : {false, true}) {
            if (before && use.kind == UseKind::NextFree) continue;  // the next number is used
            clearFolder();
            if (before) {
                QFile f(file(use.name));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
                f.write("old");
                f.close();
                ASSERT_EQ(::chmod(QFile::encodeName(file(use.name)).constData(), 0666), 0);
            }
            const QStringList said = use.run();
            EXPECT_TRUE(said.isEmpty() || !said.join(u' ').contains(QLatin1String("not saved")))
                << said.join(u' ').toStdString();
            EXPECT_EQ(modeOf(file(use.name)), 0600u);
            EXPECT_NE(contentOf(file(use.name)), QByteArray("old"));
        }
    }
}

// A site's own query, update settings and template are used as ever.
TEST_F(FolderTableWalk, TheUsersOwnFilesAreUsedAsBefore) {
    platform::ui::MsgBoxScript boxes;
    const auto put = [&](const char* name, const QByteArray& bytes) {
        QFile f(file(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put("sqlquery.txt", "SELECT * FROM CALENDAR WHERE 1=1\r\n");
    EXPECT_EQ(MExternaPrgmLinks::ReadSqlQueryFile(),
              QStringLiteral("SELECT * FROM CALENDAR WHERE 1=1"));
    put("UpdateSettings.ini", "updates.example\r\nfiles/\r\n2121\r\n");
    {
        FrmUpdate w;
        auto* host = w.findChild<QLineEdit*>(QStringLiteral("Text1"));
        ASSERT_TRUE(host);
        EXPECT_EQ(host->text(), QStringLiteral("updates.example"));
    }
    MPracticeOrlimar::WriteKivTemplate(QStringLiteral("Template1.TPL"), QStringLiteral("Dear <n>"));
    EXPECT_EQ(MPracticeOrlimar::ReadKivTemplate(QStringLiteral("Template1.TPL")),
              QStringLiteral("Dear <n>"));
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
}

// Another program's drops: one that is a link, a FIFO, a second name of a file or too large is
// not read and not deleted but kept under a name the scan passes over, with a line in the send
// log; an ordinary drop, another user's included, is taken, sent and removed as ever.
TEST_F(FolderTableWalk, PickupFilesRefusedForTheirFormAreKeptAndLogged) {
    platform::ui::MsgBoxScript boxes;
    const QString drop = file(QStringLiteral("Send1.csv"));
    const QString kept = file(QStringLiteral("Refused Send1.csv"));
    for (const Planted what :
         {Planted::Link, Planted::Fifo, Planted::HardLink, Planted::Folder, Planted::Sparse64G}) {
        SCOPED_TRACE(plantedName(what));
        clearFolder();
        restorePrecious();
        boxes.clear();
        std::string why;
        ASSERT_TRUE(plant(QStringLiteral("Send1.csv"), what, &why)) << why;
        struct stat planted {};
        ASSERT_EQ(::lstat(QFile::encodeName(drop).constData(), &planted), 0);
        ::alarm(30);
        FrmSMSPickup* w = takeForReview(drop);
        ::alarm(0);
        EXPECT_EQ(w, nullptr);  // nothing to review
        struct stat now {};
        if (what == Planted::Folder) {
            // Not a file: the scan never lists it, and it is left where it is.
            EXPECT_EQ(::lstat(QFile::encodeName(drop).constData(), &now) == 0 ||
                          ::lstat(QFile::encodeName(kept).constData(), &now) == 0,
                      true);
            continue;
        }
        ASSERT_EQ(::lstat(QFile::encodeName(kept).constData(), &now), 0);
        EXPECT_EQ(now.st_ino, planted.st_ino);
        EXPECT_FALSE(QFileInfo::exists(drop));
        EXPECT_FALSE(QFileInfo::exists(drop + QStringLiteral(".taken")));
        EXPECT_EQ(contentOf(precious_), kPrecious);
        ASSERT_EQ(boxes.prompts().size(), 1);
        EXPECT_TRUE(boxes.prompts()[0].contains(QStringLiteral("Send1.csv")));
        EXPECT_TRUE(boxes.prompts()[0].contains(QDir::toNativeSeparators(kept)));
        EXPECT_TRUE(contentOf(file(QStringLiteral("Client Send Log.TXT")))
                        .contains(QFile::encodeName(QDir::toNativeSeparators(kept))));
    }
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    clearFolder();
    boxes.clear();
    ASSERT_TRUE(testsupport::asOtherUser([&] {
        const int fd =
            ::open(QFile::encodeName(drop).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const char line[] = "7,0412345678,Ann,,Hello\r\n";
        const bool ok = fd >= 0 && ::write(fd, line, sizeof line - 1) == sizeof line - 1;
        ::close(fd);
        return ok;
    }));
    FrmSMSPickup* w = takeForReview(drop);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->VSFlexGrid1->Rows(), 2);
    EXPECT_EQ(w->VSFlexGrid1->TextMatrix(1, 3), QStringLiteral("0412345678"));
    // Closed by the user: the file is done with.
    w->close();
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'\n').toStdString();
    EXPECT_TRUE(QDir(shared_.path())
                    .entryList({QStringLiteral("*Send1*")}, QDir::AllEntries | QDir::System)
                    .isEmpty());
}

}  // namespace foldertable_test

namespace foldertable_test {

// The exchange folder's table walked the same way: the folder another program drops message
// files in and takes replies from. Its Received folder is made before each plant where the
// name lives in it.
struct ExchangeUse {
    QString planted;  // where the row's instance is planted, relative to the exchange folder
    bool mustName;    // what is refused is told, naming the file
    std::function<QStringList()> run;
};

std::map<QString, ExchangeUse> exchangeUses(platform::ui::MsgBoxScript& boxes,
                                            const QString& exchange) {
    const auto pickup = [&boxes, exchange](const char* dropped, bool drop) {
        return [&boxes, exchange, dropped, drop] {
            boxes.clear();
            const QString path = QDir(exchange).filePath(QString::fromUtf8(dropped));
            if (drop) {
                QFile f(path);
                f.open(QIODevice::WriteOnly);
                f.write("7,0412345678,Ann,,Hello\r\n");
            }
            if (FrmSMSPickup* w = takeForReview(path)) platform::ui::Forms::unload(w);
            return boxes.prompts();
        };
    };
    const auto handOn = [&boxes, exchange] {
        boxes.clear();
        handReplyOn(exchange);
        return boxes.prompts();
    };
    std::map<QString, ExchangeUse> u;
    u.emplace(QStringLiteral("*Send*.csv"),
              ExchangeUse{QStringLiteral("Send1.csv"), true, pickup("Send1.csv", false)});
    // Planted where a drop is claimed, and where a refused one is kept.
    u.emplace(QStringLiteral("*Send*.csv.taken"),
              ExchangeUse{QStringLiteral("Send1.csv.taken"), false, pickup("Send1.csv", true)});
    u.emplace(QStringLiteral("Refused *"),
              ExchangeUse{QStringLiteral("Refused Send1.csv"), false, pickup("Send1.csv", true)});
    u.emplace(QStringLiteral("*ReplyReceived_*.csv"),
              ExchangeUse{QStringLiteral("Received/ReplyReceived_1.CSV"), false, handOn});
    u.emplace(QStringLiteral("Received"), ExchangeUse{QStringLiteral("Received"), false, handOn});
    return u;
}

TEST_F(FolderTableWalk, EveryNameOfTheExchangeTableHasItsUse) {
    platform::ui::MsgBoxScript boxes;
    const std::map<QString, ExchangeUse> all = exchangeUses(boxes, shared_.path());
    for (const platform::files::FolderName& row : records::ExchangeFolderNames())
        EXPECT_TRUE(all.count(row.pattern)) << row.pattern.toStdString() << " has no use here";
    const auto exchange = records::ExchangeFolderFiles(shared_.path());
    for (const auto& [pattern, use] : all)
        EXPECT_TRUE(exchange->row(QFileInfo(use.planted).fileName()))
            << use.planted.toStdString() << " is not in the table";
}

TEST_P(FolderTablePlant, EveryUseOfTheExchangeFolderKeepsToItAndSaysWhatItRefused) {
    const Planted what = GetParam();
    if (what == Planted::OtherUsersFile && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    platform::ui::MsgBoxScript boxes;
    const QString exchange = shared_.path();
    for (const auto& [pattern, use] : exchangeUses(boxes, exchange)) {
        SCOPED_TRACE(use.planted.toStdString() + " with " + plantedName(what));
        clearFolder();
        restorePrecious();
        if (use.planted.contains(u'/')) {
            ASSERT_TRUE(QDir(exchange).mkdir(QStringLiteral("Received")));
            ::chmod(QFile::encodeName(file(QStringLiteral("Received"))).constData(), 0777);
        }
        std::string why;
        ASSERT_TRUE(plant(use.planted, what, &why)) << why;
        const QStringList said = runKeepingPrecious(use.run);
        // What was planted is left where it was (or kept under a refused name), never replaced
        // nor removed; a drop another user made is a message file like any other.
        const bool taken =
            pattern == QLatin1String("*Send*.csv") && what == Planted::OtherUsersFile;
        EXPECT_TRUE(
            taken || QFileInfo(file(use.planted)).exists() ||
            QFileInfo(file(use.planted)).isSymLink() ||
            QDir(exchange)
                    .entryList({QStringLiteral("Refused *")}, QDir::AllEntries | QDir::System)
                    .size() > 0);
        const bool refusedForm = what != Planted::OtherUsersFile && what != Planted::Folder;
        if (use.mustName && refusedForm) {
            EXPECT_TRUE(said.join(u'\n').contains(QFileInfo(use.planted).fileName()))
                << said.join(u'\n').toStdString();
        }
    }
}

}  // namespace foldertable_test
