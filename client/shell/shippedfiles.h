#pragma once
// Files shipped with the program, and the desktop programs that open them or start the program
// anew. Tests record the openings and starts instead.
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace shell {

// Starts a program detached (the restart command); tests record the call instead.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
void SetLauncher(Launcher launcher);
bool launchDetached(const QString& program, const QStringList& arguments);
// Opens a file or web page with the desktop's program for it (the help pages); `failed` runs,
// in `context`, when nothing could open it.
using Opener = std::function<bool(const QString& path)>;
void SetOpener(Opener opener);
void openWithDesktop(const QString& path, QObject* context, std::function<void()> failed);

// A file shipped with the program (skins/..., help/...): beside the executable or in its
// share folder; "" when neither has it.
QString ShippedFile(const QString& relativePath);

}  // namespace shell
