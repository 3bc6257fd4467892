/*
 * Rewrites a message text for the service by dropping trailing spaces and writing each line break
 * as two bars.
 */
#include "client/reminders/messagingadapter.h"

namespace reminders {

QString ServiceMessageText(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    QString out;
    out.reserve(end + 8);
    for (qsizetype i = 0; i < end; ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            // A CR before an LF becomes one "||"; a lone CR adds nothing, so "a\rb" gives "ab".
            if (i + 1 < end && text[i + 1] == u'\n') {
                out += QStringLiteral("||");
                ++i;
            }
        } else if (c == u'\n') {
            out += QStringLiteral("||");
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace reminders
