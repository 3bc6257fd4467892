#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include "client/app/startup.h"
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
