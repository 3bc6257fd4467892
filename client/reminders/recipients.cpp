/*
 * Passes a chosen recipient entry and contact id to the main window as a recipientChosen notice
 * through the installed messaging hosts.
 */
#include "client/reminders/recipients.h"

#include "client/messaging/hosts.h"

namespace reminders {
bool AddToRecipientList(const QString& entry, qint32 contactId) {
    const messaging::Hosts& hosts = messaging::InstalledHosts();
    if (!hosts.mainWindowLoaded) return false;
    hosts.tell(&messaging::WindowNotices::recipientChosen, entry, contactId);
    return true;
}

}  // namespace reminders
