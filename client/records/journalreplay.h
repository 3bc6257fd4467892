#pragma once
// The replay of journals into SMSLog.MDB: this copy's own rows that the database did not take
// when they came, and the journals of copies that are gone (journalfolder.h finds them). A
// journal is read a piece at a time and written in transactions of a bounded size, each with the
// marks and identities of the rows it wrote (journalmarks.h), so a row is written once however
// often a journal is replayed and a refusal half-way costs the last transaction, never the
// journal. A read that fails keeps the journal, and the result says why. The journals of one copy
// go in the order of their row numbers, never of their file times.
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "client/records/clsReply.h"
#include "client/records/journalfolder.h"
#include "client/records/journalmarks.h"

namespace records {

// A locked file is given this long before the row goes to the journal, so a window does not
// stand still for the database's usual lock wait on every row.
inline constexpr int SmsLogLockWaitMs = 300;

struct ReplayOptions {
    // A locked database is waited for this long at most (0: given up at once).
    int lockWaitMs = SmsLogLockWaitMs;
    // Told of the rows written so far and of the rows the journals hold: once before the first
    // row, then after each transaction and every thousand rows or so.
    std::function<void(qint64 written, qint64 rows)> progress;
    // Which journals: this copy's own (its rows are few; only its main thread touches it), and
    // those of copies that are gone (any number of rows: a worker's, see replayworker.h).
    bool ownJournal = true;
    bool deadJournals = true;
    // Set from elsewhere, the replay ends after the transaction under way.
    const std::atomic<bool>* stop = nullptr;
};

struct ReplayResult {
    int left = 0;        // rows the journals still hold, not counting rows of live runs
    qint64 written = 0;  // rows the database kept (a transaction rolled back counts none)
    QString why;         // why the database did not take them all, or a journal was not read
    std::vector<clsReply> replies;  // the replies written
};

// Writes those rows into SMSLog.MDB in their order and keeps only those it could not write. A
// journal whose rows are all in the database goes. Before any of it is read, the database is
// asked for its write lock and the disk for room.
ReplayResult ReplayJournals(const ReplayOptions& options = {});

// The most rows a transaction of a replay takes (4096); tests set fewer, so that a few hundred
// rows cross several transactions as many thousands do. Below 1: the usual again.
void SetReplayTransactionRows(int rows);

// The database's refusal `why`, told by its real cause where it is known: this program or
// another copy of it writing earlier rows into the database.
QString CauseOfRefusal(const QString& why);
// Notes why the database last refused a row of the journals; and reads it back.
void NoteRefusal(const QString& why);
QString LastRefusal();

}  // namespace records
