#pragma once
// The one way work nobody watches tells the user something (a reminder run, the pickup of
// message files, the daily backup, a reply export): a line in the program log, then, never
// waiting for an answer, a box that does not block while a window of the program is up, else
// the tray's balloon when the program has a tray, else that box.
#include <QString>
#include <functional>

namespace records {

// `logged` false: the caller's own log line says it already.
void Tell(const QString& title, const QString& text, bool logged = true);

// Tells `text` once for `key` while `mended` stays false; a true `mended` lets it be told again.
// From any thread: a worker's is told on the window's thread.
void TellUntilMended(const QString& key, bool mended, const QString& title = QString(),
                     const QString& text = QString(), bool logged = true);

// The tray's balloon, installed by whoever holds the tray (nullptr: none); it returns false
// when the notice is not for it (the main window is loaded) or it could not show it.
using NoticeBalloon = std::function<bool(const QString& title, const QString& text)>;
void SetNoticeBalloon(NoticeBalloon balloon);

}  // namespace records
