#pragma once
// This copy's own journal in a folder: the rows it appends there, one writer at a time, and
// what it knows of them. Its name carries the copy's id, "SMSLog.<id>.journal"; when that name
// (or the name the journal is made under) is held by anything that is not the copy's own
// journal, such as a file another user put there, the copy takes a new random id and journals
// under that name instead, and the send log says so. Every change to it is made on the
// program's main thread.
#include <QByteArray>
#include <QString>
#include <deque>
#include <map>
#include <memory>

#include "client/records/journalfile.h"

class clsReply;
class clsSentItem;

namespace platform::files {
class SharedFolder;
}

namespace records {

// A locked file is given this long before the row goes to the journal, so a window does not
// stand still for the database's usual lock wait on every row.
inline constexpr int SmsLogLockWaitMs = 300;

enum class Kept { InDatabase, InJournal, Lost };

// Writes the row into SMSLog.MDB, waiting only a moment for a lock; or, when the database
// cannot take it or rows already wait in a journal (they keep their order), appends it to this
// copy's journal, on disk before it returns. `why` gets the database's reason when it did not
// take it, and the journal's too when that could not take it either.
Kept KeepSentItem(clsSentItem& item, QString* why = nullptr);
Kept KeepReply(clsReply& reply, QString* why = nullptr);

// The journal line of a sent row of `run`, numbered `seq`.
QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq);

// This copy's journal in the current folder, for telling the user where their rows are.
QString JournalPath();

// Why a row goes to the journal behind rows already waiting there: the database's last refusal,
// and this copy's journal, which takes the row.
QString EarlierRowsWaiting();
// Notes why the database last refused a row of the journals.
void NoteRefusal(const QString& why);

// This copy's journal in one folder and what it knows of the rows in it.
class OwnJournal {
public:
    struct Run {
        std::deque<qint64> journaled;  // rows in the journal the database may not hold yet
        bool live = false;
    };

    explicit OwnJournal(std::shared_ptr<const platform::files::SharedFolder> folder);
    ~OwnJournal();

    const std::shared_ptr<const platform::files::SharedFolder>& folder() const { return folder_; }
    // The copy's id in the journal's name; a new one once the name was found held.
    const QString& id() const { return id_; }
    QString name() const;
    QString path() const;
    // Whether the journal is open (this copy wrote it since it was last removed).
    bool opened() const;
    // Opens the journal, taking a new id while its name is held and no run is under way;
    // `why` says why it cannot.
    bool open(QString* why = nullptr);

    Run& run(const QString& id) { return runs_[id]; }
    // The copy's rows kept one at a time (KeepSentItem, KeepReply) form one run, "p<id>": the
    // number of its next row.
    qint64 nextKeptSeq() { return ++keptSeq_; }
    bool append(Run& run, qint64 seq, const QByteArray& line, QString* why = nullptr);
    bool sync(QString* why = nullptr);
    void forEachLine(const journal::LineSplitter::Take& take) const;

    void settle(Run& run, qint64 upTo);
    // A row the database may not hold yet.
    bool unsettled(const QString& id, qint64 seq) const;
    bool isLive(const QString& id) const;
    // Rows waiting for the database, not counting those of live runs.
    int waiting() const;
    // Once the database holds every row in it, the journal goes; the next row makes it anew.
    void removeIfSettled();

private:
    std::shared_ptr<const platform::files::SharedFolder> folder_;
    QString id_;
    std::unique_ptr<JournalAppender> appender_;
    std::map<QString, Run> runs_;
    qint64 keptSeq_ = 0;
};

// This copy's journal of the current folder; null when it has none and `make` is not set.
std::shared_ptr<OwnJournal> ownJournal(bool make);
// Whether `name` is this copy's journal name, or was before its id was renewed: what holds it
// is told of once, when the copy finds it, never as another user's journal.
bool IsOwnJournalName(const QString& name);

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
    // Why the last append failed.
    const QString& error() const { return error_; }

private:
    std::shared_ptr<OwnJournal> journal_;
    QString id_;
    QString error_;
};

}  // namespace records
