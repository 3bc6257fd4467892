#pragma once
// Starts the tests' FTP server (ftpserver.py over pyftpdlib) on 127.0.0.1 and a free port, with
// one user on a temporary folder, and stops it when the object goes. The server ends by itself
// when its standard input closes, so a test that dies leaves nothing running.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "platform/testsupport/builtfiles.h"

namespace ftppeer {

struct Options {
    QString user = QStringLiteral("SMSX1234");
    QString password = QStringLiteral("pa55word");
    bool tls = false;   // offer AUTH TLS with a certificate made for the test
    QString sizeReply;  // when set, the reply to every SIZE, whatever the file (a hostile server)
    // How a download ends once every byte has gone: "" well, "426" refused, "hold" with the
    // data connection kept open, "hold226" kept open after its 226, "silent" with no reply,
    // "late:S" with the reply S seconds late; for files named `retrEndFile` only, when set.
    QString retrEnd;
    QString retrEndFile;
    // How an upload ends once every byte has come: "" well, "silent" with no reply, "until:PATH"
    // with the reply held back until PATH exists.
    QString storEnd;
    // How the server takes QUIT: "" with its reply, "silent" with none (the connection stays
    // open), "close" with none (the connection is closed).
    QString quit;
    // The most connections from one address at a time (0 any number): more get "421 Too many
    // connections from the same IP address."; a connection's place is free once QUIT is answered.
    int maxConnectionsPerAddress = 0;
    // With maxConnectionsPerAddress: the place is free only this long after QUIT is answered.
    double freeSlotAfterSeconds = 0;
    // "BYTES:SECONDS": every download stops sending for SECONDS once BYTES have gone.
    QString retrPause;
};

class FtpServer {
public:
    explicit FtpServer(Options options = {}) : options_(std::move(options)) {
        QDir(dir_.path()).mkpath(QStringLiteral("root"));
        QStringList args{QString::fromStdString(testsupport::inCheckout(ORLIMAR_FTP_SERVER_SCRIPT)),
                         QStringLiteral("--root"),
                         root(),
                         QStringLiteral("--user"),
                         options_.user,
                         QStringLiteral("--password"),
                         options_.password,
                         QStringLiteral("--log"),
                         logFile(),
                         QStringLiteral("--events"),
                         eventsFile()};
        if (!options_.sizeReply.isEmpty())
            args << QStringLiteral("--size-reply") << options_.sizeReply;
        if (!options_.retrEnd.isEmpty()) args << QStringLiteral("--retr-end") << options_.retrEnd;
        if (!options_.retrEndFile.isEmpty())
            args << QStringLiteral("--retr-end-file") << options_.retrEndFile;
        if (!options_.storEnd.isEmpty()) args << QStringLiteral("--stor-end") << options_.storEnd;
        if (!options_.quit.isEmpty()) args << QStringLiteral("--quit") << options_.quit;
        if (options_.maxConnectionsPerAddress > 0)
            args << QStringLiteral("--max-cons-per-ip")
                 << QString::number(options_.maxConnectionsPerAddress);
        if (options_.freeSlotAfterSeconds > 0)
            args << QStringLiteral("--free-slot-after")
                 << QString::number(options_.freeSlotAfterSeconds);
        if (!options_.retrPause.isEmpty())
            args << QStringLiteral("--retr-pause") << options_.retrPause;
        if (options_.tls)
            args << QStringLiteral("--cert") << dir_.filePath(QStringLiteral("server.pem"))
                 << QStringLiteral("--make-cert") << certificateFile();
        process_.setProgram(QStringLiteral(ORLIMAR_SYSTEM_PYTHON3));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
        // Generous: on a loaded machine the interpreter's start and the certificate take long,
        // and a server that never started fails the test that needed it.
        if (!process_.waitForStarted(60000)) return;
        const QDeadlineTimer deadline(120000);
        QByteArray out;
        while (!out.contains('\n') && !deadline.hasExpired() &&
               process_.state() == QProcess::Running) {
            process_.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
            out += process_.readAllStandardOutput();
        }
        if (out.startsWith("PORT ")) port_ = static_cast<quint16>(out.mid(5).trimmed().toUInt());
    }
    ~FtpServer() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    bool started() const { return port_ != 0; }
    quint16 port() const { return port_; }
    const QString& user() const { return options_.user; }
    const QString& password() const { return options_.password; }
    QString root() const { return dir_.filePath(QStringLiteral("root")); }
    // The certificate a client must trust when the server offers TLS.
    QString certificateFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }

    // Puts a file (path relative to the root, folders made as needed).
    void put(const QString& path, const QByteArray& bytes) const {
        const QString full = root() + QLatin1Char('/') + path;
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile f(full);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
    }
    QByteArray get(const QString& path) const {
        QFile f(root() + QLatin1Char('/') + path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    bool exists(const QString& path) const {
        return QFileInfo::exists(root() + QLatin1Char('/') + path);
    }
    // Every command received, one a line as "<plain|tls> <user> <command>"; passwords masked.
    QStringList commands() const {
        QFile f(logFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // The scripted moments ("upload whole, unanswered", "upload answered", "QUIT unanswered")
    // and a "disconnected" for every connection that ended, one a line as they happened.
    QStringList events() const {
        QStringList all = allEvents();
        all.removeAll(QStringLiteral("file sent whole"));
        return all;
    }
    // How many downloads the server has finished sending.
    qsizetype filesSentWhole() const {
        return allEvents().count(QStringLiteral("file sent whole"));
    }
    // A file of the server's folder that is none of the served ones.
    QString privateFile(const QString& name) const { return dir_.filePath(name); }

private:
    QStringList allEvents() const {
        QFile f(eventsFile());
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString logFile() const { return dir_.filePath(QStringLiteral("commands.log")); }
    QString eventsFile() const { return dir_.filePath(QStringLiteral("events.log")); }

    Options options_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

}  // namespace ftppeer
