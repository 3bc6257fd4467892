#pragma once
// Where the choosers put a chosen client: the main window's recipient list. The main window
// installs its adder; until then nothing is added.
#include <QString>
#include <functional>

namespace reminders {

// Called with the recipient entry (phone, the character 23, name) and the contact id.
using RecipientListAdder = std::function<void(const QString& entry, qint32 contactId)>;
void SetRecipientListAdder(RecipientListAdder adder);
// False when no main window took the entry.
bool AddToRecipientList(const QString& entry, qint32 contactId);

}  // namespace reminders
