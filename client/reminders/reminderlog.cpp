/*
 * Writes one line to the program log, swallowing only a platform runtime error so an unattended
 * run goes on.
 */
#include "client/reminders/reminderlog.h"

#include "client/records/basGeneral.h"
#include "platform/base/error.h"

namespace reminders {
void LogNote(const QString& text) {
    try {
        basGeneral::WriteProgramLog(text);
    } catch (const platform::RuntimeError&) {
    }
}
}  // namespace reminders
