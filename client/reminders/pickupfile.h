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

struct PickupFile {
    std::vector<PickupRecord> records;
    // The records the reader refused (more fields than it counts), which are not among
    // `records`, as a sentence naming their lines in `shownName`; "" when there were none.
    QString refused;
    std::size_t refusedCount = 0;  // how many records were refused
};

// Every record of the file; none when it cannot be read. A refused record does not end the
// file: the records after it are read.
PickupFile ReadPickupFile(const QString& path, const QString& shownName);
// The same from the file open on `fd` (taken over and closed).
PickupFile ReadPickupFile(int fd, const QString& shownName);
// The delivery moment a "When To Send" field names, day first; invalid (at once) when the
// field is empty or no date.
QDateTime WhenToSendMoment(const QString& field);

}  // namespace reminders
