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
#include "client/records/foldernames.h"
#include "client/records/journalrows.h"
#include "client/records/recordfields.h"
#include "client/records/sendlog.h"
#include "platform/base/sharedfolder.h"
#include "platform/db/connection.h"

namespace records {
namespace {

using journals::Source;
using platform::files::SharedFolder;

// A transaction of a replay takes this many rows, or rows of this many bytes, at most: a full
// disk or a lock then costs one such piece, and the database's write lock is let go between
// pieces for the copies that keep rows as they come.
constexpr int kTransactionRows = 4096;
std::atomic<int> transactionRows{kTransactionRows};
constexpr qint64 kTransactionBytes = 2LL * 1024 * 1024;
// Room kept free beyond what a transaction's rows need twice (the log and the database).
constexpr qint64 kSpareBytes = 512LL * 1024;
// Progress is told at least this often, in rows.
constexpr int kProgressRows = 1024;

// Lines that are no rows are held for the set-aside file up to this much; a journal with more
// is kept whole for a person to look at rather than held in memory.
constexpr qint64 kMaxRejectedBytes = 4LL * 1024 * 1024;

std::atomic<int> replaysUnderWay{0};  // in this process

std::mutex refusalLock;
QString lastRefusal;  // why the database last refused a row of the journals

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
            journals::release(sources_, true);
            return result;
        }
        const ReplayUnderWay underWay(*JournalFolderFiles());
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
            result.left = journals::countRows(sources_, false);
            result.why = refusal();
            journals::release(sources_, false);
            return result;
        }
        try {
            survey();
            tell();
            for (std::size_t i = 0; i < sources_.size(); ++i) {
                Source& s = sources_[i];
                QHash<QString, qint64> seen;  // rows of earlier versions: how often each came
                journals::forEachLine(s, [&](const QByteArray& line) { take(s, line, seen); });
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
        QString unread;
        for (const Source& s : sources_) {
            result.left += s.waiting;
            if (s.readError == 0) continue;
            // How many rows the unread part holds is not known: one at least.
            if (s.waiting == 0) ++result.left;
            if (unread.isEmpty())
                unread = journalfile::readFailure(s.readError, s.folder->shown(s.name));
        }
        journals::release(sources_, true);
        result.replies = std::move(replies_);
        result.written = written_;
        if (stopped_) result.why = refusal();
        if (!unread.isEmpty())
            result.why = result.why.isEmpty() ? unread : result.why + QStringLiteral("; ") + unread;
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
        try {
            cn_.commit();
        } catch (const platform::RuntimeError&) {
            // A commit that reports a failure may have been kept all the same (a sync that
            // failed after the log took the rows): the last row's identity tells.
            if (lastClaimed_.first.isEmpty() || !keptAfterAll()) throw;
        }
        lastClaimed_ = {};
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

    bool keptAfterAll() {
        try {
            if (cn_.isOpen() && cn_.inTransaction()) return false;
            return IsRowKept(cn_, lastClaimed_.first, lastClaimed_.second);
        } catch (const platform::RuntimeError&) {
            return IsRowKept(lastClaimed_.first, lastClaimed_.second);
        }
    }

    // Nothing of the transaction under way is kept: its rows wait in their journals.
    void rollback() {
        lastClaimed_ = {};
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
        if (!row || !journals::rowBelongsIn(row->run, s.copy)) return std::nullopt;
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
        for (Source& s : sources_) {
            QHash<QString, qint64> seen;
            journals::forEachLine(s, [&](const QByteArray& line) {
                const std::optional<journal::Row> row = rowOf(s, line, seen);
                if (!row || (s.own && !s.own->unsettled(row->run, row->seq))) return;
                RunRows& r = runOf(row->run);
                if (row->seq > r.start) r.todo.push_back(row->seq);
            });
        }
        // A read that failed here is no loss: the rows it did not reach are taken as they come
        // in the writing pass, whose own reads decide whether a journal is kept.
        for (Source& s : sources_) s.readError = 0;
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
        if (!ClaimRow(cn_, row->run, row->seq)) {
            // The database holds the row already (a replay cut off above a gap, a row journalled
            // twice by a retry): it goes with this transaction as written, and is not written.
            r.written[at] = kPending;
            pendingWritten_.emplace_back(&r, row->seq);
            if (s.own) s.pendingDone.insert(row->run, row->seq);
            if (counted && !s.own) ++s.pending;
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
            // Its identity goes out with it; kept, it would say a row is there that is not.
            if (!UnclaimRow(cn_, row->run, row->seq)) {
                rollback();
                stopped_ = true;
                why_ = why;
                return;
            }
            stop(why);
            return;
        }
        r.written[at] = kPending;
        pendingWritten_.emplace_back(&r, row->seq);
        lastClaimed_ = {row->run, row->seq};
        if (s.own) s.pendingDone.insert(row->run, row->seq);
        if (counted && !s.own) ++s.pending;
        ++written_;
        ++inTransactionRows_;
        inTransactionBytes_ += line.size();
        if (inTransactionRows_ >= transactionRows.load() || inTransactionBytes_ >= kTransactionBytes ||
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
    std::pair<QString, qint64> lastClaimed_;  // the last row this transaction wrote
    std::vector<clsReply> replies_;
    int inTransactionRows_ = 0;
    qint64 inTransactionBytes_ = 0;
    qint64 written_ = 0;
    qint64 rows_ = 0;
};

}  // namespace

void NoteRefusal(const QString& why) {
    const std::lock_guard<std::mutex> l(refusalLock);
    lastRefusal = why;
}

QString LastRefusal() {
    const std::lock_guard<std::mutex> l(refusalLock);
    return lastRefusal;
}

void SetReplayTransactionRows(int rows) {
    transactionRows = rows < 1 ? kTransactionRows : rows;
}

ReplayResult ReplayJournals(const ReplayOptions& options) {
    journals::Look look;
    look.withOwn = options.ownJournal;
    look.withDead = options.deadJournals;
    look.tidy = true;
    std::vector<Source> sources = journals::replayable(look);
    return Replay(WorkingFolderFiles(), sources, options).run();
}

QString CauseOfRefusal(const QString& why) {
    if (!isLockRefusal(why)) return why;
    if (replaysUnderWay > 0) return thisProgramReplays();
    const int fd = JournalFolderFiles()->reopenFolder();
    if (fd < 0) return why;
    const bool anotherCopy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return anotherCopy ? anotherCopyReplays(WorkingFolderFiles()->path()) : why;
}

}  // namespace records
