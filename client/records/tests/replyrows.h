#pragma once
// A reply with every field filled, as a collection keeps it: shared by the tests and the journal
// driver they run as a program of its own.
#include <QDateTime>
#include <QString>

#include "client/records/clsReply.h"

inline clsReply replyRow(int id) {
    clsReply r;
    r.DateRecieved(QDateTime(QDate(2024, 7, 1), QTime(9, 15)));
    r.RepliedToMsgID(id);
    r.RepliedFromName(QStringLiteral("Patient %1").arg(id));
    r.RepliedFromPhoneNo(QStringLiteral("0413%1").arg(id, 6, 10, QLatin1Char('0')));
    r.MessageReply(QStringLiteral("Yes %1").arg(id));
    r.SMSAcNo(1234567);
    r.SMSSubAcNo(3);
    return r;
}
