#pragma once
// The client's FTP object over libcurl: one server connection and one transfer at a time, files
// moved in 255-byte chunks with a progress event per chunk, and the text of the last failure
// kept for the caller. Nothing here shows anything. Every network wait runs the event pump, so
// the window that owns the object stays responsive and can stop a transfer by closing the
// connection.
#include <QByteArray>
#include <QElapsedTimer>
#include <QFileDevice>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace platform::files {
class ReplacingFile;
}

class cFTP : public QObject {
    Q_OBJECT
public:
    static constexpr int FTP_TRANSFER_TYPE_ASCII = 1;
    static constexpr int FTP_TRANSFER_TYPE_BINARY = 2;
    static constexpr int INTERNET_FLAG_PASSIVE = 0x08000000;
    static constexpr int ChunkSize = 255;
    // How long a download whose every byte has arrived waits before it tells that it awaits
    // the server's closing reply, and how long at most it waits for that reply by default.
    static constexpr int ServerReplyNoticeMs = 250;
    static constexpr int DefaultServerReplyTimeoutMs = 30000;
    // How long a session that ends waits for the server's reply to its QUIT. The wait runs
    // aside from the caller, which never waits for it.
    static constexpr int QuitReplyWaitSeconds = 2;
    // How long a transfer may bring nothing before it is given up as lost, by default.
    static constexpr int DefaultStallLimitSeconds = 60;
    // How long after a server's "421" (too many connections, not available) the login is tried
    // once more before the refusal is told.
    static constexpr int ReconnectAfterRefusalMs = 1000;

    explicit cFTP(QObject* parent = nullptr);
    ~cFTP() override;

    const QString& GetLastErrorMessage() const { return lastError_; }

    void CloseConnection();
    bool SimpleFTPPutFile(const QString& sLocal, const QString& sRemote);
    bool RenameFTPFile(const QString& sExisting, const QString& sNewName);
    bool CreateFTPDirectory(const QString& sDirectory);
    bool RemoveFTPDirectory(const QString& sDirectory);
    bool DeleteFTPFile(const QString& sRemote);
    // Logs in; an open connection is closed first. The session is upgraded to TLS whenever the
    // server offers it (and then its certificate must verify); with SetRequireTls a server that
    // does not offer it is left before the user name and password are sent. The password is
    // never logged.
    bool OpenConnection(const QString& sServer, const QString& sUser, const QString& sPassword,
                        qint16 port);
    // The chunked transfers trim blanks from both names and hand the trimmed names back.
    bool FTPUploadFile(QString& sLocal, QString& sRemote);
    // Downloads write the local file under a temporary name and give it its name only when
    // every byte has arrived, so a failed or stopped download leaves an older file as it was.
    // The name is replaced, never written through: a link, a folder or another user's file
    // there is refused before anything is fetched. A file larger than `limit` bytes (when not
    // -1) is refused, by the size the server gives or once more bytes than that arrive. A
    // binary transfer that brings more or fewer bytes than the size the server gave fails, and
    // so does one the server does not confirm (within the server reply timeout) once every
    // byte has arrived.
    bool FTPDownloadFile(QString& sLocal, QString& sRemote, qint64 limit = -1);
    bool SimpleFTPGetFile(const QString& sLocal, const QString& sRemote, qint64 limit = -1);
    // A local file named within a folder held open, so that the folder's path is never
    // resolved again: `name` in the folder open as `dirFd`, `shown` what messages call it.
    struct LocalFile {
        int dirFd = -1;
        QString name;
        QString shown;
    };
    // The same downloads into a folder held open.
    bool FTPDownloadFile(const LocalFile& local, QString& sRemote, qint64 limit = -1);
    bool SimpleFTPGetFile(const LocalFile& local, const QString& sRemote, qint64 limit = -1);
    QString GetFTPDirectory();
    bool SetFTPDirectory(const QString& sDir);
    // The size of a remote file; -1 when the server refuses it (550: no such file, or no right
    // to it), -2 on any other failure, which is recorded. A download names either in plain
    // words, with the server's own reason.
    qint32 GetFTPFileSize(const QString& sFile);
    void SetTransferASCII() { transferType_ = FTP_TRANSFER_TYPE_ASCII; }
    void SetTransferBinary() { transferType_ = FTP_TRANSFER_TYPE_BINARY; }
    void SetModeActive() { modeFlags_ = 0; }
    void SetModePassive() { modeFlags_ = INTERNET_FLAG_PASSIVE; }

    // A PEM file of certificates trusted for TLS besides the system's (a private update server).
    // Takes effect at the next OpenConnection.
    void SetTrustedCertificates(const QString& pemFile) { trustedCertificates_ = pemFile; }
    // Whether the login may go only over TLS. Takes effect at the next OpenConnection.
    void SetRequireTls(bool require) { requireTls_ = require; }
    bool isConnected() const;
    void SetServerReplyTimeout(int ms) { serverReplyTimeoutMs_ = ms; }
    // How long a transfer may bring nothing before it is given up (at least 1 second). Takes
    // effect at the next OpenConnection.
    void SetStallLimit(int seconds) { stallLimitSeconds_ = seconds < 1 ? 1 : seconds; }
    int StallLimitSeconds() const { return stallLimitSeconds_; }
    // Whether the last failure was a download given up because the server sent nothing for
    // StallLimitSeconds(); GetLastErrorMessage() then holds curl's own text of it.
    bool LastFailureStalled() const { return !stallError_.isEmpty() && stallError_ == lastError_; }

signals:
    void FileTransferProgress(qint32 lCurrentBytes, qint32 lTotalBytes);
    // Every byte of a download has arrived, and the server has not yet said whether the
    // transfer is complete.
    void AwaitingServerReply();
    // A download has brought nothing for a few seconds (true), or brings bytes again (false).
    void TransferStalled(bool stalled);

private:
    struct Session;

    // One request on the connection: runs it to its end on a thread of its own while pumping
    // events, and gives curl's result (an abort when the connection was closed meanwhile).
    int runToEnd();
    // Starts a request without running it.
    void start();
    // Runs the started request on a thread of its own until it ends or is stopped; finish()
    // waits for that thread.
    void startAside();
    // startAside(), then waits for the request's end while pumping events, and finish().
    int runAsideToEnd();
    // Waits a moment for the request on its own thread to move; true once it has ended, is to
    // stop, or `enough` holds (checked under the lock).
    bool waitAside(const std::function<bool()>& enough);
    // Waits for the request on its own thread to end, while events run.
    void waitForEnd();
    bool commitAside(platform::files::ReplacingFile& out);
    bool downloadInto(platform::files::ReplacingFile& out, QString& sRemote, qint64 limit);
    bool simpleGetInto(platform::files::ReplacingFile& out, const QString& sRemote, qint64 limit);
    int finish();
    void prepare(const QString& url);
    bool openOnce(const QString& sServer, const QString& sUser, const QString& sPassword,
                  qint16 port);
    int runQuote(const QStringList& commands);
    bool quote(const QStringList& commands, const char* op);
    bool pwdInto(QString& dir);
    QString absolute(const QString& name) const;
    QString urlOf(const QString& absolutePath) const;
    void record(const char* op, int code);
    void recordFile(const char* op, const QFileDevice& file);
    void recordFile(const char* op, int code, const QString& text);
    // size -1: found too large while it arrived.
    void recordTooLarge(const char* op, const QString& remote, qint64 size, qint64 limit);
    void recordTransferFailure(const char* op, int code, const QString& remote);
    void limitTo(qint64 limit);
    bool needConnection(const char* op);
    // Ends the session aside (see QuitReplyWaitSeconds); this object has none after it.
    void dropSession();
    bool readDownloadedChunk(qint64 upTo, const char* op, const QString& remote);
    // Writes a download's bytes into `out` as they come, on the request's own thread.
    std::function<bool(const char*, qint64)> sinkInto(platform::files::ReplacingFile& out,
                                                      const char* op);
    void watchStall(bool reset = false);
    static QString fileErrorText(const char* op, int code, const QString& text);

    static size_t onWrite(char* data, size_t size, size_t n, void* self);
    static size_t onRead(char* data, size_t size, size_t n, void* self);
    static size_t onHeader(char* data, size_t size, size_t n, void* self);

    std::unique_ptr<Session> session_;
    bool initOk_ = false;
    int transferType_ = FTP_TRANSFER_TYPE_ASCII;
    int modeFlags_ = 0;
    QString lastError_;
    QString loadError_;  // why libcurl could not be loaded
    QString trustedCertificates_;
    bool requireTls_ = false;
    QString cwd_ = QStringLiteral("/");
    int serverReplyTimeoutMs_ = DefaultServerReplyTimeoutMs;
    int stallLimitSeconds_ = DefaultStallLimitSeconds;
    QString stallError_;  // the text of the last failure that was a stall
    bool refusedBusy_ = false;     // the last login was refused with a 421
    bool connectStopped_ = false;  // CloseConnection came while a login was retried
    QString sizeRefusal_;          // the server's reply when it gave no size for a file
    // Since when the download has brought nothing, and whether that was told.
    QElapsedTimer stallSince_;
    qint64 stallWritten_ = 0;
    bool stalled_ = false;
};
