#pragma once
// What work nobody watches tells the user (a reminder run, the pickup of message files, the daily
// backup, a reply export): a line in the program log, then the notice, posted to the window
// layer's notices (platform/ui/notices.h), which decides how it is shown. From any thread.
#include <QString>

#include "platform/ui/messagebox.h"

namespace records {

// `logged` false: the caller's own log line says it already. `icon`: the box's (MsgFlags).
void Tell(const QString& title, const QString& text, bool logged = true,
          int icon = platform::ui::Exclamation);

// Tells `text` once for `key` while `mended` stays false; a true `mended` lets it be told again.
void TellUntilMended(const QString& key, bool mended, const QString& title = QString(),
                     const QString& text = QString(), bool logged = true);

}  // namespace records
