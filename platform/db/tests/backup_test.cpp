#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/sharedfolder.h"
#include "platform/db/connection.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/testsupport/filemode.h"
#include "platform/testsupport/heldlock.h"
#include "platform/testsupport/tempfolder.h"

using namespace platform;
using namespace platform::db;

namespace {

class Backup : public ::testing::Test {
protected:
    void TearDown() override { releaseIdleHandles(); }

    // A live log database with `rows` sent messages, still open on `live`.
    void fill(Connection& live, int rows) {
        live.open(QStringLiteral("SMSLog.MDB"));
        for (int i = 0; i < rows; ++i)
            live.execute(QStringLiteral("INSERT INTO SentSMSMessage (MsgID, MessageSent) VALUES (?, ?)"),
                         {i, QString(200, QLatin1Char('x'))});
    }

    QStringList leftovers() const {
        return QDir(folder.path()).entryList({QStringLiteral("*.tmp*")}, QDir::Files);
    }

    testsupport::TempCurrentFolder folder;
};

TEST_F(Backup, CopiesALiveDatabaseIncludingWhatIsStillInItsLog) {
    Connection live;
    fill(live, 500);
    ASSERT_TRUE(QFileInfo::exists(folder.file(QStringLiteral("SMSLog.MDB-wal"))));
    const QString target = folder.file(QStringLiteral("SMSLog backup.MDB"));

    backupDatabase(QStringLiteral(".\\smslog.mdb"), target);
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 500);

    // A second backup replaces the first one.
    live.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE MsgID >= 100"));
    backupDatabase(QStringLiteral("SMSLog.MDB"), target);
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 100);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// The private copy is made in the temporary folder the user's TMPDIR names, byte for byte: one
// whose name is not UTF-8 is used as it is; one that is missing is named in the failure.
TEST_F(Backup, TheTemporaryFolderIsTakenAsTheUserNamedIt) {
    Connection live;
    fill(live, 20);
    const QByteArray previousTmp = qgetenv("TMPDIR");
    const bool hadTmp = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray notUtf8 = QFile::encodeName(folder.path()) + "/tmp-\xff\xfe";
    ASSERT_EQ(::mkdir(notUtf8.constData(), 0700), 0);
    const QByteArray missing = QFile::encodeName(folder.path()) + "/no-such-folder";
    const struct {
        const char* what;
        QByteArray tmp;
        bool made;
    } cases[] = {{"a name that is not UTF-8", notUtf8, true}, {"a missing folder", missing, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("TMPDIR", c.tmp);
        const QString target = folder.file(QStringLiteral("Tmp.BAK"));
        QFile::remove(target);
        QString failure;
        try {
            backupDatabase(QStringLiteral("SMSLog.MDB"), target);
        } catch (const RuntimeError& e) {
            failure = e.description();
        }
        if (c.made) {
            EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
            EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 20);
        } else {
            EXPECT_TRUE(failure.contains(QFile::decodeName(c.tmp))) << failure.toStdString();
        }
    }
    if (hadTmp)
        qputenv("TMPDIR", previousTmp);
    else
        qunsetenv("TMPDIR");
    EXPECT_EQ(::rmdir(notUtf8.constData()), 0);  // a name the folder's own removal cannot spell
}

TEST_F(Backup, AFailedBackupLeavesThePreviousOneIntact) {
    Connection live;
    fill(live, 20);
    const QString target = folder.file(QStringLiteral("Backup.MDB"));
    backupDatabase(QStringLiteral("SMSLog.MDB"), target);
    const QByteArray previous = dbtest::readFile(target);
    ASSERT_FALSE(previous.isEmpty());

    // A file that claims to be a database but is damaged behind its first bytes fails while
    // the copy is being written.
    QByteArray damaged("SQLite format 3\0", 16);
    damaged += QByteArray(8192, '\xA5');
    dbtest::writeFile(folder.file(QStringLiteral("Damaged.MDB")), damaged);
    dbtest::writeFile(folder.file(QStringLiteral("Access.MDB")), dbtest::accessFileBytes("Jet"));

    struct Case {
        const char* source;
        const char* target;  // empty: the previous backup
    };
    const Case cases[] = {
        {"Damaged.MDB", ""},
        {"Access.MDB", ""},
        {"Missing.MDB", ""},
        {"SMSLog.MDB", "no such folder/Backup.MDB"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.source);
        const QString to = *k.target ? folder.file(QLatin1String(k.target)) : target;
        try {
            backupDatabase(QLatin1String(k.source), to);
            ADD_FAILURE() << "the backup did not fail";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), err::Unspecified);
            EXPECT_FALSE(e.description().isEmpty());
        }
        EXPECT_EQ(dbtest::readFile(target), previous);
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 20);
}

// A database whose pages copy but whose tables are damaged (a PC's write half lost on a share):
// the backup is never replaced by its copy, which is kept beside it under a name that says so,
// and what is told names the damage, the last good backup and the kept copy.
TEST_F(Backup, ACopyThatFailsItsCheckIsKeptBesideTheLastGoodBackup) {
    Connection live;
    fill(live, 400);
    const QString target = folder.file(QStringLiteral("SMSLog.BAK"));
    backupDatabase(QStringLiteral("SMSLog.MDB"), target);
    const QByteArray good = dbtest::readFile(target);
    live.close();
    releaseIdleHandles();
    // The head of a page of the table written over.
    {
        QFile db(folder.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(db.open(QIODevice::ReadWrite));
        ASSERT_GT(db.size(), 4096 * 6);
        db.seek(4096 * 4);
        db.write(QByteArray(12, '\x07'));
    }
    ASSERT_NE(dbtest::runSqlText(folder.file(QStringLiteral("SMSLog.MDB")), "PRAGMA quick_check"),
              QStringLiteral("ok"));
    try {
        backupDatabase(QStringLiteral("SMSLog.MDB"), target);
        ADD_FAILURE() << "a damaged database was backed up";
    } catch (const RuntimeError& e) {
        const QString told = e.description();
        EXPECT_TRUE(told.contains(QLatin1String("is damaged"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String("was not replaced"))) << told.toStdString();
        EXPECT_TRUE(told.contains(QLatin1String("SMSLog.BAK.damaged-"))) << told.toStdString();
    }
    EXPECT_EQ(dbtest::readFile(target), good);
    const QStringList kept =
        QDir(folder.path()).entryList({QStringLiteral("SMSLog.BAK.damaged-*")}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    // Today's copy as it was taken, damage and all.
    EXPECT_EQ(dbtest::readFile(folder.file(kept.first())).size(),
              dbtest::readFile(folder.file(QStringLiteral("SMSLog.MDB"))).size());
    EXPECT_NE(dbtest::runSqlText(folder.file(kept.first()), "PRAGMA quick_check"),
              QStringLiteral("ok"));
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

// The machine's shared temporary folder (1777: anyone may put anything there) as TMPDIR.
class SharedTemporaryFolder {
public:
    explicit SharedTemporaryFolder(const QString& path)
        : path_(path), previous_(qgetenv("TMPDIR")), had_(qEnvironmentVariableIsSet("TMPDIR")) {
        QDir().mkpath(path_);
        ::chmod(QFile::encodeName(path_).constData(), 01777);
        qputenv("TMPDIR", QFile::encodeName(path_));
    }
    ~SharedTemporaryFolder() {
        if (had_)
            qputenv("TMPDIR", previous_);
        else
            qunsetenv("TMPDIR");
    }
    SharedTemporaryFolder(const SharedTemporaryFolder&) = delete;
    SharedTemporaryFolder& operator=(const SharedTemporaryFolder&) = delete;
    const QString& path() const { return path_; }
    QString file(const QString& name) const { return QDir(path_).filePath(name); }

private:
    QString path_;
    QByteArray previous_;
    bool had_;
};

// Another user of the machine watches the shared temporary folder and, as soon as the backup
// puts a file there, puts links beside it at the names SQLite gives that file's journal: the
// backup puts no file of its own there, only a folder of the user's alone (0700), which is gone
// afterwards; nothing planted there is touched, and the backup is written. The copy is held up
// by another program's lock on the source until the folder has been looked at.
TEST_F(Backup, TheTemporaryCopyIsNeverLooseInTheSharedTemporaryFolder) {
    const testsupport::UsualUmask umask;
    const SharedTemporaryFolder shared(folder.file(QStringLiteral("shared-tmp")));
    const QString source = folder.file(QStringLiteral("SMSLog.MDB"));
    dbtest::runSql(source, dbtest::kTestLogSchema);
    dbtest::runSql(source,
                   "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                   "INSERT INTO SentSMSMessage (MsgID, MessageSent) SELECT i, 'See you at 9:15.' "
                   "FROM n");
    const QString victim = folder.file(QStringLiteral("victim"));
    const QByteArray victimBytes = "another user's file\n";
    dbtest::writeFile(victim, victimBytes);
    QStringList planted;  // by the other user, as the backup went

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(shared.path()).constData(),
                                  IN_CREATE | IN_MOVED_TO),
              0);
    // Each name the backup made in the shared folder, and what it was when it was seen.
    struct Made {
        QString name;
        bool seen = false;
        struct stat st {};
    };
    std::vector<Made> made;
    const auto readEvents = [&] {
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(watch, buffer, sizeof buffer);
            if (n <= 0) return;
            for (char* p = buffer; p < buffer + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                p += sizeof(inotify_event) + e->len;
                const QString name = QFile::decodeName(e->len ? e->name : "");
                if (planted.contains(name)) continue;
                Made m{name};
                m.seen = ::lstat(QFile::encodeName(shared.file(name)).constData(), &m.st) == 0;
                if (m.seen && S_ISREG(m.st.st_mode)) {
                    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
                        const QString link = name + QLatin1String(suffix);
                        if (::symlink(QFile::encodeName(victim).constData(),
                                      QFile::encodeName(shared.file(link)).constData()) == 0)
                            planted << link;
                    }
                }
                made.push_back(m);
            }
        }
    };

    auto lock = std::make_unique<testsupport::HeldLock>(source);
    ASSERT_TRUE(lock->held());
    const QString target = folder.file(QStringLiteral("SMSLog.BAK"));
    QString failure;
    std::thread backup([&] {
        try {
            backupDatabase(QStringLiteral("SMSLog.MDB"), target);
        } catch (const RuntimeError& e) {
            failure = e.description();
        }
    });
    // The backup waits for the lock with its copy folder made in the shared folder (first made
    // under a passing name, then renamed).
    const auto waitsWithItsFolder = [&] {
        return std::any_of(made.begin(), made.end(), [](const Made& m) {
            return m.seen && m.name.startsWith(QLatin1String("orlimar-backup-"));
        });
    };
    while (!waitsWithItsFolder()) {
        pollfd p{watch, POLLIN, 0};
        if (::poll(&p, 1, 60000) != 1) break;
        readEvents();
    }
    EXPECT_TRUE(waitsWithItsFolder());
    lock.reset();
    backup.join();
    readEvents();
    ::close(watch);

    EXPECT_TRUE(failure.isEmpty()) << failure.toStdString();
    EXPECT_EQ(dbtest::scalar(target, "SELECT count(*) FROM SentSMSMessage"), 300);
    // A folder is made under a passing name and renamed once locked: that name may be gone
    // before it is looked at, never the one the backup waits with.
    ASSERT_TRUE(std::any_of(made.begin(), made.end(), [](const Made& m) { return m.seen; }));
    for (const Made& m : made) {
        SCOPED_TRACE(m.name.toStdString());
        if (!m.seen) {
            EXPECT_TRUE(m.name.startsWith(QLatin1String(".orlimar-backup-new-")));
            continue;
        }
        EXPECT_TRUE(S_ISDIR(m.st.st_mode));
        EXPECT_EQ(m.st.st_mode & 07777, 0700u);
        EXPECT_EQ(m.st.st_uid, ::geteuid());
        EXPECT_FALSE(QFileInfo::exists(shared.file(m.name)));
    }
    // What the other user planted is still there: nothing of theirs was removed or followed.
    planted.sort();
    EXPECT_EQ(QDir(shared.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                             QDir::Name)
                  .join(QLatin1Char(' '))
                  .toStdString(),
              planted.join(QLatin1Char(' ')).toStdString());
    EXPECT_EQ(dbtest::readFile(victim), victimBytes);
}

// Every database file the backup opens, with the thread that opened it: its handles (the live
// file read-only, the copy and the copy's check in its copy folder) show where its work runs.
// The connection's own delayed checkpoint of the live file (read-write) is not the backup's.
struct OpensSeen {
    std::mutex lock;
    int onWindowThread = 0;
    int elsewhere = 0;
    static OpensSeen*& current() {
        static OpensSeen* seen = nullptr;
        return seen;
    }
    static int noteOpen(sqlite3* db, char**, const sqlite3_api_routines*) {
        OpensSeen* s = current();
        if (!s) return SQLITE_OK;
        const char* file = sqlite3_db_filename(db, "main");
        if (sqlite3_db_readonly(db, "main") != 1 &&
            !(file && std::strstr(file, "/orlimar-backup-")))
            return SQLITE_OK;
        const bool window = QThread::currentThread() == QCoreApplication::instance()->thread();
        const std::lock_guard<std::mutex> hold(s->lock);
        ++(window ? s->onWindowThread : s->elsewhere);
        return SQLITE_OK;
    }
    OpensSeen() {
        current() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&noteOpen));
    }
    ~OpensSeen() {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&noteOpen));
        current() = nullptr;
    }
};

// Copying and checking a database grow with its history: asked for on the window's thread, by
// either form, the backup opens none of its files there, and the window's events go on.
TEST_F(Backup, ItsWorkNeverRunsOnTheWindowsThread) {
    Connection live;
    fill(live, 200);
    const files::SharedFolder shared(folder.path(), {{QStringLiteral("Shared.BAK"),
                                                      files::NameKind::Own, 0}});
    const struct {
        const char* form;
        std::function<void()> backup;
        QString made;
    } forms[] = {
        {"to a path", [&] { backupDatabase(QStringLiteral("SMSLog.MDB"), QStringLiteral("Path.BAK")); },
         folder.file(QStringLiteral("Path.BAK"))},
        {"into a shared folder",
         [&] { backupDatabase(QStringLiteral("SMSLog.MDB"), shared, QStringLiteral("Shared.BAK")); },
         folder.file(QStringLiteral("Shared.BAK"))},
    };
    ASSERT_TRUE(QCoreApplication::instance());
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        OpensSeen seen;
        f.backup();
        EXPECT_EQ(seen.onWindowThread, 0);
        EXPECT_GE(seen.elsewhere, 3);  // the live file, the copy, its check
        EXPECT_EQ(dbtest::scalar(f.made, "SELECT count(*) FROM SentSMSMessage"), 200);
    }
}

}  // namespace
