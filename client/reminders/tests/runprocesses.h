#pragma once
// What the tests of unattended runs in processes of their own share: the SMS service peer as a
// program of its own (it outlives every client killed beside it), one start of the program as a
// child of the test in a working folder and settings folder the test names, and the child's
// side of it: the peer's account and slots as its sending context.
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <memory>
#include <vector>

#include "client/reminders/tests/reminderpeer.h"
#include "platform/testsupport/powercut.h"

namespace remindertest {

class ServiceProcess {
public:
    // `faults`: more of the peer's options (numbers it refuses, a limit of messages).
    explicit ServiceProcess(const QStringList& faults = {}) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(
            QStringLiteral(SMS_SERVICE_PEER),
            QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--account"),
                        QStringLiteral("%1:pw").arg(Account), QStringLiteral("--account"),
                        QStringLiteral("%1:pw:%2:subpw").arg(Account).arg(SubAccount),
                        QStringLiteral("--answer-delay"), QStringLiteral("10"),
                        QStringLiteral("--show-messages")} +
                faults);
        platform::waitUntil(
            [&] {
                read();
                return port_ != 0 || process_.state() == QProcess::NotRunning;
            },
            20000);
    }
    ~ServiceProcess() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    quint16 port() const { return port_; }
    // The numbers of the messages taken so far, in order.
    QStringList taken() {
        read();
        return taken_;
    }

private:
    void read() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        qsizetype end;
        while ((end = out_.indexOf(u'\n')) >= 0) {
            const QString line = out_.left(end).trimmed();
            out_.remove(0, end + 1);
            const QStringList f = line.split(u' ');
            if (f.size() == 3 && f[0] == QLatin1String("taken")) taken_ << f[2];
            if (port_ == 0 && line.contains(QLatin1String("listening on")))
                port_ = static_cast<quint16>(
                    line.section(QStringLiteral(" ports "), 1).section(u' ', 0, 0).toUInt());
        }
    }
    QProcess process_;
    QString out_;
    quint16 port_ = 0;
    QStringList taken_;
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
    QString stopAt;    // a step the child stops at, to be killed there
    QString sendPath;  // which way the child sends, for the children that send more than one
    const testsupport::PowerCut* cut = nullptr;  // the child's syncs watched for a power cut

    void start(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_CONFIG"), config);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_FOLDER"), folder);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PORT"), QString::number(port));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PROMPT"), QString::number(prompt));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_WAIT"), QString::number(wait));
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_STOP"), stopAt);
        env.insert(QStringLiteral("ORLIMAR_RUN_CHILD_PATH"), sendPath);
        if (cut) cut->into(env);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                      {QStringLiteral("--gtest_filter=") + QLatin1String(child)});
    }
};

// How many times each number reached the service.
inline std::map<QString, int> perPhone(const QStringList& phones) {
    std::map<QString, int> n;
    for (const QString& p : phones) ++n[p];
    return n;
}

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

// Waits for the child to end and gives its last line, "DONE ..." when it finished its work.
inline QString finishOf(QProcess& child, QString& output) {
    platform::waitUntil([&] { return child.state() == QProcess::NotRunning; }, 90000);
    output += QString::fromUtf8(child.readAll());
    const qsizetype at = output.lastIndexOf(QStringLiteral("DONE "));
    return at < 0 ? output.right(3000) : output.mid(at).section(u'\n', 0, 0);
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

// Kills the child at once. A child that already ended has no id: kill(0) would end this test's
// whole process group.
inline void killChild(QProcess& child) {
    if (const qint64 pid = child.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    child.waitForFinished(10000);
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

// The name of a row of a table of moments: its place and the letters and digits of its name.
template <typename Row>
std::string MomentName(const ::testing::TestParamInfo<Row>& info) {
    QString name = QString::fromLatin1(info.param.name);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
    return QStringLiteral("%1_%2").arg(info.index).arg(name).toStdString();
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
        return testsupport::PowerCut(QStringLiteral(ORLIMAR_POWERCUT),
                                     {folder.path(), qEnvironmentVariable("ORLIMAR_TEST_DATA_HOME")});
    }
    QString previous = QDir::currentPath();
    QTemporaryDir folder;
    std::vector<std::unique_ptr<QTemporaryDir>> configs;
    ServiceProcess service;
};

}  // namespace remindertest
