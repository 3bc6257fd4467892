#pragma once
// Where a sent message or a reply is stored when it comes: SMSLog.MDB at once when nothing waits
// before it, else this copy's journal (ownjournal.h), on the disk before the call returns; and
// when the journals are written back (journalreplay.h): this copy's own rows on the window's
// thread, the journals of copies that are gone on the worker (replayworker.h).
#include <QString>
#include <set>
#include <vector>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/journalreplay.h"

namespace platform::db {
class Connection;
}

namespace records {

// Unsynced: the row is in the journal, which the disk did not confirm (its sync failed): it is
// written at the next replay unless the disk lost it, and stored again (under the same identity)
// when tried again.
enum class Stored { InDatabase, InJournal, Unsynced, Lost };

// Writes the row into SMSLog.MDB, waiting only a moment for a lock; or, when the database
// cannot take it or rows already wait in a journal (they keep their order), appends it to this
// copy's journal, on disk before it returns. `why` gets the database's reason when it did not
// take it, and the journal's too when that could not take it either.
Stored StoreSentItem(clsSentItem& item, QString* why = nullptr);
Stored StoreReply(clsReply& reply, QString* why = nullptr);
// The database half of StoreReply alone: false, with `why`, when the database does not take the
// reply now or rows wait in a journal before it; nothing is journalled.
bool StoreReplyInDatabase(clsReply& reply, QString* why = nullptr);
// Stores `rows` in their order (the rows a batch's writer could not store), taking out each one
// stored. Rows the journal took without its disk confirming them (Stored::Unsynced) stay at the
// front; the first row the journal does not take stops it, and it stays with every row after
// it, untried: the disk that refused it would refuse them too, each after waiting out the
// database's lock. One box then names them all (told()), and its Retry calls this again.
struct StoredInOrder {
    int inJournal = 0;  // rows the journal took instead of the database
    int unsynced = 0;   // the first rows left: in the journal, unconfirmed
    int lost = 0;       // the rows left after them: neither the database nor the journal's
    QString why;        // as StoreSentItem gave it for the last row not in the database
    QString unsyncedWhy;
    // Every lost row is a message of the kept outbox: its run asks the service about it and
    // writes the row itself, so its record is not lost.
    bool lostInOutbox = false;
    // What the box says of the rows left; empty when none is.
    QString told() const;
};
StoredInOrder StoreSentItems(std::vector<clsSentItem>& rows);
// What a box says of `rows` sent messages stored Stored::Unsynced, `why` as StoreSentItem gave it.
QString UnsyncedText(std::size_t rows, const QString& why);

// Whether a reply handed out now can be stored whatever the database does: room for its line is
// set aside in this copy's journal ahead of need. False, with `why`, when the disk gives none;
// `error` gets the errno behind it (0 when it is none of the file system's).
bool RoomForReply(QString* why = nullptr, int* error = nullptr);
// Gives the room back once the collection is over, removing the journal when it keeps nothing.
void ReleaseReplyRoom();

// Rows waiting in the journals this copy may write: its own, not counting those of live runs,
// and those whose writer is gone. No folder is listed for it but the private journal folder,
// and that only when it changed.
int JournalEntries();
// The kept outbox's messages whose sent rows wait in this copy's own journal: they went, and
// their rows mark them sent once the database takes them.
std::set<qint64> JournaledOutboxMessages();
// Why a row goes to the journal behind rows already waiting there: the database's last refusal,
// and this copy's journal, which takes the row.
QString EarlierRowsWaiting();

// Takes out of SMSLog.MDB the identities of this copy's rows that it can no longer present again
// (OwnJournal::forgettable), so the log does not keep one for every row ever written. Done when
// a batch's writer or a replies collection ends, and every few rows kept one at a time; a lock
// that does not give way at once leaves it for the next time.
// `open`: a connection to SMSLog.MDB the caller holds open between its transactions, which the
// trim then uses instead of opening one.
void ForgetSettledIdentities(platform::db::Connection* open = nullptr);

// What copies of this user that are gone left beside the rows: a journal they were making, an
// empty journal, the unwritten rest of a journal's region. Done at a start; no row is written.
// Journals an earlier version left in the working folder are found here.
void TidyJournals();

// The replay of every journal this copy may write, returning how many rows are left; the
// replies written are added to `replies`.
int ReplayJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr,
                  int lockWaitMs = SmsLogLockWaitMs);
// What a window's thread replays: this copy's own journal at once, while the journals of copies
// that are gone are handed to the worker (EarlierRowsReplay), which writes them meanwhile.
int ReplayOwnJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr,
                     int lockWaitMs = SmsLogLockWaitMs);
// Whether journals of copies that are gone wait (none is read).
bool DeadJournalsWaiting();

}  // namespace records
