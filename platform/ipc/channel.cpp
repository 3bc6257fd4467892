#include "platform/ipc/channel.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include "platform/base/events.h"
#include "platform/ipc/channelline.h"

namespace platform::ipc {

namespace {

// The peer of a local connection is this user. Anything that cannot be told is refused.
bool SameUser(qintptr descriptor) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (getsockopt(static_cast<int>(descriptor), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
        return false;
    return cred.uid == geteuid();
}

constexpr int RetryStepMs = 50;

// A folder of this user's that another user cannot change: owned by this user (or the system)
// and writable by no one else.
bool HeldByUser(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & 022) == 0;
}

// The channel's folder below one of the user's own folders, made when missing.
QString OwnFolderIn(QStandardPaths::StandardLocation base) {
    const QString parent = QStandardPaths::writableLocation(base);
    if (parent.isEmpty() || !QDir().mkpath(parent) || !HeldByUser(parent)) return QString();
    const QString folder = QDir(parent).filePath(QStringLiteral("orlimar-runtime"));
    return OwnPrivateFolder(folder) ? folder : QString();
}

// The socket's peer is the process of this user's that made it; a stranger's socket gets
// nothing.
bool ServerIsSameUser(const QLocalSocket& socket) {
    return socket.state() == QLocalSocket::ConnectedState && SameUser(socket.socketDescriptor());
}

// Whether a server answers on the socket at `path`; with `ours`, one of this user's.
bool Answers(const QString& path, int timeoutMs, bool ours) {
    QLocalSocket socket;
    socket.connectToServer(path);
    const bool answered =
        socket.waitForConnected(timeoutMs) && (!ours || ServerIsSameUser(socket));
    socket.abort();
    return answered;
}

// Qt's listening with access options binds the socket in a private folder ".XXXXXX" beside it
// (six letters) and moves it into place; a copy killed in between leaves that folder, empty or
// with the socket "s" in it. Such a folder of this user's, untouched for a minute (a listen
// takes far less), is removed.
void RemoveDeadListenFolders(const QString& folder) {
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral(".??????")}, QDir::Dirs | QDir::Hidden | QDir::System)) {
        bool letters = true;
        for (const QChar c : QStringView(name).mid(1))
            letters = letters && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
        if (!letters) continue;
        const QString path = dir.filePath(name);
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700 ||
            st.st_mtime > ::time(nullptr) - 60)
            continue;
        const QDir inside(path);
        const QStringList left =
            inside.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        if (left.size() > 1) continue;
        if (left.size() == 1) {
            const QString socket = inside.filePath(left.first());
            struct stat ss {};
            if (left.first() != QLatin1String("s") ||
                ::lstat(QFile::encodeName(socket).constData(), &ss) != 0 || !S_ISSOCK(ss.st_mode) ||
                Answers(socket, 100, false))
                continue;
            ::unlink(QFile::encodeName(socket).constData());
        }
        ::rmdir(QFile::encodeName(path).constData());
    }
}

}  // namespace

bool OwnPrivateFolder(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    ::mkdir(native.constData(), 0700);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(native.constData(), 0700) == 0;
}

QString RuntimeFolder() {
    // The session's runtime folder when it is truly private; without one, never a shared
    // temporary folder (another user could have made the fallback first), but a folder of the
    // user's own caches or settings.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && OwnPrivateFolder(runtime)) return runtime;
    for (const auto base :
         {QStandardPaths::GenericCacheLocation, QStandardPaths::GenericConfigLocation}) {
        const QString folder = OwnFolderIn(base);
        if (!folder.isEmpty()) return folder;
    }
    return QString();
}

QString SocketPath(const QString& name) {
    const QString folder = RuntimeFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name + QStringLiteral(".socket"));
}

// ---- Lock ---------------------------------------------------------------------------------------
SingleCopyLock::SingleCopyLock(const QString& name) {
    const QString folder = RuntimeFolder();
    if (!folder.isEmpty()) path_ = QDir(folder).filePath(name + QStringLiteral(".lock"));
}

SingleCopyLock::~SingleCopyLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock; the file stays for the next copy
}

bool SingleCopyLock::tryLock() {
    if (fd_ >= 0) return true;
    if (path_.isEmpty()) return false;
    const int fd = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

bool SingleCopyLock::lockWithin(int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!tryLock()) {
        if (deadline.hasExpired()) return false;
        // The other copy gives no signal when it ends; look again shortly.
        platform::pumpFor(RetryStepMs);
    }
    return true;
}

// ---- Server -------------------------------------------------------------------------------------
CommandServer::CommandServer(const QString& name, QObject* parent) : QObject(parent), name_(name) {
    // No access options: with them Qt binds in a folder of its own beside the socket, which a
    // copy killed at that moment leaves behind. The channel's folder is private already, and
    // the socket is closed to others as soon as it is there.
    server_.setSocketOptions(QLocalServer::NoOptions);
    connect(&server_, &QLocalServer::newConnection, this, &CommandServer::accept);
}

CommandServer::~CommandServer() { server_.close(); }

QString CommandServer::serverPath() const { return SocketPath(name_); }

bool CommandServer::listen(int timeoutMs) {
    const QString path = SocketPath(name_);
    if (path.isEmpty()) {
        error_ = QStringLiteral("no private folder for the channel");
        return false;
    }
    RemoveDeadListenFolders(QFileInfo(path).path());
    QDeadlineTimer deadline(timeoutMs);
    // A socket file left by a copy that is gone is removed; a copy still answering on it is
    // waited for.
    while (QFile::exists(path)) {
        if (!ServerAnswers(name_, 200)) {
            // What a copy that ended without closing leaves behind.
            QLocalServer::removeServer(path);
            break;
        }
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("another copy still answers on %1").arg(path);
            return false;
        }
        platform::pumpFor(RetryStepMs);
    }
    if (!server_.listen(path)) {
        error_ = server_.errorString();
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    error_.clear();
    return true;
}

void CommandServer::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        if (!SameUser(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto* received = new QByteArray;
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        QPointer<QLocalSocket> guard(socket);
        auto finish = [this, socket, received, guard](bool ended) {
            if (!guard || socket->property("done").toBool()) return;
            const ChannelLine line = ReadChannelLine(*received, ended);
            if (line.state == LineState::Incomplete) return;
            socket->setProperty("done", true);
            const bool take = line.state == LineState::Complete && !received->isEmpty();
            socket->abort();
            socket->deleteLater();
            // The command runs after the connection is gone: it may open a modal window.
            if (take) emit lineReceived(line.text);
        };
        connect(socket, &QObject::destroyed, [received] { delete received; });
        connect(socket, &QLocalSocket::readyRead, this, [socket, received, finish] {
            // Never hold more than one line's worth, whatever the peer sends.
            const qint64 room = MaxLineBytes + 1 - received->size();
            if (room > 0) received->append(socket->read(room));
            finish(false);
        });
        connect(socket, &QLocalSocket::disconnected, this, [finish] { finish(true); });
        connect(timer, &QTimer::timeout, this, [socket, guard] {
            if (!guard || socket->property("done").toBool()) return;
            socket->setProperty("done", true);
            socket->abort();
            socket->deleteLater();
        });
        timer->start(lineTimeoutMs_);
        if (socket->bytesAvailable() > 0) emit socket->readyRead();
    }
}

// ---- Client -------------------------------------------------------------------------------------
bool ServerAnswers(const QString& name, int timeoutMs) {
    const QString path = SocketPath(name);
    return !path.isEmpty() && Answers(path, timeoutMs, true);
}

bool SendLine(const QString& name, const QString& line, int timeoutMs) {
    for (const QChar c : line)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E) return false;
    const QByteArray bytes = line.toLatin1() + '\n';
    if (ReadChannelLine(bytes, true).state != LineState::Complete) return false;
    const QString path = SocketPath(name);
    if (path.isEmpty()) return false;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    for (;;) {
        socket.connectToServer(path);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) break;
        socket.abort();
        // The running copy may still be starting up: its channel opens after its main window.
        if (deadline.hasExpired()) return false;
        QThread::msleep(RetryStepMs);
    }
    if (!ServerIsSameUser(socket)) {
        socket.abort();
        return false;
    }
    socket.write(bytes);
    const bool written = socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()));
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(1000);
    return written;
}

}  // namespace platform::ipc
