#pragma once
// The program's start: the hooks the other subsystems expect at start are installed, then the
// start-up form runs its steps and the event loop follows.
#include <QStringList>
#include <QTextStream>

namespace startup {

// The working-folder step: chooses the working folder, makes it current and opens (or creates)
// SMSLog.MDB there, saying on `out` what it did and on `err` what went wrong. 0 when the
// program can go on, otherwise its exit code. `notice` gets what the user is to be told once
// (the current folder's files were another user's, so a folder of their own is used).
int prepareWorkingFolder(QTextStream& out, QTextStream& err, QString* notice = nullptr);

// Installs what the earlier subsystems call at run time: the main window, the reply-forwarding
// upload, the sound player, the secret settings.
void installStartHooks();

// Registers the accounting-link components that are missing from the user's class registry,
// from the copies shipped with the program; what fails goes to the error log.
void registerComponents();

// The fewest files a run must be able to keep open at once: the display, the databases with
// their journals, the backup's copies, the service's sockets and the worker threads' wake-ups,
// with room to spare.
inline constexpr long kOpenFilesNeeded = 128;

// Whether this process may keep kOpenFilesNeeded files open, raising its own limit as far as
// the system lets it (to at most the usual 1024) when it is lower. Empty when it may; else
// what stands in the way, in words for the user.
QString openFilesShortage();

// The whole run for the program's arguments; returns the exit code.
int run(const QStringList& arguments);

}  // namespace startup
