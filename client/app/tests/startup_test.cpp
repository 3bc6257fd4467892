#include "client/app/startup.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include "platform/testsupport/otheruser.h"
#include "platform/testsupport/tempfolder.h"

namespace {

// Each run gets its own current folder and data home; run() changes the current folder.
class StartupRun : public ::testing::Test {
protected:
    void SetUp() override {
        previousDataHome_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    }
    void TearDown() override { qputenv("XDG_DATA_HOME", previousDataHome_); }

    int run() {
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        const int code = startup::prepareWorkingFolder(o, e);
        QDir::setCurrent(current.path());
        return code;
    }
    QString dataFolder() const { return dataHome.filePath(QStringLiteral("SMSOrlimar")); }

    testsupport::TempCurrentFolder current;
    QTemporaryDir dataHome;
    QString out, err;

private:
    QByteArray previousDataHome_;
};

// The names in a folder as bytes: Qt's listing leaves out names that are not UTF-8.
QList<QByteArray> rawEntries(const QByteArray& folder) {
    QList<QByteArray> names;
    if (DIR* d = ::opendir(folder.constData())) {
        while (const dirent* e = ::readdir(d))
            if (qstrcmp(e->d_name, ".") != 0 && qstrcmp(e->d_name, "..") != 0)
                names << QByteArray(e->d_name);
        ::closedir(d);
    }
    return names;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST_F(StartupRun, FirstStartCreatesTheLogDatabaseInTheDataFolderAndSaysSo) {
    ASSERT_EQ(run(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("SMS Orlimar: working folder ") + dataFolder()));
    EXPECT_TRUE(out.contains(QStringLiteral("Created SMSLog.MDB")));
    EXPECT_TRUE(readAll(QDir(dataFolder()).filePath(QStringLiteral("SMSLog.MDB")))
                    .startsWith("SQLite format 3"));

    ASSERT_EQ(run(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Found SMSLog.MDB")));
}

TEST_F(StartupRun, LogDatabaseInTheCurrentFolderIsUsedThere) {
    ASSERT_EQ(run(), 0);  // makes a genuine log database in the data folder
    ASSERT_TRUE(QFile::copy(QDir(dataFolder()).filePath(QStringLiteral("SMSLog.MDB")),
                            current.file(QStringLiteral("smslog.mdb"))));
    ASSERT_EQ(run(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("working folder ") + current.path() + "\n"));
    EXPECT_TRUE(out.contains(QStringLiteral("Found smslog.mdb")));
}

TEST_F(StartupRun, AccessFileIsReportedAndLeftUntouched) {
    QByteArray jet(4096, '\0');
    jet.replace(0, 19, QByteArray("\x00\x01\x00\x00Standard Jet DB", 19));
    {
        QFile f(current.file(QStringLiteral("SMSLog.MDB")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jet);
    }
    EXPECT_NE(run(), 0);
    EXPECT_TRUE(err.contains(QStringLiteral("SMSLog.MDB")));
    EXPECT_FALSE(out.contains(QStringLiteral("Found ")));
    EXPECT_EQ(readAll(current.file(QStringLiteral("SMSLog.MDB"))), jet);
}

// Two users in one group folder (setgid, group-writable, umask 002): the other user's log
// database there is not this user's working file. The start goes on in the user's own folder and
// says once whose file it is and where the user's messages are kept.
TEST_F(StartupRun, AnotherUsersLogDatabaseInAGroupFolderSendsTheUserToTheirOwnFolder) {
    if (!testsupport::canActAsOtherUser()) GTEST_SKIP() << testsupport::whyNoOtherUser();
    testsupport::SharedFolder group;
    ASSERT_EQ(::chmod(QFile::encodeName(group.path()).constData(), 02770), 0);
    ASSERT_EQ(::chown(QFile::encodeName(group.path()).constData(), 0, testsupport::kOtherUser), 0);
    const QByteArray theirs = QFile::encodeName(group.file(QStringLiteral("SMSLog.MDB")));
    ASSERT_TRUE(testsupport::asOtherUser([&] {
        ::umask(002);
        const int fd = ::open(theirs.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ::close(fd);
        return fd >= 0;
    }));
    ASSERT_TRUE(QDir::setCurrent(group.path()));
    out.clear();
    err.clear();
    QString notice;
    QTextStream o(&out), e(&err);
    const int code = startup::prepareWorkingFolder(o, e, &notice);
    QDir::setCurrent(current.path());
    ASSERT_EQ(code, 0) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("working folder ") + dataFolder()))
        << out.toStdString();
    EXPECT_TRUE(notice.contains(
        QString::fromUtf8(theirs) +
        QStringLiteral(" was not opened: it belongs to another user, nobody (user id 65534)")))
        << notice.toStdString();
    EXPECT_TRUE(notice.contains(dataFolder())) << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("Permission denied")));
    // What a receptionist can act on: whom to ask to move what, and that the history there
    // stays where it is; said once, and nothing a program started from a menu cannot do.
    const QString ask = QStringLiteral(
        "Ask nobody (user id 65534), or whoever looks after this computer, to move "
        "\"SMSLog.MDB\" out of ");
    EXPECT_EQ(notice.count(ask), 1) << notice.toStdString();
    EXPECT_TRUE(notice.contains(QStringLiteral("history in ") + group.path() +
                                QStringLiteral(" stays there")))
        << notice.toStdString();
    EXPECT_FALSE(notice.contains(QStringLiteral("start the program"))) << notice.toStdString();
    EXPECT_TRUE(QFileInfo::exists(QDir(dataFolder()).filePath(QStringLiteral("SMSLog.MDB"))));
}

// A folder named in another encoding (a Latin-1 "é"): Qt cannot name it again, so the start
// stops and says which folder, instead of keeping the databases in a folder made under a mangled
// name beside it.
TEST_F(StartupRun, AFolderWhoseNameIsNotUtf8IsNamedAndNothingIsKeptBesideIt) {
    const QByteArray base = QFile::encodeName(current.path());
    const QByteArray latin1 = base + "/Ren\xe9" "e";
    ASSERT_EQ(::mkdir(latin1.constData(), 0700), 0);
    const struct {
        const char* variable;  // nullptr: the current folder
        const char* named;
    } rows[] = {
        {nullptr, "The name of the current folder"},
        {"HOME", "The name of your home folder"},
        {"XDG_DATA_HOME", "The name of the data home (XDG_DATA_HOME)"},
        {"XDG_CONFIG_HOME", "The name of the settings home (XDG_CONFIG_HOME)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.variable ? row.variable : "current folder");
        const QByteArray previous = row.variable ? qgetenv(row.variable) : QByteArray();
        if (row.variable)
            qputenv(row.variable, latin1);
        else
            ASSERT_EQ(::chdir(latin1.constData()), 0);
        out.clear();
        err.clear();
        QTextStream o(&out), e(&err);
        const int code = startup::prepareWorkingFolder(o, e);
        char here[PATH_MAX];
        const QByteArray stayed = ::getcwd(here, sizeof here) ? QByteArray(here) : QByteArray();
        ASSERT_EQ(::chdir(base.constData()), 0);
        if (row.variable) qputenv(row.variable, previous);

        EXPECT_EQ(code, 1);
        EXPECT_TRUE(err.contains(QLatin1String(row.named))) << err.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("is not UTF-8 text"))) << err.toStdString();
        EXPECT_EQ(stayed, row.variable ? base : latin1);
        // Nothing made under the mangled name, nothing opened where it would have gone.
        EXPECT_EQ(rawEntries(base), QList<QByteArray>{"Ren\xe9" "e"});
        EXPECT_TRUE(rawEntries(latin1).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(dataFolder()));
    }
    ::rmdir(latin1.constData());  // Qt could not name it to remove it
}

// A session whose own limit of open files is below what a run needs, but whose ceiling allows
// more, gets its limit raised and runs; one already above it keeps its limit.
TEST(OpenFiles, ALowLimitUnderAHigherCeilingIsRaisedAndTheRunGoesOn) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max < 1024)
        GTEST_SKIP() << "this session's ceiling of open files is " << before.rlim_max;
    const struct {
        rlim_t soft, expected;
    } rows[] = {
        {20, 1024},
        {static_cast<rlim_t>(startup::kOpenFilesNeeded) - 1, 1024},
        {static_cast<rlim_t>(startup::kOpenFilesNeeded),
         static_cast<rlim_t>(startup::kOpenFilesNeeded)},
        {1000, 1000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.soft);
        rlimit low = before;
        low.rlim_cur = row.soft;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        const QString shortage = startup::openFilesShortage();
        rlimit after{};
        getrlimit(RLIMIT_NOFILE, &after);
        setrlimit(RLIMIT_NOFILE, &before);
        EXPECT_TRUE(shortage.isEmpty()) << shortage.toStdString();
        EXPECT_EQ(after.rlim_cur, row.expected);
        EXPECT_EQ(after.rlim_max, before.rlim_max);
    }
}
