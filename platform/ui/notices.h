#pragma once
// The one way work nobody watches tells the user something (a reminder run, the pickup of
// message files, the daily backup, a reply export, a log that cannot be written), from any
// thread and never waiting for an answer. How it is told is decided here, from what is on the
// screen: a box that does not block while a window of the program is up, else the tray's
// balloon when the program has a tray that takes it, else that box.
#include <QString>
#include <functional>

#include "platform/ui/messagebox.h"

namespace platform::ui {

struct Notice {
    QString title;  // empty: the program's title
    QString text;
    int icon = Exclamation;  // the box's icon (MsgFlags)
};

// Tells `notice`: at once on the window's thread, else queued to it, in the order posted.
// `before` runs there just before it is told (the caller's log line), so a notice and what
// comes with it are one step on one thread.
void PostNotice(const Notice& notice, std::function<void()> before = {});
// Notices posted from other threads and not told yet: what a test waits on before it looks.
int NoticesOnTheirWay();

// Notices told once: true the first time `key` of `group` is claimed, false after that until it
// is forgotten (what was told of was mended, a new batch of work began). From any thread.
bool ClaimNotice(const QString& group, const QString& key);
void ForgetNotice(const QString& group, const QString& key);
void ForgetNotices(const QString& group);

// The tray's balloon, installed by whoever holds the tray (an empty function: none). It returns
// false when it did not show the notice (the program's main window stands for the tray then).
using NoticeBalloon = std::function<bool(const Notice& notice)>;
void SetNoticeBalloon(NoticeBalloon balloon);

}  // namespace platform::ui
