#include "client/reminders/recipients.h"

#include "client/messaging/hosts.h"

namespace reminders {
namespace {
RecipientListAdder& adder() {
    static RecipientListAdder a;
    return a;
}
}  // namespace

void SetRecipientListAdder(RecipientListAdder a) { adder() = std::move(a); }

bool AddToRecipientList(const QString& entry, qint32 contactId) {
    if (!adder() || !messaging::MainWindowLoaded()) return false;
    adder()(entry, contactId);
    return true;
}

}  // namespace reminders
