/*
 * Keeps one program-wide launcher and one opener that tests may set, and falls back to QProcess
 * and the platform's opener when neither is set. It also finds files shipped beside the executable
 * or in the share folder next to it.
 */
#include "client/shell/shippedfiles.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include "platform/shell/desktop.h"

namespace shell {

namespace {

// Function-local statics are created on first use; an empty std::function means that no
// replacement was set.
Launcher& launcher() {
    static Launcher l;
    return l;
}
Opener& opener() {
    static Opener o;
    return o;
}

}  // namespace

void SetLauncher(Launcher l) { launcher() = std::move(l); }
void SetOpener(Opener o) { opener() = std::move(o); }

bool launchDetached(const QString& program, const QStringList& arguments) {
    if (launcher()) return launcher()(program, arguments);
    return QProcess::startDetached(program, arguments);
}

// With an opener set, failure is its false return and `failed` runs at once; otherwise the
// platform reports later through the callback.
void openWithDesktop(const QString& path, QObject* context, std::function<void()> failed) {
    if (opener()) {
        if (!opener()(path) && failed) failed();
        return;
    }
    platform::shell::openPath(path, context, [failed = std::move(failed)](bool opened) {
        if (!opened && failed) failed();
    });
}

QString ShippedFile(const QString& relativePath) {
    const QString dir = QCoreApplication::applicationDirPath();
    for (const QString& candidate :
         {dir + QLatin1Char('/') + relativePath,
          dir + QStringLiteral("/../share/smsorlimar/") + relativePath}) {
        // The copy beside the executable wins; canonicalFilePath resolves the ".." of the share
        // path.
        if (QFileInfo(candidate).isFile()) return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

}  // namespace shell
