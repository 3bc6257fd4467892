#pragma once
// Where the choosers put a chosen client: the main window's recipient list, which hears of it
// through the messaging client's notices while it is loaded.
#include <QString>

namespace reminders {

// The recipient entry is phone, the character 23, name. False when no main window is loaded
// to take it.
bool AddToRecipientList(const QString& entry, qint32 contactId);

}  // namespace reminders
