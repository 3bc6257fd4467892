/*
 * Runs a verified installer as a separate process and follows its end. SealedCopy copies a file
 * into a sealed memory file. ProcessLauncher forks, puts the child in a new session and execs the
 * descriptor, with an exec failure reported back over a close-on-exec pipe; on success it hands
 * back a pidfd. ReadInstallerEnd polls that pidfd without blocking, and ReapWhenEnded waits on it
 * through the event loop so the ended child is collected. installerLauncher gives the test
 * launcher when one is set, else the real one.
 */
#include "client/shell/installerlauncher.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <memory>

extern char** environ;

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U
#endif
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace updateservice {
namespace {

QString errorText(int error) { return QString::fromLocal8Bit(::strerror(error)); }

class ProcessLauncher : public InstallerLauncher {
public:
    bool Start(int fd, int dirFd, const QString& shown, QString* why,
               platform::files::UniqueFd* watch) override {
        const auto fail = [&](int error) {
            if (why) *why = errorText(error);
            return false;
        };
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(errno);
        // Adds owner read and execute only when owner execute is missing, keeping the other
        // permission bits, since fexecve needs an executable file.
        if ((st.st_mode & S_IXUSR) == 0 && ::fchmod(fd, (st.st_mode & 07777) | S_IRUSR | S_IXUSR))
            return fail(errno);
        // Everything the child needs is made before the fork: after it only calls that are safe
        // in the child of a threaded program run.
        const QByteArray name = QFile::encodeName(QFileInfo(shown).fileName());
        // argv[0] is only the base name of `shown`: "/tmp/dl/setup.run" gives "setup.run". No
        // other argument is passed.
        char* const argv[] = {const_cast<char*>(name.constData()), nullptr};
        int report[2];
        // The write end closes by itself when exec succeeds, so the parent's read then sees end of
        // file; it gets the bytes of an errno only when fchdir, fcntl or exec failed.
        if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
        const pid_t installer = ::fork();
        if (installer < 0) {
            const int error = errno;
            ::close(report[0]);
            ::close(report[1]);
            return fail(error);
        }
        if (installer == 0) {
            // A session of its own, so it outlives this program; it stays this program's child
            // until then, so that its end can be watched.
            ::close(report[0]);
            ::setsid();
            // The signal mask and SIGPIPE's handling carry over across exec, so both are reset to
            // defaults for the installer.
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            // A script's interpreter reads it through /dev/fd, so the descriptor stays open in
            // the installer.
            if (::fchdir(dirFd) == 0 && ::fcntl(fd, F_SETFD, 0) == 0) ::fexecve(fd, argv, environ);
            // Only write and _exit follow in the child; _exit skips this program's exit handlers
            // and stream flushing.
            const int error = errno;
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ::close(report[1]);
        // The child is not reaped by anyone but us, so its id cannot be another's yet.
        platform::files::UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, installer, 0)));
        // The read blocks until exec succeeds (end of file, 0 bytes) or the child reports an
        // error; EINTR is retried so that a signal is not taken for success.
        int error = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        // Only a full errno counts as failure: the child has then exited with 127 having run
        // nothing, so it is reaped here. Any other result, including a read error, counts as
        // started.
        if (got == static_cast<ssize_t>(sizeof error)) {
            int status = 0;
            while (::waitpid(installer, &status, 0) < 0 && errno == EINTR) {
            }
            return fail(error);
        }
        // Without `watch` the pidfd closes here, and this function no longer follows the child.
        if (watch) *watch = std::move(pidfd);
        return true;
    }
};

// Not owned; set by setInstallerLauncher and cleared with nullptr.
InstallerLauncher* installed = nullptr;

}  // namespace

platform::files::UniqueFd SealedCopy(int fd, QString* why) {
    const auto fail = [&](int error) {
        if (why) *why = errorText(error);
        return platform::files::UniqueFd();
    };
    // MFD_EXEC asks for an executable memory file on kernels that restrict them; kernels that do
    // not know the flag reject it with EINVAL, so the call is repeated without it.
    int made = ::memfd_create("orlimar-update", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
    if (made < 0 && errno == EINVAL)
        made = ::memfd_create("orlimar-update", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (made < 0) return fail(errno);
    platform::files::UniqueFd copy(made);
    char buffer[64 * 1024];
    // pread from offset 0 neither uses nor moves the source descriptor's own file position.
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno);
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(copy.get(), buffer + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write of zero bytes would loop forever, so it is reported as EIO.
            if (w <= 0) return fail(w < 0 ? errno : EIO);
            done += w;
        }
        at += n;
    }
    // The seals go on only after every byte is written; after them nothing can write, grow or
    // shrink the copy, and no further seal can be added.
    if (::fcntl(copy.get(), F_ADD_SEALS,
                F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return fail(errno);
    return copy;
}

InstallerEnd ReadInstallerEnd(int watch) {
    siginfo_t info{};
    // WNOHANG makes this a poll: a running child leaves si_pid at 0 and gives the default {false,
    // ""}. Without WNOWAIT, a successful call also reaps the child, so each end is reported once.
    if (watch < 0 ||
        ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(watch), &info,
                 WEXITED | WNOHANG) != 0 ||
        info.si_pid == 0)
        return {};
    // Exit 0 gives ended with an empty failure, while exit 3 gives "exit status 3".
    if (info.si_code == CLD_EXITED)
        return {true, info.si_status == 0 ? QString()
                                          : QStringLiteral("exit status %1").arg(info.si_status)};
    // Any other code means a signal ended it, and si_status then holds the signal number.
    const char* name = ::strsignal(info.si_status);
    return {true, QStringLiteral("signal %1 (%2)")
                      .arg(info.si_status)
                      .arg(name ? QString::fromLocal8Bit(name) : QStringLiteral("unknown"))};
}

void ReapWhenEnded(platform::files::UniqueFd watch) {
    if (!watch || !QCoreApplication::instance()) return;
    // Already ended means this call has just reaped it, so no notifier is needed.
    if (ReadInstallerEnd(watch.get()).ended) return;
    const int fd = watch.get();
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, QCoreApplication::instance());
    // The descriptor moves into a shared pointer that the lambda holds, so it stays open until the
    // notifier is deleted; a pidfd becomes readable when its process ends.
    auto held = std::make_shared<platform::files::UniqueFd>(std::move(watch));
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [notifier, held] {
        ReadInstallerEnd(held->get());
        // Disabled first, so it does not fire again before deleteLater runs.
        notifier->setEnabled(false);
        notifier->deleteLater();
    });
}

InstallerLauncher& installerLauncher() {
    static ProcessLauncher real;
    return installed ? *installed : real;
}

void setInstallerLauncher(InstallerLauncher* launcher) { installed = launcher; }

}  // namespace updateservice
