#pragma once
// What the tests of unattended runs in processes of their own share: the SMS service peer as a
// program of its own with the tests' account, one start of the program as a child of the test in
// a working folder and settings folder the test names, and the child's side of it: the peer's
// account and slots as its sending context. The child is stopped as childprocesses.h says.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <vector>

#include "client/messaging/tests/childprocesses.h"
#include "client/reminders/tests/reminderpeer.h"
#include "platform/testsupport/builtfiles.h"

namespace remindertest {

using childtest::finishOf;
using childtest::killChild;
using childtest::MomentName;
using childtest::perPhone;

// The peer with the account the tests sign in with; `faults`: more of its options (numbers it
// refuses, a limit of messages).
class ServiceProcess : public childtest::ServiceProcess {
public:
    explicit ServiceProcess(const QStringList& faults = {})
        : childtest::ServiceProcess(
              QStringList{QStringLiteral("--account"), QStringLiteral("%1:pw").arg(Account),
                          QStringLiteral("--account"),
                          QStringLiteral("%1:pw:%2:subpw").arg(Account).arg(SubAccount)} +
              faults) {}
};

// One start of the program in the folder, as the child of the tests: the test of this program
// named by `child`, which reads what it is to do from the environment.
struct ClientStart {
    QString config;  // its settings folder
    QString folder;
    quint16 port = 0;
    int prompt = 2;
    int wait = 0;
    const char* child = "KeptRunChild.MakesTheDay";
    QString stopAt{};    // a step the child stops at, to be killed there
    QString sendPath{};  // which way the child sends, for the children that send more than one
    const testsupport::PowerCut* cut = nullptr;  // the child's syncs watched for a power cut
    testsupport::OtherPcStart otherPc{};         // started as another PC on a share
    int staleAfter = 0;  // seconds a run or claim of a copy whose counter stands is held; 0: as set

    void start(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_CONFIG"), config);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_FOLDER"), folder);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PORT"), QString::number(port));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PROMPT"), QString::number(prompt));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_WAIT"), QString::number(wait));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_STOP"), stopAt);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PATH"), sendPath);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_STALE"), QString::number(staleAfter));
        childtest::startChild(process, child, env, cut, &otherPc);
    }
    // Every folder the child keeps something in: the working folder, its settings and the
    // private data folder that holds the journals.
    QStringList keptIn() const {
        return {folder, config, qEnvironmentVariable("ORLIMAR_TEST_DATA_HOME")};
    }
};

// The Sent Items rows of the folder's log, by number.
inline std::map<QString, int> sentItems() {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    std::map<QString, int> n;
    for (auto rs = cn.query(QStringLiteral("SELECT ToPhone FROM SentSMSMessage")); !rs.eof();
         rs.moveNext())
        ++n[rs.text(QStringLiteral("ToPhone"))];
    return n;
}

// The start after a stopped one: the same folders and settings, with nothing to stop at, no way
// to send of its own and no power cut watched. Its last line, as finishOf gives it.
inline QString startAgain(const ClientStart& stopped, QString& output) {
    ClientStart next = stopped;
    next.stopAt.clear();
    next.sendPath.clear();
    next.cut = nullptr;
    QProcess process;
    next.start(process);
    return finishOf(process, output);
}

// Starts `a` and `b`, at once or `b` once `a` has finished, and expects both to finish their
// work.
inline void expectBothFinish(const ClientStart& a, const ClientStart& b, bool together) {
    QProcess first;
    QProcess second;
    QString firstOutput;
    QString secondOutput;
    a.start(first);
    if (!together) {
        EXPECT_TRUE(finishOf(first, firstOutput).startsWith(QStringLiteral("DONE finished")))
            << firstOutput.toStdString();
    }
    b.start(second);
    EXPECT_TRUE(finishOf(second, secondOutput).startsWith(QStringLiteral("DONE finished")))
        << secondOutput.toStdString();
    if (together) {
        EXPECT_TRUE(finishOf(first, firstOutput).startsWith(QStringLiteral("DONE finished")))
            << firstOutput.toStdString();
    }
}

// The child's side: the settings folder and working folder its parent names, the peer's account
// saved and given as the sending context.
class ChildStart {
public:
    ChildStart() {
        qputenv("XDG_CONFIG_HOME", qEnvironmentVariable("ORLIMAR_RUN_CHILD_CONFIG").toUtf8());
        QDir::setCurrent(qEnvironmentVariable("ORLIMAR_RUN_CHILD_FOLDER"));
        SaveTestAccount();
        signedIn_ = TestSignedIn();
        serverSlots_ =
            TestSlots(static_cast<quint16>(qEnvironmentVariableIntValue("ORLIMAR_RUN_CHILD_PORT")));
        limits_ = {1500, 8000, 250};
        context_.account = &signedIn_;
        context_.servers = &serverSlots_;
        context_.limits = &limits_;
        reminders::SetSendContext(&context_);
        if (const int stale = qEnvironmentVariableIntValue("ORLIMAR_RUN_CHILD_STALE"); stale > 0)
            records::KeptOutbox::SetStaleAfterSeconds(stale);
    }
    ~ChildStart() { reminders::SetSendContext(nullptr); }
    ChildStart(const ChildStart&) = delete;
    ChildStart& operator=(const ChildStart&) = delete;
    static bool isChild() { return !qEnvironmentVariable("ORLIMAR_RUN_CHILD_CONFIG").isEmpty(); }

private:
    MSMS::CurrentAccountValues signedIn_;
    MSMS::ServerTableSlots serverSlots_;
    MSMS::ConversationLimits limits_;
    MSMS::ConversationContext context_;
};

// A working folder of its own and a service in a process of its own; settings folders made as
// asked.
class RunProcesses : public ::testing::Test {
protected:
    RunProcesses() { QDir::setCurrent(folder.path()); }
    ~RunProcesses() override { QDir::setCurrent(previous); }
    QString newConfig() {
        configs.push_back(std::make_unique<QTemporaryDir>());
        return configs.back()->path();
    }
    // The log made, as it is in any working folder, and a power cut that watches the working
    // folder and the journals' folder.
    testsupport::PowerCut madeLogAndCut() const {
        {
            platform::db::Connection cn;
            cn.open(QStringLiteral("SMSLog.MDB"));
        }
        platform::db::releaseIdleHandles();
        return testsupport::PowerCut(
            QString::fromStdString(testsupport::built(ORLIMAR_POWERCUT)),
            {folder.path(), qEnvironmentVariable("ORLIMAR_TEST_DATA_HOME")});
    }
    QString previous = QDir::currentPath();
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QTemporaryDir>> configs;
    ServiceProcess service;
};

}  // namespace remindertest
