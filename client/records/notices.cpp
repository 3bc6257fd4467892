/*
 * Logs and posts what unattended work tells the user; TellUntilMended claims a key in one notice
 * group so a notice is told once until its cause is mended.
 */
#include "client/records/notices.h"

#include "client/records/basGeneral.h"
#include "platform/base/error.h"
#include "platform/ui/notices.h"

namespace records {
namespace {

const QString MendedGroup = QStringLiteral("until mended");

}  // namespace

void Tell(const QString& title, const QString& text, bool logged, int icon) {
    std::function<void()> log;
    if (logged)
        log = [line = title.isEmpty() ? text : title + QStringLiteral(": ") + text] {
            try {
                basGeneral::WriteProgramLog(line);
            } catch (const platform::RuntimeError&) {
                // A log that cannot be written must not keep the notice from her.
            }
        };
    platform::ui::PostNotice({title, text, icon}, std::move(log));
}

void TellUntilMended(const QString& key, bool mended, const QString& title, const QString& text,
                     bool logged) {
    // Forgetting the key frees it, so the next unmended call claims it and tells again.
    if (mended)
        platform::ui::ForgetNotice(MendedGroup, key);
    else if (platform::ui::ClaimNotice(MendedGroup, key))
        Tell(title, text, logged);
}

}  // namespace records
