#pragma once
// The journals of the current working folder as a set of files: their names, which copy wrote
// each and which rows belong in it, finding those this copy may replay (its own, and those whose
// writer is gone) under their locks, counting their rows, and letting them go or removing them
// once replayed. The journals live in the user's private journal folder (JournalFolderFiles);
// those an earlier version left in the working folder itself are found there at a start or a
// replay of dead journals, replayed and removed; nothing here lists the working folder per row.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

#include "client/records/journalfile.h"
#include "client/records/ownjournal.h"

namespace platform::files {
class SharedFolder;
}

namespace records::journals {

// The copy whose journal `name` is: "" for the shared journal of earlier versions, and for a
// name that is no journal.
QString copyOfJournal(const QString& name);
// Whether a row of `run` may be in the journal of `copy` ("" for the shared one).
bool rowBelongsIn(const QString& run, const QString& copy);

// A journal this copy may replay: its own, or one whose writer is gone, held under its lock.
struct Source {
    QString name;
    std::shared_ptr<const platform::files::SharedFolder> folder;  // that holds it
    QString copy;                     // whose journal it is; "" for the shared one
    int fd = -1;                      // another writer's journal, locked; -1 for this copy's
    std::shared_ptr<OwnJournal> own;  // this copy's
    qint64 bytes = 0;
    QList<QByteArray> rejected;  // lines that are not rows, or not rows of this journal's
    qint64 rejectedBytes = 0;
    bool rejectedOverflow = false;       // more of them than are held
    int waiting = 0;                     // rows it keeps for a later replay
    int readError = 0;                   // errno of a read that failed: the rest is unread
    int pending = 0;                     // its rows counted in the transaction under way
    QHash<QString, qint64> done;         // this copy's: per run, the last row the database holds
    QHash<QString, qint64> pendingDone;  // the same, once the transaction under way commits
};

// Reads the source's lines; a read that fails is noted in the source, which is then kept.
void forEachLine(Source& s, const journal::LineSplitter::Take& take);

struct Look {
    bool withOwn = false;  // this copy's own journal, last
    bool withDead = true;  // the journals whose writers are gone
    // A replay or the start, never a count: what killed copies left is cleared (making names
    // removed, zero ends cut), and the working folder is looked in for journals of earlier
    // versions.
    bool tidy = false;
};

// The journals whose writers are gone, each held under its lock; then this copy's own. The
// shared journal of earlier versions goes first, then each copy's journals, those an earlier
// version set aside as too large among them, in the order of their row numbers. Only regular
// files of this user with one name are taken.
std::vector<Source> replayable(const Look& look);
// The rows of the sources, from the count kept of each while its file stays the same.
int countRows(const std::vector<Source>& sources, bool forget);
// Lets the other writers' journals go; after a replay, removes those that keep nothing.
void release(std::vector<Source>& sources, bool replayed);
// Whether journals of copies that are gone wait (none is read, no folder listed anew but the
// private one when it changed).
bool deadJournalsWaiting();

}  // namespace records::journals
