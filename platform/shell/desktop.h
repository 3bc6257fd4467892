#pragma once
// Files, folders and desktop entries: what the shell of the desktop session does for the
// program (XDG locations, the Desktop Entry format).
#include <QString>
#include <QStringList>
#include <functional>

class QObject;

namespace platform::shell {

// Opens a file or folder with the desktop's program for it (through xdg-open) and tells
// `done`, in `context` on the UI thread, whether it opened: false when no opener is installed
// or the opener finds no program for it (no browser for a page). The opener may run as long as
// the program it starts, so the answer comes later and nothing waits for it.
void openPath(const QString& path, QObject* context, std::function<void(bool opened)> done);

// The per-user folders where desktop entries take effect.
QString autostartFolder();     // $XDG_CONFIG_HOME/autostart: started when the user logs on
QString applicationsFolder();  // $XDG_DATA_HOME/applications: the program menu
QString desktopFolder();       // the user's desktop (XDG user dirs, else ~/Desktop)

// One argument of an Exec line: quoted when it holds a reserved character, with the characters
// that need it escaped inside the quotes, and "%" doubled.
QString quoteExecArgument(const QString& argument);
// The Exec value as it stands in the file: the quoted program and arguments joined by blanks,
// then escaped as a string value of the format.
QString execValue(const QString& program, const QStringList& arguments);

// Writes "<folder>/<fileName>.desktop", an Application entry named `name` that starts
// `program` with `arguments`, replacing any entry of that name; the folder is made when
// missing. False with `error` set when it cannot be written. `fileName` must be a plain name.
bool writeDesktopEntry(const QString& folder, const QString& fileName, const QString& name,
                       const QString& program, const QStringList& arguments, QString* error);

}  // namespace platform::shell
