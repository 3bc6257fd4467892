// Copies of a program killed while they save their settings: the next start neither waits on
// what they left nor finds a file that mixes their saves. Real processes, real files.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <ostream>
#include <string>

#include "platform/settings/settings.h"
#include "platform/settings/tests/configfolder.h"
#include "platform/settings/tests/settingscopy.h"

namespace {

// Generous for a start under sanitizers on a loaded machine, and well short of the 30 s after
// which a lock file without a live owner counts as abandoned.
constexpr int kStartDeadlineMs = 20000;

class KilledCopy : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(config_.isValid()); }

    void setUpCopy(QProcess& copy, const char* mode) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config_.path());
        env.insert(QStringLiteral("ORLIMAR_SECRETS"), QStringLiteral("file"));
        copy.setProcessEnvironment(env);
        copy.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/settings_copy"));
        copy.setArguments({QString::fromLatin1(mode)});
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    // A start after whatever happened: it must end by itself, having found every key of one
    // round, and leave a file that holds its own save too.
    void expectTheNextStartRunsOnAWholeFile() const {
        QProcess start;
        setUpCopy(start, "start");
        start.start();
        ASSERT_TRUE(start.waitForStarted(kStartDeadlineMs));
        ASSERT_TRUE(start.waitForFinished(kStartDeadlineMs)) << "the start is held up";
        EXPECT_EQ(start.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(start.exitCode(), 0) << "the keys do not all hold one round";

        const QString ini = iniPath();
        QSettings file(ini, QSettings::IniFormat);
        EXPECT_EQ(file.status(), QSettings::NoError);
        const QString section = QString::fromLatin1(settingscopy::kSection);
        EXPECT_EQ(file.value(section + QStringLiteral("/Started")).toString(), "yes");
        const QString first = file.value(section + '/' + settingscopy::key(0)).toString();
        EXPECT_FALSE(first.isEmpty());
        for (int k = 1; k < settingscopy::kBatchKeys; ++k)
            EXPECT_EQ(file.value(section + '/' + settingscopy::key(k)).toString(), first) << k;
        EXPECT_EQ(settingstest::modeOf(ini), 0600u);
    }

    QString iniPath() const {
        return config_.path() + QStringLiteral("/SMSOrlimar/") +
               QString::fromLatin1(settingscopy::kApp) + QStringLiteral(".ini");
    }

    settingstest::ConfigFolder config_;
};

struct Kill {
    const char* name;
    int signal;
    friend void PrintTo(const Kill& k, std::ostream* os) { *os << k.name; }
};

class KilledWhileSaving : public KilledCopy, public ::testing::WithParamInterface<Kill> {};

TEST_P(KilledWhileSaving, TheNextStartRunsAndFindsOneWholeRoundOfSaves) {
    QProcess saver;
    setUpCopy(saver, "save");
    saver.start();
    ASSERT_TRUE(saver.waitForStarted(kStartDeadlineMs));
    while (!saver.canReadLine())
        ASSERT_TRUE(saver.waitForReadyRead(kStartDeadlineMs)) << "the copy never saved";
    ASSERT_EQ(saver.readLine().trimmed(), "saving");

    // An ended child has no id, and kill(0) would reach this test's whole process group.
    ASSERT_GT(saver.processId(), 0);
    ASSERT_EQ(::kill(static_cast<pid_t>(saver.processId()), GetParam().signal), 0);
    ASSERT_TRUE(saver.waitForFinished(kStartDeadlineMs));
    EXPECT_EQ(saver.exitStatus(), QProcess::CrashExit);

    expectTheNextStartRunsOnAWholeFile();
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledWhileSaving,
                         ::testing::Values(Kill{"SIGKILL", SIGKILL}, Kill{"SIGTERM", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

// A copy killed between making its lock file and writing its name into it leaves the file empty,
// and nothing then tells whether its owner still runs.
TEST_F(KilledCopy, AnEmptyLockFileLeftBesideTheSettingsDoesNotHoldUpTheStart) {
    const QString ini = iniPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(ini).absolutePath()));
    {
        QSettings file(ini, QSettings::IniFormat);
        for (int k = 0; k < settingscopy::kBatchKeys; ++k)
            file.setValue(QString::fromLatin1(settingscopy::kSection) + '/' + settingscopy::key(k),
                          QStringLiteral("7"));
    }
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::WriteOwner));
    QFile lock(ini + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.close();

    expectTheNextStartRunsOnAWholeFile();
}

}  // namespace
