#pragma once
// A second real FTPS server for the tests and benchmarks: vsftpd, unpacked from its Debian
// package into a private folder (it conflicts with ProFTPD, so it is not installed), started on
// 127.0.0.1 and a free port by the running user. It takes anonymous logins only (without the
// system's PAM it has no user list of its own), over TLS, data connections included. Stopped
// when the object goes; it also ends with the process that started it.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace ftppeer {

struct VsftpdOptions {
    // vsftpd's own limits: sessions from one address, and in all (0: any number). More get its
    // "421 There are too many connections from your internet address."
    int maxPerIp = 0;
    int maxClients = 0;
};

class VsftpdServer {
public:
    explicit VsftpdServer(VsftpdOptions options = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    // Why the server cannot run here (its package could be neither found in build/debs or apt's
    // cache nor downloaded with apt-get); empty when it can. The package is unpacked once a
    // process.
    static QString NotAvailable();

    bool started() const { return port_ != 0; }
    const QString& startError() const { return error_; }
    quint16 port() const { return port_; }
    static QString user() { return QStringLiteral("anonymous"); }
    static QString password() { return QStringLiteral("peer@orlimar.invalid"); }
    // The folder served: the anonymous login starts in it.
    QString root() const;
    // The certificate authority a client must trust.
    static QString certificateFile();

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
    QString error_;
};

}  // namespace ftppeer
