/*
 * Starts ProFTPD once the installation check passes. It writes a private passwd/group pair that
 * gives the test user's name and a freshly salted hash of its password to the running user's ids.
 * It builds the configuration text once with a %PORT% placeholder, then, up to five times, takes a
 * free port, writes the configuration for it and hands over to startOn, which waits for both a
 * startup line and an accepting port. A failing step leaves its reason in error_ and port_ at
 * zero. The remaining methods read and write files in the temporary folder the server works from.
 */
#include "testpeers/ftp/ftpsserver.h"

#include <crypt.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <utility>

#include "testpeers/http/daemon.h"
#include "testpeers/http/installed.h"
#include "testpeers/http/testpki.h"

namespace ftppeer {

namespace {

// True only when the file opens and every byte is written, so a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Keeps paths with blanks as one configuration argument; quotes inside the path are not escaped.
QString quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

// A missing file gives an empty list; blank lines are dropped.
QStringList lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

QString FtpsServer::NotInstalled() {
    const std::pair<const char*, const char*> parts[] = {
        {ORLIMAR_PROFTPD, "proftpd-core"},
        {"/usr/lib/proftpd/mod_tls.so", "proftpd-mod-crypto"},
        {"/usr/lib/proftpd/mod_vroot.so", "proftpd-mod-vroot"}};
    // Checks the core first, then the TLS module, then the vroot module, and returns the first
    // nonempty reason.
    for (const auto& [file, package] : parts) {
        const std::string why = testpeers::NotInstalled(file, package);
        if (!why.empty()) return QString::fromStdString(why);
    }
    return {};
}

FtpsServer::FtpsServer(FtpsOptions options) : options_(std::move(options)) {
    error_ = NotInstalled();
    if (!error_.isEmpty()) return;
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("root"))) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const testpeers::http::TestPki& pki = testpeers::http::TestPki::Get();
    // The effective user and group supply the names for the User and Group directives and the ids
    // for the passwd and group files.
    const passwd* pw = ::getpwuid(::geteuid());
    const group* gr = ::getgrgid(::getegid());
    if (!pw || !gr) {
        error_ = QStringLiteral("the running user has no name");
        return;
    }
    // The virtual user is the running user under another name, so the server needs no
    // privilege and a root test run works alike.
    char salt[32];
    // Two random 32-bit words as eight hex digits each, e.g. "$6$0000abcd12345678$", which is 20
    // characters plus the terminator and fits in 32, so each run hashes with a different salt.
    std::snprintf(salt, sizeof salt, "$6$%08x%08x$", QRandomGenerator::global()->generate(),
                  QRandomGenerator::global()->generate());
    // crypt_r keeps its state in cd, and hash points into it, so hash is only used while cd is in
    // scope.
    crypt_data cd{};
    const char* hash = ::crypt_r(options_.password.toUtf8().constData(), salt, &cd);
    // A null result or one not beginning with '$' is taken as failure.
    if (!hash || *hash != '$') {
        error_ = QStringLiteral("crypt failed");
        return;
    }
    // The fields are name:hash:uid:gid, an empty comment field, home, and /bin/false as the shell;
    // RequireValidShell off lets that shell log in. Because the home is root(), DefaultRoot ~
    // jails the user there.
    writeFile(file("passwd"), QStringLiteral("%1:%2:%3:%4::%5:/bin/false\n")
                                  .arg(options_.user, QString::fromLatin1(hash))
                                  .arg(::geteuid())
                                  .arg(::getegid())
                                  .arg(root())
                                  .toUtf8());
    // One group line with the effective group's name and id and no members.
    writeFile(file("group"), QStringLiteral("%1:x:%2:\n")
                                 .arg(QString::fromLocal8Bit(gr->gr_name))
                                 .arg(::getegid())
                                 .toUtf8());
    // The passwd file holds the hash, so both files are limited to their owner.
    QFile::setPermissions(file("passwd"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QFile::setPermissions(file("group"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QStringList conf{
        QStringLiteral("ServerType standalone"),
        QStringLiteral("ServerName \"orlimar test\""),
        QStringLiteral("DefaultAddress 127.0.0.1"),
        QStringLiteral("SocketBindTight on"),
        QStringLiteral("UseIPv6 off"),
        QStringLiteral("Port %PORT%"),
        QStringLiteral("User ") + QString::fromLocal8Bit(pw->pw_name),
        QStringLiteral("Group ") + QString::fromLocal8Bit(gr->gr_name),
        QStringLiteral("PidFile ") + quoted(file("proftpd.pid")),
        QStringLiteral("ScoreboardFile ") + quoted(file("scoreboard")),
        QStringLiteral("DelayTable none"),
        QStringLiteral("WtmpLog off"),
        QStringLiteral("UseReverseDNS off"),
        QStringLiteral("UseFtpUsers off"),
        QStringLiteral("RequireValidShell off"),
        QStringLiteral("RootLogin on"),
        QStringLiteral("AllowOverwrite on"),
        QStringLiteral("Umask 022"),
        QStringLiteral("SystemLog ") + quoted(file("system.log")),
        QStringLiteral("TransferLog ") + quoted(file("xfer.log")),
        QStringLiteral("LogFormat commands \"%m %J\""),
        QStringLiteral("ExtendedLog ") + quoted(file("commands.log")) +
            QStringLiteral(" ALL commands"),
        QStringLiteral("AuthOrder mod_auth_file.c"),
        QStringLiteral("AuthUserFile ") + quoted(file("passwd")),
        QStringLiteral("AuthGroupFile ") + quoted(file("group")),
        QStringLiteral("<IfModule mod_ctrls.c>"),
        QStringLiteral("ControlsEngine off"),
        QStringLiteral("</IfModule>"),
        QStringLiteral("ModulePath /usr/lib/proftpd"),
        // The jail without privilege: a root run would chroot, a user's cannot.
        QStringLiteral("LoadModule mod_vroot.c"),
        QStringLiteral("VRootEngine on"),
        QStringLiteral("DefaultRoot ~"),
        QStringLiteral("LoadModule mod_tls.c"),
        QStringLiteral("TLSEngine on"),
        QStringLiteral("TLSProtocol TLSv1.2 TLSv1.3"),
        QStringLiteral("TLSRequired on"),
        QStringLiteral("TLSECCertificateFile ") +
            quoted(QString::fromStdString(pki.valid.certFile)),
        QStringLiteral("TLSECCertificateKeyFile ") +
            quoted(QString::fromStdString(pki.valid.keyFile)),
        QStringLiteral("TLSLog ") + quoted(file("tls.log")),
    };
    // The limit line is added only for a positive value; zero leaves the server's own default.
    QStringList all = conf;
    if (options_.maxConnectionsPerHost > 0)
        all << QStringLiteral("MaxConnectionsPerHost %1").arg(options_.maxConnectionsPerHost);
    const QString text = all.join(QLatin1Char('\n')) + QLatin1Char('\n');
    // Each attempt takes a fresh free port, because another process may bind the previous one
    // between FreePort and the server's start. A port of 0 uses up an attempt without a start.
    for (int attempt = 0; attempt < 5 && !started(); ++attempt) {
        // Taken at once; another is tried when someone took it meanwhile.
        const quint16 port = testpeers::http::FreePort();
        if (port == 0) continue;
        // Copies text before replace, which works in place, so the placeholder survives for the
        // next attempt.
        writeFile(file("proftpd.conf"),
                  QString(text).replace(QStringLiteral("%PORT%"), QString::number(port)).toUtf8());
        // port_ is set only on success, which makes started() true and ends the loop.
        if (startOn(port)) port_ = port;
    }
}

// Reuses process_ on every attempt; a failed attempt has already been killed and waited for, so
// start() begins from NotRunning.
bool FtpsServer::startOn(quint16 port) {
    process_.setProgram(QStringLiteral(ORLIMAR_PROFTPD));
    process_.setArguments(
        {QStringLiteral("--nodaemon"), QStringLiteral("--config"), file("proftpd.conf")});
    // Merged channels let the startup line be found whichever stream it is written to.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    // A test that dies takes its server with it.
    process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    process_.start();
    if (!process_.waitForStarted(10000)) {
        error_ = QStringLiteral(ORLIMAR_PROFTPD) + QStringLiteral(": ") + process_.errorString();
        return false;
    }
    // Polls in 50 ms reads for up to 20 s and needs both STARTUP in the output collected so far
    // and the port accepting connections. The loop also ends early if the server exits, and the
    // failure message then carries whatever it printed.
    const QDeadlineTimer deadline(20000);
    QByteArray out;
    while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
        if (out.contains("STARTUP") && testpeers::http::TakesConnections(port)) return true;
        process_.waitForReadyRead(50);
        out += process_.readAll();
    }
    // Killed and waited for so that the next attempt can start process_ again.
    error_ = QStringLiteral("proftpd did not start: ") + QString::fromLocal8Bit(out);
    process_.kill();
    process_.waitForFinished(5000);
    return false;
}

// Asks the server to stop with SIGTERM and waits 5 s before killing it, then waits 5 s more.
FtpsServer::~FtpsServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString FtpsServer::file(const char* name) const { return dir_.filePath(QLatin1String(name)); }

QString FtpsServer::root() const { return dir_.filePath(QStringLiteral("root")); }

// Returns the CA file from the same TestPki whose valid certificate and key the server presents.
QString FtpsServer::certificateFile() const {
    return QString::fromStdString(testpeers::http::TestPki::Get().ca.certFile);
}

// Makes the missing folders before writing; a failed write is silent.
void FtpsServer::put(const QString& path, const QByteArray& bytes) const {
    const QString full = root() + QLatin1Char('/') + path;
    QDir().mkpath(QFileInfo(full).absolutePath());
    writeFile(full, bytes);
}

// A missing or unreadable file gives an empty array.
QByteArray FtpsServer::get(const QString& path) const {
    QFile f(root() + QLatin1Char('/') + path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList FtpsServer::commands() const { return lines(file("commands.log")); }

QStringList FtpsServer::tlsLog() const { return lines(file("tls.log")); }

}  // namespace ftppeer
