// The channel against another real process: the lock tells a second copy, a line crosses the
// socket, and what is not one short printable line is ignored.
#include "platform/ipc/channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/base/events.h"
#include "platform/testsupport/reachablecopy.h"

using namespace platform::ipc;

namespace {

// Built beside this test program.
QString peerProgram() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/platform_ipc_peer");
}

// The peer as another user starts it: the checkout may be closed to them.
const testsupport::ReachableCopy& strangersPeer() {
    static const testsupport::ReachableCopy copy(peerProgram());
    return copy;
}

// A peer process that ends when its input is closed.
class Peer {
public:
    // `uid` above 0 runs the peer as that user (the tests then run as root).
    explicit Peer(const QStringList& args, uid_t uid = 0) {
        if (uid == 0) {
            process_.start(peerProgram(), args);
        } else {
            const testsupport::ReachableCopy& copy = strangersPeer();
            process_.setProcessEnvironment(copy.environment());
            process_.setWorkingDirectory(copy.folder());
            process_.setChildProcessModifier([uid] {
                if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
            });
            process_.start(copy.program(), args);
        }
        process_.waitForStarted(5000);
    }
    ~Peer() { stop(); }
    // Waits for a line of its output starting with `prefix`, however long a loaded machine
    // takes to start the program: the wait ends with the line.
    bool waitForLine(const QString& prefix, int timeoutMs = 60000) {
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
    if (!platform::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 90000)) return -2;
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
    ASSERT_TRUE(platform::waitUntil([&] { return spy.count() == 1; }, 60000));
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
    // Each refused input's connection was ended by the server before its peer finished, so
    // no line of theirs can still come.
    ASSERT_TRUE(platform::waitUntil([&] { return spy.count() >= 1; }, 60000));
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
        platform::waitUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; }, 60000));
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
    // Retrying until the old copy is gone, however long its end takes on a loaded machine.
    EXPECT_TRUE(server.listen(60000)) << server.errorText().toStdString();
    QSignalSpy spy(&server, &CommandServer::lineReceived);
    EXPECT_EQ(runPeer({"send", name, "Show"}), 0);
    EXPECT_TRUE(platform::waitUntil([&] { return spy.count() == 1; }, 60000));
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

TEST(CommandServer, RemovesTheListenFoldersThatKilledCopiesLeft) {
    const QString name = channelName();
    const QDir runtime(QFileInfo(SocketPath(name)).path());
    const auto stampAnHourBack = [](const QByteArray& path) {
        const timespec t{::time(nullptr) - 3600, 0};
        const timespec times[2] = {t, t};
        EXPECT_EQ(::utimensat(AT_FDCWD, path.constData(), times, 0), 0);
    };
    // Each folder with what goes into it before it is stamped: a file or a dead socket.
    const auto make = [&](const char* folder, mode_t mode, bool old, const char* socket = nullptr,
                          const char* file = nullptr) {
        const QByteArray path = QFile::encodeName(runtime.filePath(QLatin1String(folder)));
        ASSERT_EQ(::mkdir(path.constData(), mode), 0) << folder;
        ASSERT_EQ(::chmod(path.constData(), mode), 0);
        if (socket) {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const QByteArray at = path + '/' + socket;
            ASSERT_LT(at.size(), qsizetype(sizeof addr.sun_path));
            std::memcpy(addr.sun_path, at.constData(), at.size());
            ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);  // nobody listens on it
        }
        if (file) QFile(QFile::decodeName(path + '/' + file)).open(QIODevice::WriteOnly);
        if (old) stampAnHourBack(path);
    };
    // What a copy killed while it listened leaves: the folder, empty or with the dead socket.
    const QStringList removed = {".AbCdEf", ".GhIjKl"};
    make(".AbCdEf", 0700, true);
    make(".GhIjKl", 0700, true, "s");
    // What is not that, or may be another program's listen under way, stays.
    const QStringList kept = {".MnOpQr", ".OpQrSt", ".StUvWx", ".Ab1dEf", ".YzAbCd", "AbCdEfG"};
    make(".MnOpQr", 0700, true, nullptr, "x");
    make(".OpQrSt", 0700, true, "t");
    make(".StUvWx", 0700, false);  // just made
    make(".Ab1dEf", 0700, true);   // not Qt's name
    make(".YzAbCd", 0755, true);   // not private
    make("AbCdEfG", 0700, true);   // not hidden

    CommandServer server(name);
    ASSERT_TRUE(server.listen(1000)) << server.errorText().toStdString();
    for (const QString& folder : removed)
        EXPECT_FALSE(runtime.exists(folder)) << folder.toStdString();
    for (const QString& folder : kept) EXPECT_TRUE(runtime.exists(folder)) << folder.toStdString();
    for (const QString& folder : kept) QDir(runtime.filePath(folder)).removeRecursively();
    EXPECT_EQ(QFile::permissions(server.serverPath()) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
}

TEST(SendLine, FailsWhenNoCopyAnswersAndRefusesWhatTheChannelWouldIgnore) {
    const QString name = channelName();
    EXPECT_FALSE(SendLine(name, "Show", 200));
    CommandServer server(name);
    ASSERT_TRUE(server.listen(1000));
    EXPECT_FALSE(SendLine(name, QString(64, u'x'), 1000));
    EXPECT_FALSE(SendLine(name, QStringLiteral("Sh\u00e9w"), 1000));
}

// Another user's process on this machine: "nobody".
constexpr uid_t Stranger = 65534;

// With no session runtime folder, another user who made the fallback folder first, and a
// socket of theirs where a shared temporary folder would hold ours.
class SquattedFallback : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "making another user's folder needs root";
        // Made before TMPDIR points into this test's folder, so it outlives the test.
        if (!strangersPeer().error().isEmpty())
            GTEST_SKIP() << strangersPeer().error().toStdString();
        ASSERT_TRUE(tmp_.isValid());
        ::chmod(QFile::encodeName(tmp_.path()).constData(), 01777);
        saved_ = {{"XDG_RUNTIME_DIR", qgetenv("XDG_RUNTIME_DIR")},
                  {"TMPDIR", qgetenv("TMPDIR")},
                  {"XDG_CACHE_HOME", qgetenv("XDG_CACHE_HOME")}};
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", QFile::encodeName(tmp_.path()));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(tmp_.filePath(QStringLiteral("cache"))));
        // The fallback the session would use, made first by the stranger.
        const QString fallback = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (!fallback.isEmpty() && fallback.startsWith(tmp_.path())) {
            QDir(fallback).removeRecursively();
            squatted_ = fallback;
        } else {
            squatted_ = tmp_.filePath(QStringLiteral("runtime-root"));
        }
        const QByteArray native = QFile::encodeName(squatted_);
        ASSERT_EQ(::mkdir(native.constData(), 0777), 0);
        ASSERT_EQ(::chown(native.constData(), Stranger, Stranger), 0);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
    }
    QTemporaryDir tmp_;
    QString squatted_;
    std::vector<std::pair<const char*, QByteArray>> saved_;
};

TEST_F(SquattedFallback, TheChannelUsesAFolderOfTheUsersOwnAndAStrangerGetsNoCommand) {
    const QString folder = RuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_TRUE(folder.startsWith(tmp_.filePath(QStringLiteral("cache")) + u'/'))
        << folder.toStdString();
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The stranger listens where the shared folder's socket and the squatted folder's would be.
    const QString name = channelName();
    for (const QString& where : {tmp_.path(), squatted_}) {
        Peer stranger({"squat", QDir(where).filePath(name + QStringLiteral(".socket"))}, Stranger);
        ASSERT_TRUE(stranger.waitForLine("listening")) << where.toStdString();
        EXPECT_FALSE(SendLine(name, QStringLiteral("SIMPLELIST"), 300));
        stranger.stop();
        EXPECT_TRUE(stranger.lines().filter(QStringLiteral("got:")).isEmpty());
    }
}

TEST_F(SquattedFallback, AStrangersSocketInTheChannelsFolderIsNotSentTheCommand) {
    const QString folder = RuntimeFolder();
    ASSERT_FALSE(folder.isEmpty());
    const QString name = channelName();
    const QString path = SocketPath(name);
    // Let the stranger in just long enough to leave a socket under the channel's name.
    const QByteArray native = QFile::encodeName(folder);
    ASSERT_EQ(::chmod(native.constData(), 0777), 0);
    Peer stranger({"squat", path}, Stranger);
    const bool listening = stranger.waitForLine("listening");
    ::chmod(native.constData(), 0700);
    ASSERT_TRUE(listening);
    EXPECT_FALSE(ServerAnswers(name, 300));
    EXPECT_FALSE(SendLine(name, QStringLiteral("SIMPLELIST"), 300));
    stranger.stop();
    EXPECT_TRUE(stranger.lines().filter(QStringLiteral("got:")).isEmpty());
}

}  // namespace
