#pragma once
// This copy's own journal in its journal folder (JournalFolderFiles): the rows it appends there,
// one writer at a time, and what it knows of them. Its name carries the copy's id,
// "SMSLog.<id>.journal"; when that name (or the name the journal is made under) is held by anything
// that is not the copy's own journal, such as a file another user put there, the copy takes a new
// random id and journals under that name instead, and the send log says so. Every change to it is
// made on the program's main thread.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "client/records/journalfile.h"

class clsReply;
class clsSentItem;

namespace platform::files {
class SharedFolder;
}

namespace records {

// The journal line of a sent row of `run`, numbered `seq`.
QByteArray JournalLine(const clsSentItem& row, const QString& run, qint64 seq);

// This copy's journal in the current folder, for telling the user where their rows are.
QString JournalPath();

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
    // `why` says why it cannot, `error` the errno behind it (JournalAppender::errorNumber).
    bool open(QString* why = nullptr, int* error = nullptr);

    Run& run(const QString& id) { return runs_[id]; }
    // The copy's rows kept one at a time (StoreSentItem, StoreReply) form one run, "p<id>": the
    // number of the row whose line is `body` (its line numbered 0). A row whose journalling
    // failed keeps its number until the journal is on the disk; any other takes the next one.
    qint64 keptSeqFor(const QByteArray& body);
    // The row was not kept for certain (its journal's sync or its commit failed): a retry
    // keeps its number. Once it is kept, it is forgotten.
    void notSynced(const QByteArray& body, qint64 seq);
    void kept(const QByteArray& body);
    bool append(Run& run, qint64 seq, const QByteArray& line, QString* why = nullptr);
    bool sync(QString* why = nullptr);
    // Room for `size` bytes of lines, given by the disk ahead of need (JournalAppender::reserve).
    bool reserve(qint64 size, QString* why = nullptr, int* error = nullptr);
    // 0, or the error of a read that failed (journalfile::forEachLine).
    int forEachLine(const journal::LineSplitter::Take& take) const;

    void settle(Run& run, qint64 upTo);
    // A row the database may not hold yet.
    bool unsettled(const QString& id, qint64 seq) const;
    bool isLive(const QString& id) const;
    // Rows waiting for the database, not counting those of live runs.
    int waiting() const;
    // Once the database holds every row in it, the journal goes; the next row makes it anew.
    void removeIfSettled();

    // The identities (run and number) of this copy's rows that nothing of it can present to the
    // database again: its journal is gone (a journal left behind holds only rows at or below
    // their run's mark, which a replay passes over), no run is under way, and none of them waits
    // to be tried again in memory. Only the copy that gave a number knows this of it; another
    // copy's journal, on another PC perhaps, is never judged from here.
    struct Forgettable {
        QStringList runs;         // every row of these ended runs
        QStringList oneAtATime;   // the runs of the rows kept one at a time, "p<id>"
        qint64 after = 0;         // their numbers after this one ...
        qint64 upTo = 0;          // ... up to this one,
        std::vector<qint64> spared;  // but for these, which wait for a retry
        bool empty() const { return runs.isEmpty() && (oneAtATime.isEmpty() || upTo <= after); }
    };
    Forgettable forgettable() const;
    // The database no longer holds them.
    void forgot(const Forgettable& f);

private:
    std::shared_ptr<const platform::files::SharedFolder> folder_;
    QString id_;
    std::unique_ptr<JournalAppender> appender_;
    std::map<QString, Run> runs_;
    qint64 keptSeq_ = 0;
    QHash<QByteArray, qint64> unsynced_;  // rows tried and not kept for certain
    QStringList pastIds_;                // ids the copy had before its current one
    QStringList endedRuns_;              // runs whose rows the database holds, every one
    qint64 forgottenUpTo_ = 0;           // of the rows kept one at a time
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
    // Puts the run's lines appended so far on the disk; false when the disk did not confirm it.
    bool sync();
    // The database holds the run's rows numbered up to `upTo`.
    void settled(qint64 upTo);
    // Why the last append or sync failed.
    const QString& error() const { return error_; }

private:
    std::shared_ptr<OwnJournal> journal_;
    QString id_;
    QString error_;
};

}  // namespace records
