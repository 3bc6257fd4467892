#pragma once
// Rows that SMSLog.MDB could not take when they came (the file locked by another program,
// damaged, or not a database of this program): a sent message the service accepted, or a reply
// it handed out, exists nowhere else. They go to "SMSLog.journal" beside the database, one JSON
// object a line, each on disk before the caller goes on, and are written into the database the
// next time it takes them.
#include <QString>
#include <vector>

#include "client/records/databasefiles.h"

class clsReply;
class clsSentItem;

namespace records {

// A locked file is given this long before the row goes to the journal, so a window does not
// stand still for the database's usual lock wait on every row.
inline constexpr int SmsLogLockWaitMs = 300;

enum class Kept { InDatabase, InJournal, Lost };

// Writes the row into SMSLog.MDB, waiting only a moment for a lock; or, when the database
// cannot take it or the journal already holds rows (they keep their order), appends it to the
// journal. `why` gets the database's reason when it did not take the row.
Kept KeepSentItem(clsSentItem& item, QString* why = nullptr);
Kept KeepReply(clsReply& reply, QString* why = nullptr);

// Appends the rows, in their order, to the journal at `journalPath`, all of them on disk before
// it returns; false when the journal could not take them.
bool JournalSentItems(const QString& journalPath, const std::vector<clsSentItem>& rows);

// Rows waiting in the journal.
int JournalEntries();

// Writes the journal's rows into SMSLog.MDB in their order and keeps only those it could not
// write; returns how many are left. The replies written are added to `replies` when given.
int ReplayJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr);

// The journal's full path, for telling the user where their rows are.
QString JournalPath();

}  // namespace records
