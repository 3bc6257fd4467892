/*
 * Runs vsftpd from .deb packages unpacked into a temporary folder. The packages come from the
 * checkout's debs folder, apt's cache or an apt-get download, and the unpacking happens once per
 * process in a function-local static shared by every server. Each VsftpdServer writes a
 * configuration for an anonymous, read-only server that demands TLS for logins and data, rooted in
 * its own temporary folder. It starts the unpacked program with LD_LIBRARY_PATH set to the
 * unpacked libraries and polls until the port accepts connections, trying up to five free ports.
 * Any failure leaves a reason in error_ and port_ at zero.
 */
#include "testpeers/ftp/vsftpdserver.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include "platform/testsupport/builtfiles.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/testpki.h"

namespace ftppeer {

namespace {

// Runs program in folder in and waits up to 300000 ms (five minutes). It succeeds only on a normal
// exit with code 0; otherwise why gets the command line and the trimmed output, e.g. "apt-get
// download vsftpd: ...". why must not be null.
bool run(const QString& program, const QStringList& args, const QString& in, QString* why) {
    QProcess p;
    p.setWorkingDirectory(in);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    *why = program + QLatin1Char(' ') + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
           QString::fromLocal8Bit(p.readAll()).trimmed();
    return false;
}

// The unpacked package: vsftpd and the one library of its that is not installed.
struct Unpacked {
    QTemporaryDir dir;
    QString error;
    QString program() const { return dir.filePath(QStringLiteral("x/usr/sbin/vsftpd")); }
    QString libraries() const { return dir.filePath(QStringLiteral("x/usr/lib/x86_64-linux-gnu")); }

    Unpacked() {
        const QStringList packages{QStringLiteral("vsftpd"), QStringLiteral("libwrap0")};
        QStringList debs;
        // scripts/setup --tests fetches them into build/debs; apt's cache may have them too.
        const QStringList folders{QString::fromStdString(testsupport::inCheckout(ORLIMAR_DEBS_DIR)),
                                  QStringLiteral("/var/cache/apt/archives")};
        // For each package the first folder with a match wins, the checkout's folder before apt's
        // cache; only when neither has one is it downloaded.
        for (const QString& package : packages) {
            QString found;
            for (const QString& folder : folders) {
                const QStringList cached =
                    QDir(folder).entryList({package + QStringLiteral("_*.deb")}, QDir::Files);
                if (!cached.isEmpty()) {
                    // Takes the last match listed when several versions are present.
                    found = folder + QLatin1Char('/') + cached.last();
                    break;
                }
            }
            if (!found.isEmpty()) {
                debs << found;
                continue;
            }
            // Downloads into the temporary folder, and the first failure stops all further work
            // with run's message in error.
            if (!run(QStringLiteral("apt-get"), {QStringLiteral("download"), package}, dir.path(),
                     &error))
                return;
            const QStringList got =
                QDir(dir.path()).entryList({package + QStringLiteral("_*.deb")});
            // apt-get can exit 0 and still leave no matching file, which is reported separately
            // here.
            if (got.isEmpty()) {
                error = QStringLiteral("apt-get download %1 brought no package").arg(package);
                return;
            }
            debs << dir.filePath(got.last());
        }
        // Every package is extracted into the same "x" tree inside the temporary folder, which is
        // where program() and libraries() point.
        for (const QString& deb : debs)
            if (!run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, QStringLiteral("x")},
                     dir.path(), &error))
                return;
    }
};

// Built on the first call only, with one-time initialisation that the language guarantees even
// across threads; the unpacked tree lives until the process exits.
const Unpacked& unpacked() {
    static const Unpacked u;
    return u;
}

}  // namespace

// The first call does all the fetching and unpacking, which may take minutes; an empty result
// means the program is ready.
QString VsftpdServer::NotAvailable() { return unpacked().error; }

QString VsftpdServer::certificateFile() {
    return QString::fromStdString(testpeers::http::TestPki::Get().ca.certFile);
}

QString VsftpdServer::root() const { return dir_.filePath(QStringLiteral("root")); }

// options is used only for the two connection limits in the configuration.
VsftpdServer::VsftpdServer(VsftpdOptions options) {
    error_ = NotAvailable();
    if (!error_.isEmpty()) return;
    // "empty" is the folder given as secure_chroot_dir; "root" is the anonymous user's root.
    if (!dir_.isValid() || !QDir(dir_.path()).mkpath(QStringLiteral("root")) ||
        !QDir(dir_.path()).mkpath(QStringLiteral("empty"))) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    const testpeers::http::TestPki& pki = testpeers::http::TestPki::Get();
    // Up to five attempts, each on a new free port; a port of 0 uses up an attempt.
    for (int attempt = 0; attempt < 5 && !started(); ++attempt) {
        const quint16 port = testpeers::http::FreePort();
        if (port == 0) continue;
        // The configuration is rebuilt on each attempt because the port is written into it.
        // Anonymous login with local users and writing off makes a read-only server, and the
        // force_anon settings demand TLS for both login and data.
        QStringList conf{
            QStringLiteral("listen=YES"),
            QStringLiteral("listen_ipv6=NO"),
            QStringLiteral("listen_address=127.0.0.1"),
            QStringLiteral("listen_port=%1").arg(port),
            QStringLiteral("background=NO"),
            QStringLiteral("run_as_launching_user=YES"),
            QStringLiteral("anonymous_enable=YES"),
            QStringLiteral("local_enable=NO"),
            QStringLiteral("no_anon_password=YES"),
            QStringLiteral("write_enable=NO"),
            QStringLiteral("anon_root=") + root(),
            QStringLiteral("secure_chroot_dir=") + dir_.filePath(QStringLiteral("empty")),
            QStringLiteral("ssl_enable=YES"),
            QStringLiteral("allow_anon_ssl=YES"),
            QStringLiteral("force_anon_logins_ssl=YES"),
            QStringLiteral("force_anon_data_ssl=YES"),
            QStringLiteral("require_ssl_reuse=NO"),
            QStringLiteral("rsa_cert_file=") + QString::fromStdString(pki.valid.certFile),
            QStringLiteral("rsa_private_key_file=") + QString::fromStdString(pki.valid.keyFile),
            QStringLiteral("seccomp_sandbox=NO"),
            QStringLiteral("isolate=NO"),
            QStringLiteral("isolate_network=NO"),
            QStringLiteral("pasv_enable=YES"),
            QStringLiteral("xferlog_enable=NO"),
            QStringLiteral("syslog_enable=NO"),
            QStringLiteral("tcp_wrappers=NO"),
            QStringLiteral("max_per_ip=%1").arg(options.maxPerIp),
            QStringLiteral("max_clients=%1").arg(options.maxClients),
        };
        QFile f(dir_.filePath(QStringLiteral("vsftpd.conf")));
        // If the configuration cannot be written, the attempts stop and error_ keeps whatever it
        // held before.
        if (!f.open(QIODevice::WriteOnly)) break;
        f.write((conf.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
        f.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // insert replaces any inherited LD_LIBRARY_PATH rather than adding to it.
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), unpacked().libraries());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        // The configuration file's path is the program's only argument.
        process_.start(unpacked().program(), {f.fileName()});
        // A failed start keeps its message and moves on to the next port.
        if (!process_.waitForStarted(10000)) {
            error_ = process_.errorString();
            continue;
        }
        const QDeadlineTimer deadline(10000);
        // Checks every 20 ms for up to 10 s and stops early if the server exits.
        while (!deadline.hasExpired() && process_.state() == QProcess::Running) {
            if (testpeers::http::TakesConnections(port)) {
                port_ = port;
                break;
            }
            QThread::msleep(20);
        }
        if (port_ != 0) break;
        // The merged output read after the failure becomes the reason; the process is killed and
        // waited for so that process_ can start again.
        error_ =
            QStringLiteral("vsftpd did not start: ") + QString::fromLocal8Bit(process_.readAll());
        process_.kill();
        process_.waitForFinished(5000);
    }
}

// SIGTERM first, then a kill if the server has not ended within 5 s.
VsftpdServer::~VsftpdServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

}  // namespace ftppeer
