#pragma once
// Starts a downloaded installer whose signature has verified: the file is run as a program of
// its own, with no shell between, so nothing in its name is ever read as a command. What runs
// is a sealed copy in memory of the bytes that were hashed: the file's own descriptor would run
// the file as it is at the start, and a program of the user's may write it between the hash
// and the start.
#include <QString>

#include "platform/base/privatefiles.h"

namespace updateservice {

// A copy in memory of the whole file open as `fd`, sealed so that no one can change it, not
// even this program; an invalid descriptor and `why` when it cannot be made.
platform::files::UniqueFd SealedCopy(int fd, QString* why);

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // Starts the program open as `fd` (executable), in the folder open as `dirFd`; `shown` is
    // what messages call it. True when it started, and `watch` then holds a descriptor that
    // becomes readable when the installer ends (none when the launcher cannot tell);
    // otherwise `why` says what stopped it.
    virtual bool Start(int fd, int dirFd, const QString& shown, QString* why,
                       platform::files::UniqueFd* watch) = 0;
};

// How a watched installer ended: "" while it runs (or could not be told), else the words for
// an end that was not a success ("exit status 3", "signal 9 (Killed)"); `ended` says whether it
// has ended at all. The descriptor is the launcher's `watch`.
struct InstallerEnd {
    bool ended = false;
    QString failure;
};
InstallerEnd ReadInstallerEnd(int watch);
// An installer no longer watched is reaped when it ends, so it leaves no zombie behind.
void ReapWhenEnded(platform::files::UniqueFd watch);

// The launcher in use: the real one unless a test installed its own (not owned; nullptr
// restores the real one).
InstallerLauncher& installerLauncher();
void setInstallerLauncher(InstallerLauncher* launcher);

}  // namespace updateservice
