#pragma once
// A message file dropped by another program: one record per message, no header line, the
// fields message id, phone, name, when to send and message text.
#include <QDateTime>
#include <QString>
#include <vector>

namespace reminders {

struct PickupRecord {
    QString messageId, toPhone, toName, whenToSend, message;
};

// Every record of the file; none when it cannot be read.
std::vector<PickupRecord> ReadPickupFile(const QString& path);
// The delivery moment a "When To Send" field names, day first; invalid (at once) when the
// field is empty or no date.
QDateTime WhenToSendMoment(const QString& field);

}  // namespace reminders
