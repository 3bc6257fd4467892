// One rule and one message set for what stands in a shared folder under a name of the program's:
// the folder object, the database layer's look at the working folder and its open of a database
// there all refuse the same things in the same words, naming whose the thing is and what a person
// can do about it (who to ask, what to move), never something a user cannot do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <functional>

#include "platform/base/safefile.h"
#include "platform/base/sharedfolder.h"
#include "platform/db/connection.h"
#include "platform/db/owndatabase.h"
#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/tempfolder.h"

namespace refusals_test {

using platform::files::FileFault;

struct PlantCase {
    const char* what;
    FileFault fault;
    bool needsOtherUser;
};

class OneMessageSet : public ::testing::TestWithParam<PlantCase> {};

// Puts what `fault` names under `a`: a link or a second name of `precious`, a FIFO, or another
// user's file.
void plant(FileFault fault, const QByteArray& a, const QString& precious) {
    switch (fault) {
        case FileFault::Link:
            ASSERT_EQ(::symlink(QFile::encodeName(precious).constData(), a.constData()), 0);
            break;
        case FileFault::NotRegular:
            ASSERT_EQ(::mkfifo(a.constData(), 0666), 0);
            break;
        case FileFault::ManyLinks:
            ASSERT_EQ(::link(QFile::encodeName(precious).constData(), a.constData()), 0);
            break;
        case FileFault::OtherOwner:
            ASSERT_TRUE(testsupport::asOtherUser([&] {
                const int fd = ::open(a.constData(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                ::close(fd);
                return fd >= 0;
            }));
            break;
        default:
            FAIL();
    }
}

TEST_P(OneMessageSet, EveryPlaceRefusesInTheSameWordsAndSaysWhatToDo) {
    const PlantCase& c = GetParam();
    if (c.needsOtherUser && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    testsupport::TempCurrentFolder work;
    ::chmod(QFile::encodeName(work.path()).constData(), 01777);
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const QString name = QStringLiteral("SMSLog.MDB");
    const QString at = work.file(name);
    const QByteArray a = QFile::encodeName(at);
    ASSERT_NO_FATAL_FAILURE(plant(c.fault, a, precious));
    struct stat st {};
    ASSERT_EQ(::lstat(a.constData(), &st), 0);
    ASSERT_EQ(platform::files::faultOf(st), c.fault);
    const QString sentence =
        QStringLiteral("%1 was not opened: %2.")
            .arg(QDir::toNativeSeparators(at), platform::files::faultText(c.fault, st));
    const QString advice = platform::files::whatToDo(c.fault, st.st_uid, name, work.path());

    const platform::files::SharedFolder folder(work.path(),
                                               {{name, platform::files::NameKind::Own, 0}});
    const auto openedByDatabase = [&] {
        try {
            platform::db::Connection cn;
            cn.open(name, true);
        } catch (const platform::RuntimeError& e) {
            platform::db::releaseIdleHandles();
            return e.description();
        }
        platform::db::releaseIdleHandles();
        return QString();
    };
    const struct {
        const char* place;
        std::function<QString()> said;
    } places[] = {
        {"the folder object", [&] { return folder.open(name, O_RDWR).why; }},
        {"the working folder's choice",
         [&] { return platform::db::WhyNotOwnDatabase(work.file(name)); }},
        {"the database open", openedByDatabase},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.place);
        const QString said = p.said();
        EXPECT_TRUE(said.contains(sentence)) << said.toStdString() << "\n"
                                             << sentence.toStdString();
        EXPECT_EQ(said.count(advice), 1) << said.toStdString();
        EXPECT_FALSE(said.contains(QStringLiteral("start the program"))) << said.toStdString();
    }
    // Whose it is, where another user's, in the one form.
    if (c.fault == FileFault::OtherOwner) {
        EXPECT_TRUE(sentence.contains(QStringLiteral("nobody (user id 65534)")));
        EXPECT_TRUE(advice.startsWith(QStringLiteral("Ask nobody (user id 65534)")));
    }
    QFile mine(precious);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
}

// Replacing a name (a file written whole, the daily backup) refuses the same things in the same
// words as opening it, with the same advice. A second name of a file of the user's is replaced
// as a name, so it is not refused there.
TEST_P(OneMessageSet, ReplacingANameRefusesInTheSameWordsAndSaysWhatToDo) {
    const PlantCase& c = GetParam();
    if (c.needsOtherUser && !testsupport::canActAsOtherUser())
        GTEST_SKIP() << testsupport::whyNoOtherUser();
    if (c.fault == FileFault::ManyLinks) GTEST_SKIP() << "a second name is replaced";
    testsupport::TempCurrentFolder work;
    ::chmod(QFile::encodeName(work.path()).constData(), 01777);
    QTemporaryDir elsewhere;
    const QString precious = elsewhere.filePath(QStringLiteral("precious"));
    {
        QFile f(precious);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const QString source = elsewhere.filePath(QStringLiteral("Source.MDB"));
    {
        platform::db::Connection cn;
        cn.open(source, true);
        cn.execute(QStringLiteral("CREATE TABLE t(x)"));
    }
    platform::db::releaseIdleHandles();
    const QString name = QStringLiteral("SMSLog.BAK");
    const QString at = work.file(name);
    const QByteArray a = QFile::encodeName(at);
    ASSERT_NO_FATAL_FAILURE(plant(c.fault, a, precious));
    struct stat st {};
    ASSERT_EQ(::lstat(a.constData(), &st), 0);
    const QString cause = platform::files::faultText(c.fault, st);
    const QString advice = platform::files::whatToDo(c.fault, st.st_uid, name, work.path());

    const platform::files::SharedFolder folder(work.path(),
                                               {{name, platform::files::NameKind::Own, 0}});
    const struct {
        const char* place;
        std::function<QString()> said;
    } places[] = {
        {"a file written whole",
         [&] {
             QString why;
             return folder.write(name, "x", &why) ? QString() : why;
         }},
        {"the daily backup",
         [&] {
             try {
                 platform::db::backupDatabase(source, folder, name);
             } catch (const platform::RuntimeError& e) {
                 return e.description();
             }
             return QString();
         }},
    };
    for (const auto& p : places) {
        SCOPED_TRACE(p.place);
        const QString said = p.said();
        EXPECT_TRUE(said.contains(cause)) << said.toStdString() << "\n" << cause.toStdString();
        EXPECT_EQ(said.count(advice), 1) << said.toStdString() << "\n" << advice.toStdString();
    }
    QFile mine(precious);
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("mine"));
}

INSTANTIATE_TEST_SUITE_P(Planted, OneMessageSet,
                         ::testing::Values(PlantCase{"Link", FileFault::Link, false},
                                           PlantCase{"Fifo", FileFault::NotRegular, false},
                                           PlantCase{"HardLink", FileFault::ManyLinks, false},
                                           PlantCase{"OthersFile", FileFault::OtherOwner, true}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace refusals_test

namespace {

// Another user plants a rollback journal beside the log database in a shared sticky working
// folder. It cannot be one this program wrote (that would be the user's own), so it is no hot
// journal to play back: the database opens and takes rows as before, for as long as it stands,
// and the planted file is left as it is.
TEST(PlantedJournal, AnotherUsersJournalBesideTheDatabaseStopsNothing) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    testsupport::TempCurrentFolder work;
    ::chmod(QFile::encodeName(work.path()).constData(), 01777);
    const QString name = QStringLiteral("SMSLog.MDB");
    {
        platform::db::Connection cn;
        cn.open(name, true);
        cn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Kept (Row INTEGER)"));
    }
    platform::db::releaseIdleHandles();
    const QByteArray journal = QFile::encodeName(work.file(name + QStringLiteral("-journal")));
    const QByteArray bytes(4096, 'j');
    ASSERT_TRUE(testsupport::asOtherUser([&] {
        const int fd = ::open(journal.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        return fd >= 0 && ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size() &&
               ::close(fd) == 0;
    }));
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        try {
            platform::db::Connection cn;
            cn.open(name, true);
            cn.execute(QStringLiteral("INSERT INTO Kept VALUES (?)"), {start});
            cn.close();
        } catch (const platform::RuntimeError& e) {
            ADD_FAILURE() << e.description().toStdString();
        }
        platform::db::releaseIdleHandles();
    }
    platform::db::Connection cn;
    cn.open(name);
    EXPECT_EQ(cn.query(QStringLiteral("SELECT count(*) AS n FROM Kept")).field(QStringLiteral("n")).toInt(), 3);
    cn.close();
    platform::db::releaseIdleHandles();
    struct stat st {};
    ASSERT_EQ(::lstat(journal.constData(), &st), 0);
    EXPECT_EQ(st.st_uid, testsupport::kOtherUser);
    EXPECT_EQ(st.st_size, bytes.size());
}

}  // namespace

namespace {

// A snapshot made with hard links (cp -al) gives every file of the working folder a second
// name. In the user's own folder, which lets no other user in, the database goes on as before;
// in a folder others may write it is refused, saying it has another name and whose it is, never
// that the database should be moved out.
TEST(HardLinkedDatabase, ASnapshotOfAPrivateFolderStopsNothingAndElsewhereTheBoxSaysWhoseItIs) {
    const QString name = QStringLiteral("SMSLog.MDB");
    const auto insert = [&](int row) {
        platform::db::Connection cn;
        cn.open(name, true);
        cn.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS Kept (Row INTEGER)"));
        cn.execute(QStringLiteral("INSERT INTO Kept VALUES (?)"), {row});
        cn.close();
        platform::db::releaseIdleHandles();
    };
    {
        testsupport::TempCurrentFolder work;
        ::chmod(QFile::encodeName(work.path()).constData(), 0700);
        insert(1);
        QTemporaryDir snapshots;
        const QString snapshot = snapshots.filePath(QStringLiteral("daily.0"));
        ASSERT_EQ(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-al"), work.path(), snapshot}), 0);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(work.file(name)).constData(), &st), 0);
        ASSERT_EQ(st.st_nlink, 2u);
        for (int row = 2; row <= 4; ++row) {
            try {
                insert(row);
            } catch (const platform::RuntimeError& e) {
                ADD_FAILURE() << e.description().toStdString();
            }
        }
        platform::db::Connection cn;
        cn.open(name);
        EXPECT_EQ(cn.query(QStringLiteral("SELECT count(*) AS n FROM Kept")).field(QStringLiteral("n")).toInt(), 4);
        cn.close();
        platform::db::releaseIdleHandles();
    }
    {
        testsupport::SharedFolder shared;
        const QString previous = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(shared.path()));
        insert(1);
        QTemporaryDir elsewhere;
        ASSERT_EQ(::link(QFile::encodeName(shared.file(name)).constData(),
                         QFile::encodeName(elsewhere.filePath(name)).constData()),
                  0);
        QString refusal;
        try {
            insert(2);
        } catch (const platform::RuntimeError& e) {
            refusal = e.description();
        }
        QDir::setCurrent(previous);
        EXPECT_TRUE(refusal.contains(QLatin1String("another name"))) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(platform::files::ownerText(::geteuid()))) << refusal.toStdString();
        EXPECT_FALSE(refusal.contains(QLatin1String("out of"))) << refusal.toStdString();
    }
}

}  // namespace
