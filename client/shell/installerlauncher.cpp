#include "client/shell/installerlauncher.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

extern char** environ;

namespace updateservice {
namespace {

class ProcessLauncher : public InstallerLauncher {
public:
    bool Start(int fd, int dirFd, const QString& shown, QString* why) override {
        const auto fail = [&](int error) {
            if (why) *why = QString::fromLocal8Bit(::strerror(error));
            return false;
        };
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(errno);
        if ((st.st_mode & S_IXUSR) == 0 && ::fchmod(fd, (st.st_mode & 07777) | S_IRUSR | S_IXUSR))
            return fail(errno);
        // Everything the child needs is made before the fork: after it only calls that are safe
        // in the child of a threaded program run.
        const QByteArray name = QFile::encodeName(QFileInfo(shown).fileName());
        char* const argv[] = {const_cast<char*>(name.constData()), nullptr};
        int report[2];
        if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno);
        const pid_t middle = ::fork();
        if (middle < 0) {
            const int error = errno;
            ::close(report[0]);
            ::close(report[1]);
            return fail(error);
        }
        if (middle == 0) {
            // Detached as QProcess::startDetached does: a session of its own, and a parent that
            // ends at once, so the installer outlives this program and leaves no zombie.
            ::close(report[0]);
            ::setsid();
            const pid_t installer = ::fork();
            if (installer != 0) ::_exit(installer < 0 ? 1 : 0);
            sigset_t none;
            ::sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::signal(SIGPIPE, SIG_DFL);
            // A script's interpreter reads it through /dev/fd, so the descriptor stays open in
            // the installer.
            if (::fchdir(dirFd) == 0 && ::fcntl(fd, F_SETFD, 0) == 0) ::fexecve(fd, argv, environ);
            const int error = errno;
            ssize_t ignored = ::write(report[1], &error, sizeof error);
            (void)ignored;
            ::_exit(127);
        }
        ::close(report[1]);
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t got;
        do {
            got = ::read(report[0], &error, sizeof error);
        } while (got < 0 && errno == EINTR);
        ::close(report[0]);
        if (got == static_cast<ssize_t>(sizeof error)) return fail(error);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(ECHILD);
        return true;
    }
};

InstallerLauncher* installed = nullptr;

}  // namespace

InstallerLauncher& installerLauncher() {
    static ProcessLauncher real;
    return installed ? *installed : real;
}

void setInstallerLauncher(InstallerLauncher* launcher) { installed = launcher; }

}  // namespace updateservice
