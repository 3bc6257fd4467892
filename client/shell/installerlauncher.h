#pragma once
// Starts a downloaded installer whose signature has verified: the file is run as a program of
// its own, with no shell between, so nothing in its name is ever read as a command.
#include <QString>

namespace updateservice {

class InstallerLauncher {
public:
    virtual ~InstallerLauncher() = default;
    // True when the program started.
    virtual bool Start(const QString& path) = 0;
};

// The launcher in use: the real one unless a test installed its own (not owned; nullptr
// restores the real one).
InstallerLauncher& installerLauncher();
void setInstallerLauncher(InstallerLauncher* launcher);

}  // namespace updateservice
