#pragma once
// One message as a sender hands it over and as the kept outbox holds it: what goes and to whom,
// without the account it goes under, which is added when it goes.
#include <QDateTime>
#include <QString>

namespace records {

struct OutgoingMessage {
    QString toPhone;
    QString toName;
    QString message;      // as written; line breaks become the service's mark when it goes
    QDateTime deliverAt;  // invalid: at once
    int timeZone = 0;
    QString externalId;
    QString callBack;
    qint32 contactId = 0;
    qint16 msgType = 2;  // the record kind of the request line
    // The line carries the sub-account's password (the main window's and a group's sends do;
    // lists, reminders and dropped files leave it blank).
    bool subPassword = false;
    qint32 msgId = 0;  // the id it goes with, every time; 0 until one is given
};

}  // namespace records
