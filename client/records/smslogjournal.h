#pragma once
// Rows on their way to SMSLog.MDB, or that it could not take when they came (the file locked by
// another program, damaged, or not a database of this program): a sent message the service
// accepted, or a reply it handed out, exists nowhere else. They go to "SMSLog.journal" beside
// the database, one JSON object a line, and are written into the database the next time it
// takes them.
//
// Each row carries the run that journaled it (a sent-log writer, or this program's other
// writers) and its number in that run. The database keeps, per run, the highest number it holds
// (table SentLogMark), written in the same transaction as the rows: a row is written once
// however often the journal is replayed, even after a kill between a commit and the journal's
// clean-up. Every change to the journal is made on the program's main thread.
#include <QByteArray>
#include <QString>
#include <vector>

#include "client/records/databasefiles.h"

class clsReply;
class clsSentItem;

namespace platform::db {
class Connection;
}

namespace records {

// A locked file is given this long before the row goes to the journal, so a window does not
// stand still for the database's usual lock wait on every row.
inline constexpr int SmsLogLockWaitMs = 300;

enum class Kept { InDatabase, InJournal, Lost };

// Writes the row into SMSLog.MDB, waiting only a moment for a lock; or, when the database
// cannot take it or the journal already holds rows (they keep their order), appends it to the
// journal, on disk before it returns. `why` gets the database's reason when it did not take it.
Kept KeepSentItem(clsSentItem& item, QString* why = nullptr);
Kept KeepReply(clsReply& reply, QString* why = nullptr);

// The journal line of a sent row of `run`, numbered `seq`.
QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq);

// Appends lines to the journal without a sync: what was written survives the program's death
// (not the machine's). Lines are copied into a region of zero bytes appended to the journal and
// mapped shared, which a kill leaves to the file as it does a write, so a line costs no system
// call; where the journal cannot be mapped, each line takes one write. Readers of the journal
// take zero bytes as nothing. Follows the journal when a replay rewrote it; at a clean end the
// unwritten part of the region is cut off again when nothing came after it.
class JournalAppender {
public:
    explicit JournalAppender(QString path);
    ~JournalAppender();
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;
    bool append(const QByteArray& line);
    // Whether the journal is, as far as this program knows, nothing but what this appender
    // wrote into a journal that was empty when it began.
    bool holdsOnlyOwnLines() const;

private:
    bool open();
    // Appends a region of zero bytes that takes at least `size` bytes, and maps it.
    bool grow(qint64 size);
    // Unmaps the region and closes the journal; with `trim`, the region's unwritten part is cut
    // off when the journal of the path still ends with it.
    void release(bool trim);

    QString path_;
    int fd_ = -1;
    int generation_ = -1;
    char* map_ = nullptr;  // the region, from the start of its first page
    qint64 mapFrom_ = 0;   // where in the file map_ begins
    qint64 at_ = 0;        // where the next line goes
    qint64 regionEnd_ = 0;
    qint64 ownEnd_ = 0;      // where the last bytes this appender added to the file end
    bool ownOnly_ = false;   // nobody else wrote up to ownEnd_
    bool unmapped_ = false;  // the journal took no mapping: lines go by write from now on
};

// Runs whose writer is still at work: their rows are not counted as waiting.
void RegisterLiveRun(const QString& run);
void UnregisterLiveRun(const QString& run);

// The highest row number of `run` that the database on `cn` holds; 0 when none.
qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run);
// Records it, in the caller's transaction.
void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq);

// Takes the rows of `run` numbered up to `upTo` out of the journal (the database holds them);
// the journal goes when nothing else is left in it.
void DropJournalRows(const QString& run, qint64 upTo);
// Removes the journal when `appender` shows it holds nothing but that appender's own lines.
bool RemoveJournalOf(const JournalAppender& appender);

// Rows waiting in the journal, not counting those of live runs.
int JournalEntries();

// Writes the journal's rows into SMSLog.MDB in their order and keeps only those it could not
// write; returns how many are left, not counting rows of live runs. The replies written are
// added to `replies` when given. A locked database is waited for `lockWaitMs` at most (0: given
// up at once).
int ReplayJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr,
                  int lockWaitMs = SmsLogLockWaitMs);

// The journal's full path, for telling the user where their rows are.
QString JournalPath();

}  // namespace records
