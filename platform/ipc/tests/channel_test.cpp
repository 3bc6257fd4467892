// The channel against another real process: the lock tells a second copy, a line crosses the
// socket, and what is not one short printable line is ignored.
#include "platform/ipc/channel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "platform/base/events.h"

using namespace platform::ipc;

namespace {

// Built beside this test program.
QString peerProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/platform_ipc_peer");
}

// A peer process that ends when its input is closed.
class Peer {
public:
    explicit Peer(const QStringList& args) {
        process_.start(peerProgram(), args);
        process_.waitForStarted(5000);
    }
    ~Peer() { stop(); }
    // Waits for a line of its output starting with `prefix`.
    bool waitForLine(const QString& prefix, int timeoutMs = 5000) {
        return platform::waitUntil(
            [&] {
                while (process_.canReadLine()) {
                    const QString line = QString::fromLatin1(process_.readLine()).trimmed();
                    seen_ << line;
                }
                for (const QString& l : seen_)
                    if (l.startsWith(prefix)) return true;
                return false;
            },
            timeoutMs);
    }
    void stop() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) process_.kill();
        process_.waitForFinished(5000);
    }
    void kill() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    QStringList lines() {
        while (process_.canReadLine()) seen_ << QString::fromLatin1(process_.readLine()).trimmed();
        return seen_;
    }

private:
    QProcess process_;
    QStringList seen_;
};

int runPeer(const QStringList& args) {
    QProcess p;
    p.start(peerProgram(), args);
    // Pump while it runs: the server under test lives on this thread.
    platform::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 10000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QString channelName() {
    static int n = 0;
    return QStringLiteral("orlimar-test-%1").arg(++n);
}

TEST(SingleCopyLock, AnotherProcessHoldingItMakesThisASecondCopy) {
    const QString name = channelName();
    Peer holder({"lock", name});
    ASSERT_TRUE(holder.waitForLine("locked"));
    SingleCopyLock lock(name);
    EXPECT_FALSE(lock.tryLock());
    holder.stop();
    EXPECT_TRUE(lock.lockWithin(5000));
}

TEST(SingleCopyLock, IsDroppedWhenTheHolderIsKilled) {
    const QString name = channelName();
    Peer holder({"lock", name});
    ASSERT_TRUE(holder.waitForLine("locked"));
    holder.kill();
    SingleCopyLock lock(name);
    EXPECT_TRUE(lock.tryLock());
}

TEST(CommandServer, TakesALineFromAnotherProcess) {
    const QString name = channelName();
    CommandServer server(name);
    ASSERT_TRUE(server.listen(1000)) << server.errorText().toStdString();
    QSignalSpy spy(&server, &CommandServer::lineReceived);
    EXPECT_EQ(runPeer({"send", name, "Show"}), 0);
    ASSERT_TRUE(platform::waitUntil([&] { return spy.count() == 1; }, 5000));
    EXPECT_EQ(spy.at(0).at(0).toString(), "Show");
    // Only the owner may reach the socket.
    EXPECT_EQ(QFile::permissions(server.serverPath()) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(CommandServer, IgnoresOversizedAndBinaryInputAndKeepsServing) {
    const QString name = channelName();
    CommandServer server(name);
    ASSERT_TRUE(server.listen(1000));
    QSignalSpy spy(&server, &CommandServer::lineReceived);
    const QStringList refused = {
        QString::fromLatin1(QByteArray(200, 'A').toHex()),          // no line end, too long
        QString::fromLatin1((QByteArray(64, 'B') + '\n').toHex()),  // line one byte too long
        QStringLiteral("53000077ff0a"),                             // "S", NUL, "w", 0xFF, LF
        QStringLiteral(""),                                         // connects, sends nothing
    };
    for (const QString& hex : refused)
        EXPECT_EQ(runPeer({"raw", name, hex}), 0) << hex.toStdString();
    EXPECT_EQ(runPeer({"send", name, "Monet"}), 0);
    ASSERT_TRUE(platform::waitUntil([&] { return spy.count() >= 1; }, 5000));
    platform::pumpFor(50);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), "Monet");
}

TEST(CommandServer, ClosesAConnectionThatSendsNothingInTime) {
    const QString name = channelName();
    CommandServer server(name);
    server.setLineTimeout(100);
    ASSERT_TRUE(server.listen(1000));
    QLocalSocket idle;
    idle.connectToServer(server.serverPath());
    ASSERT_TRUE(idle.waitForConnected(2000));
    EXPECT_TRUE(
        platform::waitUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; }, 5000));
}

TEST(CommandServer, WaitsForTheOldCopysChannelToGoWithinTheLimit) {
    const QString name = channelName();
    Peer old({"serve", name});
    ASSERT_TRUE(old.waitForLine("listening"));
    {
        CommandServer tooEarly(name);
        EXPECT_FALSE(tooEarly.listen(200));
        EXPECT_FALSE(tooEarly.errorText().isEmpty());
    }
    // The old copy ends while the new one keeps trying.
    QTimer::singleShot(300, [&] { old.stop(); });
    CommandServer server(name);
    EXPECT_TRUE(server.listen(5000)) << server.errorText().toStdString();
    QSignalSpy spy(&server, &CommandServer::lineReceived);
    EXPECT_EQ(runPeer({"send", name, "Show"}), 0);
    EXPECT_TRUE(platform::waitUntil([&] { return spy.count() == 1; }, 5000));
}

TEST(CommandServer, TakesOverASocketLeftByACopyThatDied) {
    const QString name = channelName();
    Peer dead({"serve", name});
    ASSERT_TRUE(dead.waitForLine("listening"));
    dead.kill();
    ASSERT_TRUE(QFile::exists(SocketPath(name)));
    CommandServer server(name);
    EXPECT_TRUE(server.listen(200)) << server.errorText().toStdString();
}

TEST(SendLine, FailsWhenNoCopyAnswersAndRefusesWhatTheChannelWouldIgnore) {
    const QString name = channelName();
    EXPECT_FALSE(SendLine(name, "Show", 200));
    CommandServer server(name);
    ASSERT_TRUE(server.listen(1000));
    EXPECT_FALSE(SendLine(name, QString(64, u'x'), 1000));
    EXPECT_FALSE(SendLine(name, QStringLiteral("Sh\u00e9w"), 1000));
}

}  // namespace
