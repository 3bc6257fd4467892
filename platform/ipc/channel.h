#pragma once
// The command channel between two copies of the program for one user: a local socket in the
// user's runtime folder, beside a lock file that the running copy holds. A copy that cannot
// take the lock knows another one runs and hands it a command over the socket instead.
#include <QLocalServer>
#include <QObject>
#include <QString>

namespace platform::ipc {

// The channel's folder, private to the user: $XDG_RUNTIME_DIR when it is the user's and closed
// to others, else "orlimar-runtime" in the user's cache (or settings) folder, checked the same
// way; "" when there is none, and then the channel neither locks, listens nor sends.
QString RuntimeFolder();

// Makes `path` when it is missing, with only its owner let in. True when it is a real folder (no
// link) of this user's that no one else may enter; one of ours open to others is closed first.
bool OwnPrivateFolder(const QString& path);

// An exclusive lock on a file of the runtime folder, held until this object goes or the process
// ends (the system drops it with the process, so a crash leaves no stale lock).
class SingleCopyLock {
public:
    explicit SingleCopyLock(const QString& name);
    ~SingleCopyLock();
    SingleCopyLock(const SingleCopyLock&) = delete;
    SingleCopyLock& operator=(const SingleCopyLock&) = delete;

    // Takes the lock when no other process holds it; true when this object holds it now.
    bool tryLock();
    // Tries until the lock is free or `timeoutMs` passed, pumping events meanwhile.
    bool lockWithin(int timeoutMs);
    bool held() const { return fd_ >= 0; }
    QString path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};

// The running copy's end: it listens on the socket and reports each accepted line. A connection
// counts only when it comes from the same user; it may send one line of at most MaxLineBytes of
// printable text within a few seconds, and is closed after it. Everything else is ignored.
class CommandServer : public QObject {
    Q_OBJECT
public:
    explicit CommandServer(const QString& name, QObject* parent = nullptr);
    ~CommandServer() override;

    // Listens on the socket. A socket file left by a copy that is gone is removed; while another
    // server still answers on it, listening is retried until `timeoutMs` passed. False when the
    // socket could not be taken; errorText() says why.
    bool listen(int timeoutMs);
    bool listening() const { return server_.isListening(); }
    QString serverPath() const;
    QString errorText() const { return error_; }
    // How long a connection may take to send its line.
    void setLineTimeout(int ms) { lineTimeoutMs_ = ms; }

signals:
    void lineReceived(const QString& line);

private:
    void accept();
    QString name_;
    QLocalServer server_;
    QString error_;
    int lineTimeoutMs_ = 5000;
};

// Whether a server of this user's answers on the socket now.
bool ServerAnswers(const QString& name, int timeoutMs = 1000);

// The second copy's end: connects, writes `line` and a line end, and waits until it is written.
// False when no server answers within `timeoutMs`, the server is another user's process, or the
// line is not acceptable to the channel.
bool SendLine(const QString& name, const QString& line, int timeoutMs = 3000);

// The socket's full path for a channel name.
QString SocketPath(const QString& name);

}  // namespace platform::ipc
