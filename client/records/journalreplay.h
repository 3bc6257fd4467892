#pragma once
// The replay of journals into SMSLog.MDB: this copy's own rows that the database did not take
// when they came, and the journals of copies that are gone. A journal is found through the
// folder's object, taken under its lock, read a piece at a time and written in transactions of
// a bounded size, each with the marks of the rows it wrote (table SentLogMark: per run, the
// highest number the database holds), so a row is written once however often a journal is
// replayed and a refusal half-way costs the last transaction, never the journal. The journals of
// one copy go in the order of their row numbers, never of their file times.
#include <QString>
#include <atomic>
#include <functional>
#include <vector>

#include "client/records/clsReply.h"
#include "client/records/ownjournal.h"

namespace platform::db {
class Connection;
}

namespace records {

// The highest row number of `run` that the database on `cn` holds; 0 when none.
qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run);
// Records it in the caller's transaction, which must still be open: a mark written on its own
// would say rows are in the database that a refused transaction took out again.
void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq);

// Rows waiting in the journals of the current folder that this copy may write: its own, not
// counting those of live runs, and those whose writer is gone.
int JournalEntries();

// What copies of this user that are gone left beside the rows: a journal they were making, an
// empty journal, the unwritten rest of a journal's region. Done at a start; no row is written.
void TidyJournals();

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
    int left = 0;                   // rows the journals still hold, not counting rows of live runs
    QString why;                    // why the database did not take them all
    std::vector<clsReply> replies;  // the replies written
};

// Writes those rows into SMSLog.MDB in their order and keeps only those it could not write. A
// journal whose rows are all in the database goes. Before any of it is read, the database is
// asked for its write lock and the disk for room.
ReplayResult ReplayJournals(const ReplayOptions& options = {});

// The same, returning how many rows are left; the replies written are added to `replies`.
int ReplayJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr,
                  int lockWaitMs = SmsLogLockWaitMs);

// What a window's thread replays: this copy's own journal at once, while the journals of copies
// that are gone are handed to the worker (EarlierRowsReplay), which writes them meanwhile.
int ReplayOwnJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr,
                     int lockWaitMs = SmsLogLockWaitMs);
// Whether journals of copies that are gone wait in the current folder (none is read).
bool DeadJournalsWaiting();

// The database's refusal `why`, told by its real cause where it is known: this program or
// another copy of it writing earlier rows into the database.
QString CauseOfRefusal(const QString& why);

}  // namespace records
