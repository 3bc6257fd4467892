#pragma once
// Starts a downloaded installer whose signature has verified: the file is run as a program of
// its own, with no shell between, so nothing in its name is ever read as a command. It is
// started from the descriptor its bytes were checked through, never by its name: a name in a
// folder can be made to stand for another file between the check and the start.
#include <QString>

namespace updateservice {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Starts the program open as `fd` (made executable for the user), in the folder open as
    // `dirFd`; `shown` is what messages call it. True when it started; otherwise `why` says
    // what stopped it.
    virtual bool Start(int fd, int dirFd, const QString& shown, QString* why) = 0;
};

// The launcher in use: the real one unless a test installed its own (not owned; nullptr
// restores the real one).
InstallerLauncher& installerLauncher();
void setInstallerLauncher(InstallerLauncher* launcher);

}  // namespace updateservice
