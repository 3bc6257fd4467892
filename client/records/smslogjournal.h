#pragma once
// Rows on their way to SMSLog.MDB, or that it could not take when they came (the file locked by
// another program, damaged, or not a database of this program): a sent message the service
// accepted, or a reply it handed out, exists nowhere else. They go to a journal beside the
// database, one JSON object a line, and are written into the database the next time it takes
// them.
//
// Several copies of the program may work in one folder (two computers started in one shared
// folder). Each copy journals into a file of its own, "SMSLog.<id>.journal", which it holds
// locked for as long as it has rows in it; a replay takes another copy's journal only when it
// can take that lock, that is when its writer is gone. A journal with no lock on it is replayed
// whole and removed under the lock; nobody rewrites a journal another copy may be writing.
// "SMSLog.journal", which earlier versions shared between copies, is replayed the same way.
//
// Each row carries the run that journaled it (a sent-log writer, or this program's other
// writers) and its number in that run; a row of an earlier version without them gets a run
// named after its line. The database keeps, per run, the highest number it holds (table
// SentLogMark), written in the same transaction as the rows: a row is written once however
// often a journal is replayed, even after a kill between a commit and the journal's removal.
// Lines that are not whole rows of the log are set aside in "SMSLog.journal.rejected" and the
// send log says so. Every change to this copy's journal is made on the program's main thread.
//
// The folder may be shared with other users, who can put anything under any name there. Every
// journal is opened without following a link and taken only when it is a regular file of this
// user with one name (platform/base/safefile.h): another user's journal waits for that user,
// and this copy's own is made new rather than written through whatever holds its name. A run
// names its copy, and only rows in that copy's journal move its mark. Journals are read a
// piece at a time, whatever their size (holes passed over), also those an earlier version set
// aside as "<name>.too-large". The folder's names are read once and again only when the folder
// changes; names that are not the user's own files are told of once per start, in one line.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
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
// cannot take it or rows already wait in a journal (they keep their order), appends it to this
// copy's journal, on disk before it returns. `why` gets the database's reason when it did not
// take it.
Kept KeepSentItem(clsSentItem& item, QString* why = nullptr);
Kept KeepReply(clsReply& reply, QString* why = nullptr);

// The journal line of a sent row of `run`, numbered `seq`.
QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq);

// Appends lines to a journal that it alone writes, holding the journal's lock from its first
// line until it ends: no replay of another copy touches the file meanwhile. No sync: what was
// written survives the program's death (not the machine's). Lines are copied into a region of
// zero bytes appended to the journal and mapped shared, which a kill leaves to the file as it
// does a write, so a line costs no system call; where the journal cannot be mapped, each line
// takes one write. Readers of the journal take zero bytes as nothing. At a clean end the
// unwritten part of the region is cut off again.
class JournalAppender {
public:
    explicit JournalAppender(QString path);
    ~JournalAppender();
    JournalAppender(const JournalAppender&) = delete;
    JournalAppender& operator=(const JournalAppender&) = delete;
    // False when the line is not in the journal, also when another program holds its lock.
    bool append(const QByteArray& line);
    // Puts what was appended on the disk.
    bool sync();
    // Gives each line the journal holds to `take`, read a piece at a time through the
    // appender's own descriptor: where locks are the process's (NFS), closing any other
    // descriptor of the file would let its lock go.
    void forEachLine(const std::function<void(const QByteArray&)>& take) const;
    // Removes the journal, still under its lock, and ends.
    void remove();
    const QString& path() const { return path_; }

private:
    bool open();
    // Appends a region of zero bytes that takes at least `size` bytes, and maps it.
    bool grow(qint64 size);
    // Unmaps the region and closes the journal, which lets its lock go; with `trim`, the
    // region's unwritten part is cut off when the journal still ends with it.
    void release(bool trim);

    QString path_;
    int fd_ = -1;
    char* map_ = nullptr;  // the region, from the start of its first page
    qint64 mapFrom_ = 0;   // where in the file map_ begins
    qint64 at_ = 0;        // where the next line goes
    qint64 regionEnd_ = 0;
    bool unmapped_ = false;  // the journal took no mapping: lines go by write from now on
};

class OwnJournal;

// The rows one writer adds to this copy's journal of the current folder. While it lives its
// rows are not counted as waiting; the journal goes once every row in it is in the database.
class JournalRun {
public:
    JournalRun();
    ~JournalRun();
    JournalRun(const JournalRun&) = delete;
    JournalRun& operator=(const JournalRun&) = delete;

    const QString& id() const { return id_; }
    // Appends the line of the run's row numbered `seq`, numbers rising.
    bool append(qint64 seq, const QByteArray& line);
    // The database holds the run's rows numbered up to `upTo`.
    void settled(qint64 upTo);

private:
    std::shared_ptr<OwnJournal> journal_;
    QString id_;
};

// The highest row number of `run` that the database on `cn` holds; 0 when none.
qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run);
// Records it, in the caller's transaction.
void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq);

// Rows waiting in the journals of the current folder that this copy may write: its own, not
// counting those of live runs, and those whose writer is gone.
int JournalEntries();

// What copies of this user that are gone left beside the rows: a journal they were making, an
// empty journal, the unwritten rest of a journal's region. Done at a start; no row is written.
void TidyJournals();

// Writes those rows into SMSLog.MDB in their order and keeps only those it could not write;
// returns how many are left, not counting rows of live runs. A journal whose rows are all in
// the database goes. The replies written are added to `replies` when given. A locked database
// is waited for `lockWaitMs` at most (0: given up at once).
int ReplayJournal(std::vector<clsReply>* replies = nullptr, QString* why = nullptr,
                  int lockWaitMs = SmsLogLockWaitMs);

// This copy's journal in the current folder, for telling the user where their rows are.
QString JournalPath();

// Why a row goes to the journal behind rows already waiting there: the database's last refusal,
// and this copy's journal, which takes the row.
QString EarlierRowsWaiting();

}  // namespace records
