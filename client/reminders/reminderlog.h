#pragma once
#include <QString>

namespace reminders {
// A line in the program log; a log that cannot be written must not stop an unattended run.
void LogNote(const QString& text);
}  // namespace reminders
