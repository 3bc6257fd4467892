#pragma once
// What the tests that stop the program at a bad moment share: the SMS service peer as a program
// of its own (it outlives every client stopped beside it), this test program started again as
// the child that does the work, and the child stopped as a user or the machine stops it: killed,
// or its power cut (each file of the folders it keeps things in as of its last sync, and then
// also without the names those folders never synced).
#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "platform/base/events.h"
#include "platform/testsupport/builtfiles.h"
#include "platform/testsupport/powercut.h"
#include "platform/testsupport/progress.h"
#include "platform/testsupport/twopcs.h"

namespace childtest {

// The peer (SMS_SERVICE_PEER) on a port of its own, with `options` (its accounts, replies and
// faults), answering each request after 10 ms and printing what it took and handed out.
class ServiceProcess {
public:
    explicit ServiceProcess(const QStringList& options) {
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start(QString::fromStdString(testsupport::built(SMS_SERVICE_PEER)),
                       QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                   QStringLiteral("--answer-delay"), QStringLiteral("10"),
                                   QStringLiteral("--show-messages")} +
                           options);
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
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    quint16 port() const { return port_; }
    // The numbers of the messages taken so far, in order.
    QStringList taken() {
        read();
        return taken_;
    }
    // The senders of the replies handed out so far, in order.
    QStringList handed() {
        read();
        return handed_;
    }
    // Those of them the client asked past: it sent request 06 again after the reply came, which
    // it does only once the reply is kept.
    QStringList askedPast() {
        read();
        return handed_.mid(0, askedPast_);
    }

private:
    void read() {
        // What the peer has printed so far, not only what the event loop happened to read: a
        // test that looks right after its clients finished sees every line printed before.
        while (process_.state() == QProcess::Running && process_.waitForReadyRead(0)) {
        }
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        qsizetype end;
        while ((end = out_.indexOf(u'\n')) >= 0) {
            const QString line = out_.left(end).trimmed();
            out_.remove(0, end + 1);
            const QStringList f = line.split(u' ');
            if (f.size() == 3 && f[0] == QLatin1String("taken")) taken_ << f[2];
            if (f.size() == 2 && f[0] == QLatin1String("handed")) handed_ << f[1];
            if (line.contains(QLatin1String(": request 06 "))) askedPast_ = handed_.size();
            if (port_ == 0 && line.contains(QLatin1String("listening on")))
                port_ = static_cast<quint16>(
                    line.section(QStringLiteral(" ports "), 1).section(u' ', 0, 0).toUInt());
        }
    }
    QProcess process_;
    QString out_;
    quint16 port_ = 0;
    QStringList taken_;
    QStringList handed_;
    qsizetype askedPast_ = 0;
};

// Starts this test program again as `child` (a test that only its parent runs), with `env`, its
// syncs watched for a power cut when `cut` is given.
// `otherPc`, when given, runs the child as another PC on the share would (twopcs.h).
inline void startChild(QProcess& process, const char* child, QProcessEnvironment env,
                       const testsupport::PowerCut* cut,
                       const testsupport::OtherPcStart* otherPc = nullptr) {
    if (cut) cut->into(env);
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QStringList arguments{QStringLiteral("--gtest_filter=") + QLatin1String(child)};
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (otherPc && otherPc->share) {
        const auto [command, args] = otherPc->share->asOtherPc(
            program, arguments, otherPc->folder, env, otherPc->host, otherPc->clockOffset);
        process.setProcessEnvironment(env);
        process.start(command, args);
        return;
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
}

// Waits for the child to end and gives its last line, "DONE ..." when it finished its work.
inline QString finishOf(QProcess& child, QString& output) {
    const qint64 pid = child.processId();
    testsupport::waitWhileMoving(
        [&] {
            output += QString::fromUtf8(child.readAll());
            return child.state() == QProcess::NotRunning;
        },
        [&] { return output.size() + testsupport::processorTicks(pid); }, 90000);
    output += QString::fromUtf8(child.readAll());
    const qsizetype at = output.lastIndexOf(QStringLiteral("DONE "));
    return at < 0 ? output.right(3000) : output.mid(at).section(u'\n', 0, 0);
}

// Reads the child's output until `reached` (given the output so far) says its moment came, or
// the child ended, and then lets `thenMs` more pass. False when neither came while the child
// went on (printing or using the processor): one that stood still a minute.
inline bool waitForMoment(QProcess& child, QString& output,
                          const std::function<bool(const QString&)>& reached, int thenMs = 0) {
    const qint64 pid = child.processId();
    const bool came = testsupport::waitWhileMoving(
        [&] {
            output += QString::fromUtf8(child.readAll());
            return reached(output) || child.state() == QProcess::NotRunning;
        },
        [&] { return output.size() + testsupport::processorTicks(pid); }, 60000);
    if (came && thenMs > 0) {
        QElapsedTimer t;
        t.start();
        platform::waitUntil([&] { return t.elapsed() >= thenMs; }, thenMs + 1000);
    }
    return came;
}

// Kills the child at once. A child that already ended has no id: kill(0) would end this test's
// whole process group.
inline void killChild(QProcess& child) {
    if (const qint64 pid = child.processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
    child.waitForFinished(10000);
}

// How a child is stopped.
enum class Stop {
    Kill,
    Cut,       // the power: every file as of its last sync
    CutNames,  // the power, and a file made since the start is gone unless its folder was synced
};

inline const char* nameOf(Stop stop) {
    switch (stop) {
        case Stop::Kill:
            return "kill";
        case Stop::Cut:
            return "power cut";
        case Stop::CutNames:
            return "power cut losing unsynced names";
    }
    return "";
}

// A child's stop as `how` says, over the folders it keeps things in. Made before the child
// starts: what the folders hold then counts as on the disk.
class ChildStop {
public:
    ChildStop(Stop how, const QStringList& folders) : how_(how) {
        if (how != Stop::Kill)
            cut_.emplace(QString::fromStdString(testsupport::built(ORLIMAR_POWERCUT)), folders);
    }
    // What the child's start watches; none for a kill.
    const testsupport::PowerCut* cut() const { return cut_ ? &*cut_ : nullptr; }
    void stop(QProcess& child) const {
        killChild(child);
        if (!cut_) return;
        cut_->cut();
        if (how_ == Stop::CutNames) cut_->cutNames();
    }

private:
    Stop how_;
    std::optional<testsupport::PowerCut> cut_;
};

// How many times each number or sender came.
inline std::map<QString, int> perPhone(const QStringList& phones) {
    std::map<QString, int> n;
    for (const QString& p : phones) ++n[p.trimmed()];
    return n;
}

// The name of a row of a table of moments: its place and the letters and digits of its name.
template <typename Row>
std::string MomentName(const ::testing::TestParamInfo<Row>& info) {
    QString name = QString::fromLatin1(info.param.name);
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")), QString());
    return QStringLiteral("%1_%2").arg(info.index).arg(name).toStdString();
}

}  // namespace childtest
