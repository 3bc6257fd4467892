#include "client/records/journalreplay.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>

#include "client/records/clsSentItem.h"
#include "client/records/databasefiles.h"
#include "client/records/journalrows.h"
#include "client/records/recordfields.h"
#include "client/records/replayworker.h"
#include "client/records/sendlog.h"
#include "platform/base/sharedfolder.h"
#include "platform/db/connection.h"

namespace records {
namespace {

using platform::files::SharedFolder;

// A transaction of a replay takes this many rows, or rows of this many bytes, at most: a full
// disk or a lock then costs one such piece, and the database's write lock is let go between
// pieces for the copies that keep rows as they come.
constexpr int kTransactionRows = 4096;
constexpr qint64 kTransactionBytes = 2LL * 1024 * 1024;
// Room kept free beyond what a transaction's rows need twice (the log and the database).
constexpr qint64 kSpareBytes = 512LL * 1024;
// Progress is told at least this often, in rows.
constexpr int kProgressRows = 1024;

// Lines that are no rows are held for the set-aside file up to this much; a journal with more
// is kept whole for a person to look at rather than held in memory.
constexpr qint64 kMaxRejectedBytes = 4LL * 1024 * 1024;

std::atomic<int> replaysUnderWay{0};  // in this process

// The copy whose journal `name` is: "" for the shared journal of earlier versions, and for a
// name that is no journal.
QString copyOfJournal(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^SMSLog\\.([0-9a-f]{16})\\.journal(?:\\.too-large)?$"));
    return pattern.match(name).captured(1);
}

// The copy whose journal alone may hold rows of `run`: this version's runs name it. Runs of
// earlier versions name none, but "p<copy>" (a copy's single rows) was written into that copy's
// journal, or into the journal the copies shared.
QString copyOfRun(const QString& run) {
    static const QRegularExpression pattern(
        QStringLiteral("^(?:p([0-9a-f]{16})|b([0-9a-f]{16})\\.[0-9a-f]{16})$"));
    const QRegularExpressionMatch m = pattern.match(run);
    return m.hasMatch() ? m.captured(1) + m.captured(2) : QString();
}

// Whether a row of `run` may be in the journal of `copy` ("" for the shared one).
bool rowBelongsIn(const QString& run, const QString& copy) {
    const QString owner = copyOfRun(run);
    if (owner.isEmpty()) return true;
    return copy.isEmpty() ? run.startsWith(QLatin1Char('p')) : owner == copy;
}

bool isJournalName(const QString& name) {
    static const QRegularExpression pattern(
        QStringLiteral("^SMSLog(?:\\.[0-9a-f]{16})?\\.journal(?:\\.too-large)?$|^SMSLog\\.[0-"
                       "9a-f]{16}\\.journal-new$"));
    return name.startsWith(QLatin1String("SMSLog")) && pattern.match(name).hasMatch();
}

// The names of journals in a folder, read once and again only when the folder changes: a count
// is made at every kept row, and a shared folder may hold any number of names put there by
// others. Only the user's own regular files are candidates; the others are noted once per start,
// in one line.
class JournalNames {
public:
    const QStringList& of(const SharedFolder& folder) {
        struct stat st {};
        if (!folder.statFolder(&st)) {
            names_.clear();
            folder_.clear();
            return names_;
        }
        const Key key{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        const auto now = std::chrono::steady_clock::now();
        if (folder_ == folder.path() && key_ == key &&
            (settled_ || now - readAt_ < std::chrono::milliseconds(100)))
            return names_;
        folder_ = folder.path();
        readAt_ = now;
        // A folder's time moves in steps of a clock tick (two seconds on some file systems): a
        // name added in the tick of this read would leave it as it is, so a listing of a folder
        // changed just now is read again, at most every tenth of a second, until it settles.
        timespec wall{};
        ::clock_gettime(CLOCK_REALTIME, &wall);
        settled_ = wall.tv_sec - st.st_mtim.tv_sec >= 2;
        key_ = key;
        // The send log's note of foreign names may have made its file here: no journal name.
        if (read(folder) && folder.statFolder(&st))
            key_ = {st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
        return names_;
    }

private:
    struct Key {
        dev_t device = 0;
        ino_t inode = 0;
        time_t seconds = 0;
        long nanoseconds = 0;
        bool operator==(const Key&) const = default;
    };

    // Whether the send log was written.
    bool read(const SharedFolder& folder) {
        names_.clear();
        int others = 0;  // files of other users
        int odd = 0;     // links, special files, files with a second name
        QString example;
        folder.list([&](const QString& name, const struct stat& st) {
            if (!isJournalName(name)) return;
            if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_nlink == 1) {
                names_ << name;
                return;
            }
            // What holds this copy's own name is told of when the copy finds it.
            if (IsOwnJournalName(name)) return;
            if (example.isEmpty()) example = name;
            ++(st.st_uid != ::geteuid() ? others : odd);
        });
        if (others + odd == 0 || noted_.contains(folder_)) return false;
        noted_.insert(folder_);
        QStringList what;
        if (others > 0) what << QStringLiteral("%1 belong to another user").arg(others);
        if (odd > 0)
            what << QStringLiteral("%1 are links, special files or files with a second name")
                        .arg(odd);
        AppendSendLog(
            QString(), 1,
            QStringLiteral("%1 journal names in %2 are not journals of this user's (%3), such "
                           "as %4: nothing of them is read or written into %5 by this user; "
                           "another user's rows wait for that user's next start.")
                .arg(others + odd)
                .arg(QDir::toNativeSeparators(folder_), what.join(QStringLiteral("; ")), example,
                     SmsLogFile));
        return true;
    }

    QString folder_;
    Key key_;
    bool settled_ = false;  // the folder had not changed for a while when it was read
    std::chrono::steady_clock::time_point readAt_;
    QStringList names_;
    QSet<QString> noted_;  // folders whose foreign names the send log has told of
};

std::mutex namesLock;
JournalNames& journalNames() {
    static JournalNames names;
    return names;
}

// A journal this copy may replay: its own, or one whose writer is gone, held under its lock.
struct Source {
    QString name;
    QString copy;                     // whose journal it is; "" for the shared one
    int fd = -1;                      // another writer's journal, locked; -1 for this copy's
    std::shared_ptr<OwnJournal> own;  // this copy's
    qint64 bytes = 0;
    QList<QByteArray> rejected;  // lines that are not rows, or not rows of this journal's
    qint64 rejectedBytes = 0;
    bool rejectedOverflow = false;       // more of them than are held
    int waiting = 0;                     // rows it keeps for a later replay
    int pending = 0;                     // its rows counted in the transaction under way
    QHash<QString, qint64> done;         // this copy's: per run, the last row the database holds
    QHash<QString, qint64> pendingDone;  // the same, once the transaction under way commits
};

void forEachLine(const Source& s, const journal::LineSplitter::Take& take) {
    if (s.own)
        s.own->forEachLine(take);
    else
        journalfile::forEachLine(s.fd, take);
}

// A copy killed while making its journal leaves it under its making name; nobody holds it.
void removeLeftover(const SharedFolder& folder, const QString& name) {
    const platform::files::OpenedFile f = folder.open(name, O_RDONLY);
    if (!f) return;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) == 0) folder.remove(name, nullptr, f.fd);
    ::close(f.fd);
}

// The rows of a journal whose writer is gone, counted once for as long as it stays the same file
// of the same size and time.
struct CountedJournal {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t seconds = 0;
    long nanoseconds = 0;
    int rows = 0;
    bool operator==(const CountedJournal& o) const {
        return device == o.device && inode == o.inode && size == o.size && seconds == o.seconds &&
               nanoseconds == o.nanoseconds;
    }
};
std::mutex countedLock;
std::map<QString, CountedJournal>& countedJournals() {
    static std::map<QString, CountedJournal> counted;
    return counted;
}

// The rows of the sources, from the count kept of each while its file stays the same.
int countRows(const std::vector<Source>& sources, bool forget) {
    const std::lock_guard<std::mutex> l(countedLock);
    auto& counted = countedJournals();
    std::map<QString, CountedJournal> still;
    int n = 0;
    for (const Source& s : sources) {
        if (s.own) {
            n += s.own->waiting();
            continue;
        }
        struct stat st {};
        if (::fstat(s.fd, &st) != 0) continue;
        CountedJournal now{st.st_dev,         st.st_ino,          st.st_size,
                           st.st_mtim.tv_sec, st.st_mtim.tv_nsec, 0};
        const auto it = counted.find(s.name);
        if (it != counted.end() && it->second == now)
            now.rows = it->second.rows;
        else
            now.rows = journalfile::countLines(s.fd);
        n += now.rows;
        still.emplace(s.name, now);
    }
    if (forget)
        counted.swap(still);
    else
        for (auto& [name, c] : still) counted[name] = c;
    return n;
}

// The journals of the current folder whose writers are gone, each held under its lock; then
// this copy's own when `withOwn`. The shared journal of earlier versions goes first, then each
// copy's journals, those an earlier version set aside as too large among them, in the order of
// their row numbers. Only regular files of this user with one name are taken: another user's
// journal waits for that user. With `tidy` (a replay or the start, never a count) what killed
// copies left is cleared: making names removed, zero ends cut.
std::vector<Source> replayable(const std::shared_ptr<const SharedFolder>& folder, bool withOwn,
                               bool tidy, bool withDead = true) {
    std::vector<Source> sources;
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const QString ownName = own ? own->name() : QString();
    QStringList names;
    {
        const std::lock_guard<std::mutex> l(namesLock);
        names = journalNames().of(*folder);
    }
    // Copies one of whose files another holds: a run's mark moved by the rows of its files that
    // could be taken would say the rows of the held one are written.
    QSet<QString> busy;
    for (const QString& name : names) {
        if (!withDead) break;
        if (name.endsWith(QLatin1String("-new"))) {
            if (tidy && name != ownName + QLatin1String("-new")) removeLeftover(*folder, name);
            continue;
        }
        if (name == ownName) continue;
        Source s;
        s.name = name;
        s.copy = copyOfJournal(name);
        platform::files::OpenedFile f = folder->open(name, O_RDWR);
        if (!f) {
            if (f.fault != platform::files::FileFault::Missing)
                journalfile::tellOnce(f.why + QStringLiteral(" Nothing of it was read."));
            continue;
        }
        s.fd = f.fd;
        // A journal whose writer lives is its writer's; one removed meanwhile was replayed.
        if (::flock(s.fd, LOCK_EX | LOCK_NB) != 0) {
            busy.insert(s.copy);
            ::close(s.fd);
            continue;
        }
        if (!folder->isFileAt(s.fd, name)) {
            ::close(s.fd);
            continue;
        }
        if (tidy) journalfile::cutZeroEnd(s.fd);
        struct stat st {};
        if (::fstat(s.fd, &st) == 0) s.bytes = st.st_size;
        sources.push_back(std::move(s));
    }
    for (auto it = sources.begin(); it != sources.end();) {
        if (!busy.contains(it->copy)) {
            ++it;
            continue;
        }
        ::close(it->fd);
        it = sources.erase(it);
    }
    // A copy's journal and the one an earlier version set aside as too large hold one run's
    // rows in two pieces: the piece with the lower numbers goes first, whichever is newer.
    const auto tooLarge = [](const Source& s) {
        return s.name.endsWith(QLatin1String(".too-large"));
    };
    std::stable_sort(sources.begin(), sources.end(), [&](const Source& a, const Source& b) {
        if (a.copy != b.copy) return a.copy < b.copy;
        return tooLarge(a) && !tooLarge(b);
    });
    for (std::size_t i = 0; i + 1 < sources.size(); ++i) {
        Source& a = sources[i];
        Source& b = sources[i + 1];
        if (a.copy != b.copy || !tooLarge(a) || tooLarge(b)) continue;
        const std::optional<journal::Row> first = journalfile::firstNumberedRow(a.fd);
        const std::optional<journal::Row> second = journalfile::firstNumberedRow(b.fd);
        if (first && second && first->run == second->run && second->seq < first->seq)
            std::swap(a, b);
    }
    if (withOwn && own && own->opened()) {
        Source s;
        s.name = own->name();
        s.copy = own->id();
        s.own = own;
        sources.push_back(std::move(s));
    }
    return sources;
}

// Lets the other writers' journals go, removing those that keep nothing.
void release(const SharedFolder& folder, std::vector<Source>& sources, bool replayed) {
    for (Source& s : sources) {
        if (s.fd < 0) continue;
        if (replayed && s.waiting == 0 && s.rejectedOverflow) {
            // Too many lines that are no rows to hold: the journal itself is kept for a person.
            // A name already taken (an earlier journal kept whole, or for the shared journal the
            // file of lines set aside one by one) is left as it is: the next free one is used.
            QString aside;
            bool moved = false;
            for (int n = 1; !moved && n <= 1000 && folder.isFileAt(s.fd, s.name); ++n) {
                aside = s.name + QStringLiteral(".rejected") +
                        (n == 1 ? QString() : QStringLiteral(".%1").arg(n));
                if (folder.exists(aside)) continue;
                moved = folder.rename(s.name, aside, nullptr);
                if (!moved && !folder.exists(aside)) break;
            }
            AppendSendLog(QString(), 1,
                          QStringLiteral("%1 holds more lines that are not rows of the Sent Items "
                                         "log or of the replies than are set aside one by one; "
                                         "its rows were written, and the journal %2")
                              .arg(s.name, moved ? QStringLiteral("was kept whole as %1").arg(aside)
                                                 : QStringLiteral("could not be kept aside")));
        } else if (replayed && s.waiting == 0) {
            journalfile::setAside(folder, s.rejected, s.name);
            folder.remove(s.name, nullptr, s.fd);
        }
        ::close(s.fd);
        s.fd = -1;
    }
}

// While a replay writes, it holds a lock on the folder itself: a copy that finds the database
// locked meanwhile can tell its user why.
class ReplayUnderWay {
public:
    explicit ReplayUnderWay(const SharedFolder& folder) : fd_(folder.reopenFolder()) {
        ++replaysUnderWay;
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            othersReplay_ = errno == EWOULDBLOCK;
            ::close(fd_);
            fd_ = -1;
        }
    }
    // Whether another copy was replaying into the folder when this replay began.
    bool othersReplay() const { return othersReplay_; }
    ~ReplayUnderWay() {
        --replaysUnderWay;
        if (fd_ >= 0) ::close(fd_);
    }
    ReplayUnderWay(const ReplayUnderWay&) = delete;
    ReplayUnderWay& operator=(const ReplayUnderWay&) = delete;

private:
    int fd_;
    bool othersReplay_ = false;
};

// Whether the database's refusal is its lock (platform/db's wording of a lock that stayed).
bool isLockRefusal(const QString& why) { return why.contains(QLatin1String("stayed locked")); }

QString thisProgramReplays() {
    return QStringLiteral(
               "%1 is busy: SMS Orlimar is writing earlier messages into it, and it takes more "
               "as soon as that is done")
        .arg(SmsLogFile);
}

QString anotherCopyReplays(const QString& folder) {
    return QStringLiteral(
               "%1 is busy: another copy of SMS Orlimar using %2 is writing earlier messages "
               "into it, and it takes more as soon as that copy is done")
        .arg(SmsLogFile, QDir::toNativeSeparators(folder));
}

QString megabytes(qint64 bytes) {
    return QStringLiteral("%1 MB").arg(QLocale::c().toString(double(bytes) / 1e6, 'f', 1));
}

// One replay: the rows of the sources go into the database a transaction at a time.
class Replay {
public:
    Replay(std::shared_ptr<const SharedFolder> folder, std::vector<Source>& sources,
           const ReplayOptions& options)
        : folder_(std::move(folder)), sources_(sources), options_(options) {
        for (const Source& s : sources_) bytesTotal_ += s.own ? 0 : s.bytes;
    }

    ReplayResult run() {
        ReplayResult result;
        const bool anyLines = std::any_of(sources_.begin(), sources_.end(),
                                          [](const Source& s) { return s.own || s.bytes > 0; });
        if (!anyLines) {
            release(*folder_, sources_, true);
            return result;
        }
        const ReplayUnderWay underWay(*folder_);
        othersReplay_ = underWay.othersReplay();
        const platform::db::ShortLockWait wait(options_.lockWaitMs);
        // The database and the disk are asked first: a replay they refuse reads nothing.
        try {
            cn_.open(detail::SmsLogConnectionText());
        } catch (const platform::RuntimeError& e) {
            why_ = e.description();
        }
        if (why_.isEmpty()) begin();
        if (!why_.isEmpty()) {
            result.left = countRows(sources_, false);
            result.why = refusal();
            release(*folder_, sources_, false);
            return result;
        }
        try {
            survey();
            tell();
            for (std::size_t i = 0; i < sources_.size(); ++i) {
                Source& s = sources_[i];
                QHash<QString, qint64> seen;  // rows of earlier versions: how often each came
                forEachLine(s, [&](const QByteArray& line) { take(s, line, seen); });
            }
            if (!stopped_ && inTransaction_) commit();
        } catch (const platform::RuntimeError& e) {
            stop(e.description());
        }
        cn_.close();
        for (Source& s : sources_) {
            if (!s.own) continue;
            // No further than the run's mark: a row above it may not be written yet.
            for (auto it = s.done.cbegin(); it != s.done.cend(); ++it)
                s.own->settle(s.own->run(it.key()), std::min(it.value(), markOf(it.key())));
            s.own->removeIfSettled();
            // Its rows waiting are those the journal still holds, live runs aside.
            s.waiting = s.own->waiting();
        }
        for (const Source& s : sources_) result.left += s.waiting;
        release(*folder_, sources_, true);
        result.replies = std::move(replies_);
        if (stopped_) result.why = refusal();
        return result;
    }

private:
    QString refusal() {
        QString why = why_;
        if (isLockRefusal(why_)) {
            // Another replay of this process, or of another copy, holds the database.
            if (replaysUnderWay > 1)
                why = thisProgramReplays();
            else if (othersReplay_)
                why = anotherCopyReplays(folder_->path());
        }
        NoteRefusal(why);
        return why;
    }

    // Opens a transaction when the disk has room for its rows, twice over.
    bool begin() {
        // This copy's own rows are few: a piece of them is reckoned at the least.
        const qint64 rows =
            std::min(std::max<qint64>(bytesTotal_ - bytesRead_, 64 * 1024), kTransactionBytes);
        const qint64 needed = 2 * rows + kSpareBytes;
        const qint64 free = folder_->freeSpace();
        if (free >= 0 && free < needed) {
            why_ = QStringLiteral(
                       "The disk holding %1 is full: %2 are free, and writing the earlier rows "
                       "needs %3 more at least. They stay in their journals until there is room.")
                       .arg(SmsLogFile, megabytes(free), megabytes(needed - free));
            return false;
        }
        try {
            cn_.beginTransaction();
        } catch (const platform::RuntimeError& e) {
            why_ = e.description();
            return false;
        }
        inTransaction_ = true;
        return true;
    }

    void commit() {
        // A run's mark moves up to the last of its rows before which none the journals hold is
        // left unwritten; rows of this transaction count, as the mark goes in with them. Rows
        // written above a gap that a later transaction of this replay fills are marked with it;
        // should the replay end before that, the next one writes them again (never loses them).
        std::map<RunRows*, std::size_t> moved;
        for (const auto& [r, seq] : pendingWritten_) moved.emplace(r, 0);
        for (auto& [r, upTo] : moved) {
            upTo = r->upTo;
            while (upTo < r->todo.size() && r->written[upTo] != kUnwritten) ++upTo;
        }
        for (auto& [run, r] : runs_) {
            const auto it = moved.find(&r);
            if (it != moved.end() && it->second > r.upTo)
                SetLoggedUpTo(cn_, run, r.todo[it->second - 1]);
        }
        cn_.commit();
        for (const auto& [r, seq] : pendingWritten_) r->written[r->indexOf(seq)] = kCommitted;
        for (const auto& [r, upTo] : moved) r->upTo = upTo;
        pendingWritten_.clear();
        inTransaction_ = false;
        for (Source& s : sources_) {
            for (auto it = s.pendingDone.cbegin(); it != s.pendingDone.cend(); ++it)
                s.done.insert(it.key(), it.value());
            s.pendingDone.clear();
            s.pending = 0;
        }
        for (clsReply& r : pendingReplies_) replies_.push_back(std::move(r));
        pendingReplies_.clear();
        inTransactionRows_ = 0;
        inTransactionBytes_ = 0;
        tell();
    }

    // Nothing of the transaction under way is kept: its rows wait in their journals.
    void rollback() {
        if (cn_.isOpen() && cn_.inTransaction()) {
            try {
                cn_.rollback();
            } catch (const platform::RuntimeError&) {
            }
        }
        inTransaction_ = false;
        for (Source& s : sources_) {
            s.waiting += s.pending;
            s.pending = 0;
            s.pendingDone.clear();
        }
        written_ -= inTransactionRows_;
        for (const auto& [r, seq] : pendingWritten_) r->written[r->indexOf(seq)] = kUnwritten;
        pendingWritten_.clear();
        pendingReplies_.clear();
        inTransactionRows_ = 0;
        inTransactionBytes_ = 0;
    }

    // The database refused: what its transaction still holds is kept when it is still open,
    // and nothing more is written in this replay.
    void stop(const QString& why) {
        if (stopped_) return;
        stopped_ = true;
        why_ = why;
        if (inTransaction_ && cn_.isOpen() && cn_.inTransaction()) {
            try {
                commit();
                return;
            } catch (const platform::RuntimeError& e) {
                why_ = e.description();
            }
        }
        rollback();
    }

    void tell() {
        if (options_.progress) options_.progress(written_, rows_);
    }

    // What the replay has to write of a run. "Written before" is decided by the mark the
    // database held when the replay began, never by one the replay moves: the rows of a dead
    // copy's files need not come in their numbered order (a run spread over a journal and its
    // set-aside file, rows duplicated or written out of order), and a row below a moved mark
    // would be taken for written.
    static constexpr char kUnwritten = 0, kPending = 1, kCommitted = 2;
    struct RunRows {
        qint64 start = 0;           // the database's mark when the replay began
        std::vector<qint64> todo;   // the numbers above it that the journals hold, ascending
        std::vector<char> written;  // per number of `todo`: kUnwritten, kPending, kCommitted
        std::size_t upTo = 0;       // the numbers of `todo` before it are all written

        std::size_t indexOf(qint64 seq) const {
            return static_cast<std::size_t>(std::lower_bound(todo.begin(), todo.end(), seq) -
                                            todo.begin());
        }
    };

    RunRows& runOf(const QString& run) {
        auto it = runs_.find(run);
        if (it != runs_.end()) return it->second;
        RunRows& r = runs_[run];
        r.start = LoggedUpTo(cn_, run);
        return r;
    }

    // The mark the database holds of `run` once the replay's last transaction is in.
    qint64 markOf(const QString& run) const {
        const auto it = runs_.find(run);
        if (it == runs_.end()) return 0;
        const RunRows& r = it->second;
        return r.upTo > 0 ? r.todo[r.upTo - 1] : r.start;
    }

    // A line's row, numbered, when it is a row of the journal holding it; `seen` numbers the
    // rows of earlier versions as they come in that journal.
    std::optional<journal::Row> rowOf(const Source& s, const QByteArray& line,
                                      QHash<QString, qint64>& seen) const {
        std::optional<journal::Row> row = journal::RowOf(line);
        // A row numbered in another copy's run would move that run's mark: it belongs in that
        // copy's journal alone.
        if (!row || !rowBelongsIn(row->run, s.copy)) return std::nullopt;
        if (row->run.isEmpty()) {
            // Named after its line: equal lines are one run, numbered as they come.
            row->run = journal::LineRun(line);
            row->seq = ++seen[row->run];
        }
        return row;
    }

    // Reads the sources once before any row is written: which numbers of each run they hold
    // above the database's mark, and so how many rows the replay has to write.
    void survey() {
        for (const Source& s : sources_) {
            QHash<QString, qint64> seen;
            forEachLine(s, [&](const QByteArray& line) {
                const std::optional<journal::Row> row = rowOf(s, line, seen);
                if (!row || (s.own && !s.own->unsettled(row->run, row->seq))) return;
                RunRows& r = runOf(row->run);
                if (row->seq > r.start) r.todo.push_back(row->seq);
            });
        }
        rows_ = 0;
        for (auto& [run, r] : runs_) {
            std::sort(r.todo.begin(), r.todo.end());
            r.todo.erase(std::unique(r.todo.begin(), r.todo.end()), r.todo.end());
            r.written.assign(r.todo.size(), kUnwritten);
            rows_ += static_cast<qint64>(r.todo.size());
        }
    }

    void take(Source& s, const QByteArray& line, QHash<QString, qint64>& seen) {
        bytesRead_ += s.own ? 0 : line.size() + 1;
        try {
            write(s, line, seen);
        } catch (const platform::RuntimeError& e) {
            stop(e.description());
        }
    }

    void write(Source& s, const QByteArray& line, QHash<QString, qint64>& seen) {
        if (!stopped_ && options_.stop && options_.stop->load() && !inTransaction_) {
            // Asked to end: the rest waits for the next replay, as after a refusal.
            stopped_ = true;
            why_ = QStringLiteral("The program ended before they were written.");
        }
        if (stopped_) {
            // Left for a later replay, counted but not read.
            if (!s.own) ++s.waiting;
            return;
        }
        const std::optional<journal::Row> row = rowOf(s, line, seen);
        if (!row) {
            s.rejectedBytes += line.size();
            if (s.rejectedBytes > kMaxRejectedBytes)
                s.rejectedOverflow = true;
            else
                s.rejected << line;
            return;
        }
        if (s.own && !s.own->unsettled(row->run, row->seq)) return;
        // A live writer writes its rows itself; the mark keeps either from writing a row the
        // other wrote.
        const bool counted = !(s.own && s.own->isLive(row->run));
        RunRows& r = runOf(row->run);
        std::size_t at = r.indexOf(row->seq);
        if (row->seq > r.start && (at == r.todo.size() || r.todo[at] != row->seq)) {
            // Not there when the journals were surveyed: taken now, before the numbers after it.
            r.todo.insert(r.todo.begin() + static_cast<std::ptrdiff_t>(at), row->seq);
            r.written.insert(r.written.begin() + static_cast<std::ptrdiff_t>(at), kUnwritten);
            r.upTo = std::min(r.upTo, at);
            ++rows_;
        }
        if (row->seq <= r.start || r.written[at] != kUnwritten) {
            // Written before: by an earlier replay, or by this one from another piece.
            if (s.own) {
                if (row->seq <= r.start || r.written[at] == kCommitted)
                    s.done.insert(row->run, row->seq);
                else
                    s.pendingDone.insert(row->run, row->seq);
            }
            return;
        }
        if (!inTransaction_ && !begin()) {
            stopped_ = true;
            if (counted && !s.own) ++s.waiting;
            return;
        }
        QString why;
        bool saved = false;
        if (row->sent) {
            clsSentItem item = journal::SentOf(*row);
            saved = item.TrySaveOn(cn_, &why);
        } else {
            clsReply r = journal::ReplyOf(*row);
            saved = r.TrySaveOn(cn_, &why);
            if (saved) pendingReplies_.push_back(std::move(r));
        }
        if (!saved) {
            if (counted && !s.own) ++s.waiting;
            stop(why);
            return;
        }
        r.written[at] = kPending;
        pendingWritten_.emplace_back(&r, row->seq);
        if (s.own) s.pendingDone.insert(row->run, row->seq);
        if (counted && !s.own) ++s.pending;
        ++written_;
        ++inTransactionRows_;
        inTransactionBytes_ += line.size();
        if (inTransactionRows_ >= kTransactionRows || inTransactionBytes_ >= kTransactionBytes ||
            (options_.stop && options_.stop->load()))
            commit();
        else if (written_ % kProgressRows == 0)
            tell();
    }

    std::shared_ptr<const SharedFolder> folder_;
    std::vector<Source>& sources_;
    const ReplayOptions& options_;
    platform::db::Connection cn_;
    QString why_;
    bool inTransaction_ = false;
    bool stopped_ = false;
    bool othersReplay_ = false;
    qint64 bytesTotal_ = 0;  // of the other copies' journals
    qint64 bytesRead_ = 0;
    std::map<QString, RunRows> runs_;
    // The rows of the transaction under way: their runs, and numbers.
    std::vector<std::pair<RunRows*, qint64>> pendingWritten_;
    std::vector<clsReply> pendingReplies_;
    std::vector<clsReply> replies_;
    int inTransactionRows_ = 0;
    qint64 inTransactionBytes_ = 0;
    qint64 written_ = 0;
    qint64 rows_ = 0;
};

}  // namespace

qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run) {
    if (!cn.tableExists(QStringLiteral("SentLogMark"))) return 0;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT Seq FROM SentLogMark WHERE Run = ?"), {run});
    const qint64 seq = rs.eof() ? 0 : rs.number(QStringLiteral("Seq"));
    rs.close();
    return seq;
}

void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq) {
    if (!cn.inTransaction())
        throw platform::RuntimeError(
            platform::err::Unspecified,
            QStringLiteral("The rows' transaction ended before their mark was written."));
    cn.execute(
        QStringLiteral("CREATE TABLE IF NOT EXISTS SentLogMark "
                       "(Run TEXT PRIMARY KEY, Seq INTEGER NOT NULL)"));
    cn.execute(QStringLiteral("INSERT OR REPLACE INTO SentLogMark (Run, Seq) VALUES (?, ?)"),
               {run, seq});
}

int JournalEntries() {
    static std::mutex counting;
    const std::lock_guard<std::mutex> l(counting);
    const std::shared_ptr<const SharedFolder> folder = WorkingFolderFiles();
    std::vector<Source> sources = replayable(folder, false, false);
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    int n = countRows(sources, true) + (own ? own->waiting() : 0);
    release(*folder, sources, false);
    return n;
}

void TidyJournals() {
    const std::shared_ptr<const SharedFolder> folder = WorkingFolderFiles();
    std::vector<Source> sources = replayable(folder, false, true);
    for (Source& s : sources) {
        // Its zero end is cut by now: a journal that keeps nothing holds no bytes.
        struct stat st {};
        if (::fstat(s.fd, &st) == 0 && st.st_size == 0) folder->remove(s.name, nullptr, s.fd);
    }
    release(*folder, sources, false);
}

ReplayResult ReplayJournals(const ReplayOptions& options) {
    const std::shared_ptr<const SharedFolder> folder = WorkingFolderFiles();
    std::vector<Source> sources =
        replayable(folder, options.ownJournal, true, options.deadJournals);
    return Replay(folder, sources, options).run();
}

bool DeadJournalsWaiting() {
    const std::shared_ptr<const SharedFolder> folder = WorkingFolderFiles();
    const std::shared_ptr<OwnJournal> own = ownJournal(false);
    const QString ownName = own ? own->name() : QString();
    const std::lock_guard<std::mutex> l(namesLock);
    for (const QString& name : journalNames().of(*folder))
        if (name != ownName && !name.endsWith(QLatin1String("-new"))) return true;
    return false;
}

namespace {

int replay(ReplayOptions options, std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    options.lockWaitMs = lockWaitMs;
    ReplayResult result = ReplayJournals(options);
    if (why && !result.why.isEmpty()) *why = result.why;
    if (replies)
        for (clsReply& r : result.replies) replies->push_back(std::move(r));
    return result.left;
}

}  // namespace

int ReplayOwnJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    if (DeadJournalsWaiting()) EarlierRowsReplay::instance().start();
    ReplayOptions options;
    options.deadJournals = false;
    return replay(options, replies, why, lockWaitMs);
}

int ReplayJournal(std::vector<clsReply>* replies, QString* why, int lockWaitMs) {
    return replay({}, replies, why, lockWaitMs);
}

QString CauseOfRefusal(const QString& why) {
    if (!isLockRefusal(why)) return why;
    if (replaysUnderWay > 0) return thisProgramReplays();
    const std::shared_ptr<const SharedFolder> folder = WorkingFolderFiles();
    const int fd = folder->reopenFolder();
    if (fd < 0) return why;
    const bool anotherCopy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return anotherCopy ? anotherCopyReplays(folder->path()) : why;
}

}  // namespace records
