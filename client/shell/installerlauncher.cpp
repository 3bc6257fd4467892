#include "client/shell/installerlauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace updateservice {
namespace {

class ProcessLauncher : public InstallerLauncher {
public:
    bool Start(const QString& path) override {
        QFile f(path);
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
        return QProcess::startDetached(path, {}, QFileInfo(path).absolutePath());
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
