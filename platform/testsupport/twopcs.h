#pragma once
// Two PCs on one network folder, imitated on this machine: a "server" folder mounted twice
// through FUSE (bindfs, or sshfs to an sshd started for the mount alone over a pipe), so the
// locks, the page cache and the file times one mount keeps are not the other's; and the other
// PC's program run in its own PID, UTS and mount namespaces, with its own host name, its own
// boot id and, where libfaketime is there, its clock set apart. Where mounting is impossible
// here (no /dev/fuse, no bindfs or sshfs, not root) the reason is told, for the test to skip.
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>
#include <memory>
#include <utility>
#include <vector>

namespace testsupport {

enum class ShareKind { LocalDisk, Bindfs, Sshfs };

inline const char* shareKindName(ShareKind k) {
    switch (k) {
        case ShareKind::LocalDisk:
            return "LocalDisk";
        case ShareKind::Bindfs:
            return "Bindfs";
        case ShareKind::Sshfs:
            return "Sshfs";
    }
    return "?";
}

class TwoPcShare {
public:
    explicit TwoPcShare(ShareKind kind) : kind_(kind) {
        if (!top_.isValid()) {
            why_ = QStringLiteral("no temporary folder");
            return;
        }
        QDir(top_.path()).mkpath(QStringLiteral("server"));
        if (kind == ShareKind::LocalDisk) {
            a_ = b_ = server();
            return;
        }
        why_ = cannotMount();
        if (!why_.isEmpty()) return;
        QDir(top_.path()).mkpath(QStringLiteral("pc-a"));
        QDir(top_.path()).mkpath(QStringLiteral("pc-b"));
        if (kind == ShareKind::Sshfs && !makeSshd()) return;
        for (const QString& pc : {QStringLiteral("pc-a"), QStringLiteral("pc-b")}) {
            const QString at = top_.filePath(pc);
            if (!mount(at)) return;
            mounted_ << at;
        }
        a_ = top_.filePath(QStringLiteral("pc-a"));
        b_ = top_.filePath(QStringLiteral("pc-b"));
    }
    ~TwoPcShare() {
        for (const QString& at : mounted_) {
            QProcess::execute(QStringLiteral("fusermount3"), {QStringLiteral("-u"), at});
            ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        }
    }
    TwoPcShare(const TwoPcShare&) = delete;
    TwoPcShare& operator=(const TwoPcShare&) = delete;

    // Why the share could not be made here; "" when it stands.
    const QString& whyNot() const { return why_; }
    ShareKind kind() const { return kind_; }
    // The folder as the first and the second PC see it, and as the server holds it.
    QString pcA() const { return a_; }
    QString pcB() const { return b_; }
    QString server() const { return top_.filePath(QStringLiteral("server")); }
    QString scratch() const { return top_.path(); }

    // What a PC sees when the share's server goes away under its mount `mountPoint` (pcA() or
    // pcB()): the mount's FUSE connection is ended, and every call on it answers "not
    // connected". False when it could not be ended here.
    bool endConnection(const QString& mountPoint) const {
        struct stat st {};
        if (::stat(QFile::encodeName(mountPoint).constData(), &st) != 0) return false;
        const QString control = top_.filePath(QStringLiteral("fusectl"));
        QDir().mkpath(control);
        const QByteArray at = QFile::encodeName(control);
        if (::mount("none", at.constData(), "fusectl", 0, nullptr) != 0) return false;
        QFile abort(control + QStringLiteral("/%1/abort").arg(minor(st.st_dev)));
        const bool ended = abort.open(QIODevice::WriteOnly) && abort.write("1") == 1;
        abort.close();
        ::umount2(at.constData(), MNT_DETACH);
        return ended;
    }

    // The other PC's command: `program` with `arguments`, in namespaces of its own, named
    // `host`, its boot id its own and its clock `clockOffset` away (libfaketime's "+4m", "-4m";
    // empty for the same clock), in the folder `folder`: what QProcess starts, and the
    // environment it needs added to `env`.
    std::pair<QString, QStringList> asOtherPc(const QString& program, const QStringList& arguments,
                                              const QString& folder, QProcessEnvironment& env,
                                              const QString& host = QStringLiteral("pc-b"),
                                              const QString& clockOffset = {}) const {
        const QString bootId = top_.filePath(QStringLiteral("boot_id-") + host);
        QFile f(bootId);
        if (f.open(QIODevice::WriteOnly))
            f.write(QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1() + '\n');
        f.close();
        QString run = QStringLiteral("cd %1 && exec ").arg(quoted(folder));
        // The library itself rather than the faketime program: the program names a semaphore
        // after its process number, which in a namespace of its own is another copy's too.
        if (!clockOffset.isEmpty() && hasFaketime())
            run += QStringLiteral("env LD_PRELOAD=%1 FAKETIME=%2 ")
                       .arg(quoted(fakeTimeLibrary()), quoted(clockOffset));
        run += quoted(program);
        for (const QString& a : arguments) run += QLatin1Char(' ') + quoted(a);
        // A PC's clock moves its own times, not the times the server gives the files it holds:
        // libfaketime leaves what stat() says alone.
        env.insert(QStringLiteral("NO_FAKE_STAT"), QStringLiteral("1"));
        // libfaketime comes before the sanitizers' runtime.
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   env.value(QStringLiteral("ASAN_OPTIONS")) +
                       QStringLiteral(":verify_asan_link_order=0:detect_leaks=0"));
        if (!canUseNamespaces()) return {QStringLiteral("sh"), {QStringLiteral("-c"), run}};
        run = QStringLiteral("mount --bind %1 /proc/sys/kernel/random/boot_id && hostname %2 && ")
                  .arg(quoted(bootId), quoted(host)) +
              run;
        return {QStringLiteral("unshare"),
                {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--kill-child"),
                 QStringLiteral("--uts"), QStringLiteral("--mount"), QStringLiteral("--mount-proc"),
                 QStringLiteral("sh"), QStringLiteral("-c"), run}};
    }

    // The same started: the process ends with the share.
    QProcess* startOtherPc(const QString& program, const QStringList& arguments,
                           const QString& folder, const QString& host = QStringLiteral("pc-b"),
                           const QString& clockOffset = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const auto [command, args] = asOtherPc(program, arguments, folder, env, host, clockOffset);
        auto* p = new QProcess;
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->setProcessEnvironment(env);
        p->start(command, args);
        others_.emplace_back(p);
        return p;
    }

    static QString fakeTimeLibrary() {
        return QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
    }
    static bool hasFaketime() { return QFileInfo::exists(fakeTimeLibrary()); }
    static bool canUseNamespaces() {
        return ::geteuid() == 0 &&
               !QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty();
    }

private:
    static QString quoted(const QString& s) {
        QString q = s;
        q.replace(QLatin1Char('\''), QLatin1String("'\\''"));
        return QLatin1Char('\'') + q + QLatin1Char('\'');
    }

    QString cannotMount() const {
        if (::geteuid() != 0) return QStringLiteral("mounting a share needs root here");
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return QStringLiteral("there is no /dev/fuse on this machine");
        const QString tool =
            kind_ == ShareKind::Bindfs ? QStringLiteral("bindfs") : QStringLiteral("sshfs");
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return tool + QStringLiteral(" is not installed (scripts/setup --tests)");
        if (QStandardPaths::findExecutable(QStringLiteral("fusermount3")).isEmpty())
            return QStringLiteral("fusermount3 is not installed (scripts/setup --tests)");
        if (kind_ == ShareKind::Sshfs &&
            (!QFileInfo::exists(QStringLiteral("/usr/sbin/sshd")) ||
             QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty()))
            return QStringLiteral("sshd is not installed (scripts/setup --tests)");
        return {};
    }

    // An sshd that serves one connection on its standard input and output (started by ssh
    // itself): no port, and nothing left running once the mount ends.
    bool makeSshd() {
        const QString dir = top_.filePath(QStringLiteral("ssh"));
        QDir().mkpath(dir);
        ::chmod(QFile::encodeName(dir).constData(), 0700);
        for (const QString& key : {QStringLiteral("host"), QStringLiteral("user")})
            if (QProcess::execute(QStringLiteral("ssh-keygen"),
                                  {QStringLiteral("-q"), QStringLiteral("-t"),
                                   QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                                   QStringLiteral("-f"), dir + QLatin1Char('/') + key}) != 0) {
                why_ = QStringLiteral("ssh-keygen could not make a key");
                return false;
            }
        QFile::copy(dir + QStringLiteral("/user.pub"), dir + QStringLiteral("/authorized"));
        QDir().mkpath(QStringLiteral("/run/sshd"));
        QFile server(dir + QStringLiteral("/sshd_config"));
        server.open(QIODevice::WriteOnly);
        server.write(QStringLiteral("HostKey %1/host\nAuthorizedKeysFile %1/authorized\n"
                                    "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                    "StrictModes no\nUsePAM no\nUseDNS no\nPidFile none\n"
                                    "Subsystem sftp internal-sftp\n")
                         .arg(dir)
                         .toUtf8());
        server.close();
        QFile client(dir + QStringLiteral("/ssh_config"));
        client.open(QIODevice::WriteOnly);
        client.write(QStringLiteral("Host share\n  User root\n  IdentityFile %1/user\n"
                                    "  StrictHostKeyChecking no\n  UserKnownHostsFile /dev/null\n"
                                    "  LogLevel ERROR\n  ProxyCommand /usr/sbin/sshd -i -f "
                                    "%1/sshd_config\n")
                         .arg(dir)
                         .toUtf8());
        client.close();
        return true;
    }

    bool mount(const QString& at) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        if (kind_ == ShareKind::Bindfs)
            p.start(QStringLiteral("bindfs"), {server(), at});
        else
            p.start(QStringLiteral("sshfs"),
                    {QStringLiteral("-F"), top_.filePath(QStringLiteral("ssh/ssh_config")),
                     QStringLiteral("share:") + server(), at});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            why_ = QStringLiteral("%1 could not mount here: %2")
                       .arg(QLatin1String(shareKindName(kind_)),
                            QString::fromLocal8Bit(p.readAll()).trimmed());
            return false;
        }
        return true;
    }

    ShareKind kind_;
    QTemporaryDir top_;
    QString why_;
    QString a_, b_;
    QStringList mounted_;
    std::vector<std::unique_ptr<QProcess>> others_;
};

// How a child of a test starts as the other PC: on `share`, in `folder` (its mount), named
// `host`, its clock `clockOffset` away.
struct OtherPcStart {
    const TwoPcShare* share = nullptr;
    QString folder;
    QString host = QStringLiteral("pc-b");
    QString clockOffset;
};

}  // namespace testsupport
