#pragma once
// A real FTPS server for the tests and benchmarks: the distribution's ProFTPD with its TLS
// module, started on 127.0.0.1 and a free port with a configuration of its own, one throwaway
// virtual user (mapped to the running user, root or not) jailed in a temporary folder, a
// certificate made for the run, TLS demanded for the login and every data connection (with the
// session reuse the server asks for by default), and passive data ports the system picks on
// 127.0.0.1. Stopped when the object goes; it also ends with the process that started it.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace ftppeer {

struct FtpsOptions {
    QString user = QStringLiteral("SMSX1234");
    QString password = QStringLiteral("pa55word");
    // The most sessions from one address at a time (0 any number): more get the server's 421.
    int maxConnectionsPerHost = 0;
};

class FtpsServer {
public:
    explicit FtpsServer(FtpsOptions options = {});
    ~FtpsServer();
    FtpsServer(const FtpsServer&) = delete;
    FtpsServer& operator=(const FtpsServer&) = delete;

    // Why the server cannot start on this machine (ProFTPD or a module of it is not installed);
    // empty when it can.
    static QString NotInstalled();

    bool started() const { return port_ != 0; }
    // Why it did not start: for the test's failure message.
    const QString& startError() const { return error_; }
    quint16 port() const { return port_; }
    const QString& user() const { return options_.user; }
    const QString& password() const { return options_.password; }
    // The user's folder, "/" on the server.
    QString root() const;
    // The certificate authority a client must trust.
    QString certificateFile() const;

    void put(const QString& path, const QByteArray& bytes) const;
    QByteArray get(const QString& path) const;
    // The commands the server took, one a line as "<command> <arguments>" (passwords hidden).
    QStringList commands() const;
    // What the server's TLS module said of each connection, one line each.
    QStringList tlsLog() const;

private:
    bool startOn(quint16 port);
    QString file(const char* name) const;

    FtpsOptions options_;
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

}  // namespace ftppeer
