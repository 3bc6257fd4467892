#include "client/records/sentlogwriter.h"

#include "client/records/keeprows.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QObject>
#include <QThread>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "client/records/smslogjournal.h"
#include "platform/base/events.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"

namespace records {
namespace {

constexpr int kWriterNice = 10;
// Rows come one per acknowledgement, a few dozen microseconds apart on a fast link: the writer
// gathers them this long so that one commit takes many, well within the tenth of a second a
// crash may cost. Whoever waits for the rows cuts the gathering short.
constexpr std::chrono::milliseconds kGatherFor(25);

}  // namespace

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The file now at `path`; all zero when there is none.
static FileId identify(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    return {st.st_dev, st.st_ino};
}

struct SentLogWriter::Impl {
    struct Row {
        clsSentItem item;
        bool journaled = false;
    };

    QString databasePath;
    // The creating thread's: every change to the journal is made there.
    JournalRun journal;
    const QString run = journal.id();  // this writer's rows in the journal and the database's mark
    // Rows an earlier batch left in the journal go first: this batch's wait behind them.
    bool behindEarlierRows = false;
    QString earlierRows;  // why, for the user

    mutable std::mutex lock;
    std::condition_variable changed;  // rows added, the writer to stop, or rows settled
    std::vector<Row> queue;
    bool stopping = false;
    bool waiting = false;  // finish() waits in the creating thread's event loop
    bool idle = false;     // the writer waits for a first row: only then does a row wake it
    int added = 0;
    int settled = 0;
    qint64 held = 0;       // rows (from the first) that the file at the path holds
    qint64 compacted = 0;  // rows taken out of the journal
    QString why;           // why the first row not in the database is not there
    QString journalWhy;    // why the journal did not take the first row it could not take
    // The database refused a row: from then on each row stays in the journal, synced as it
    // comes. Set by the writer, read by the creating thread.
    std::atomic<bool> refused{false};
    QString syncWhy;  // why the journal's last sync failed; "" when it held

    // Lives in the creating thread: a call queued to it wakes that thread's waiting loop.
    QObject wake;
    std::thread thread;

    // The writer thread's own. It keeps the file open from one group to the next, checking
    // before each that the file at the path is still that one.
    std::unique_ptr<platform::db::Connection> cn;
    FileId openedFile;
    FileId heldIn;         // the file that holds the rows counted in `held`
    std::vector<Row> all;  // every row of the batch, in order: row n is all[n - 1]

    void run_();
    void compact();
    // Puts the rows the file at the path lacks into it; returns how many (from the first) it
    // holds, `why` the reason when not all.
    qint64 write(QString& why);
};

SentLogWriter::SentLogWriter() : d_(std::make_unique<Impl>()) {
    d_->databasePath = platform::paths::resolve(QStringLiteral("SMSLog.MDB"));
    d_->behindEarlierRows = JournalEntries() > 0;
    if (d_->behindEarlierRows) d_->earlierRows = EarlierRowsWaiting();
    d_->thread = std::thread([d = d_.get()] { d->run_(); });
}

SentLogWriter::~SentLogWriter() {
    {
        const std::lock_guard<std::mutex> l(d_->lock);
        d_->stopping = true;
    }
    d_->changed.notify_all();
    d_->thread.join();
    d_->compact();
    // The run ends with its rows: their identities go once nothing of this copy can bring them.
    d_.reset();
    ForgetSettledIdentities();
}

// The rows the database holds leave the journal. A kill before this leaves them to a replay,
// which the database's mark tells to pass them over.
void SentLogWriter::Impl::compact() {
    if (held <= compacted) return;
    journal.settled(held);
    compacted = held;
}

bool SentLogWriter::add(clsSentItem row) {
    row.fillAccount();
    const qint64 seq = d_->added + 1;
    const bool journaled = d_->journal.append(seq, JournalLine(row, d_->run, seq));
    // Behind a refused row this one waits in the journal too: on the disk before the next line
    // goes, which waits on the service's answer anyway.
    if (journaled && d_->refused.load(std::memory_order_acquire) && !d_->journal.sync())
        d_->syncWhy = d_->journal.error();
    bool wake = false;
    {
        const std::lock_guard<std::mutex> l(d_->lock);
        if (!journaled && d_->journalWhy.isEmpty()) d_->journalWhy = d_->journal.error();
        d_->queue.push_back(Impl::Row{std::move(row), journaled});
        ++d_->added;
        wake = std::exchange(d_->idle, false);
    }
    if (wake) d_->changed.notify_all();
    return journaled;
}

int SentLogWriter::unsettled() const {
    const std::lock_guard<std::mutex> l(d_->lock);
    return d_->added - d_->settled;
}

SentLogWriter::Outcome SentLogWriter::finish() {
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread()) {
        {
            const std::lock_guard<std::mutex> l(d_->lock);
            d_->waiting = true;
        }
        d_->changed.notify_all();  // the rows gathered so far are written now
        platform::waitUntil([this] { return unsettled() == 0; }, -1);
    }
    std::unique_lock<std::mutex> l(d_->lock);
    d_->changed.wait(l, [this] { return d_->settled == d_->added; });
    d_->waiting = false;
    Outcome outcome;
    outcome.inDatabase = static_cast<int>(d_->held);
    for (std::size_t i = static_cast<std::size_t>(d_->held); i < d_->all.size(); ++i) {
        if (d_->all[i].journaled)
            ++outcome.inJournal;
        else
            outcome.lost.push_back(d_->all[i].item);
    }
    outcome.why = d_->why;
    outcome.journalWhy = d_->journalWhy;
    l.unlock();
    // Nothing is said to wait in the journal before the disk holds it.
    if (outcome.inJournal > 0 && !d_->journal.sync()) d_->syncWhy = d_->journal.error();
    if (!d_->syncWhy.isEmpty()) {
        outcome.unsynced = outcome.inJournal;
        outcome.unsyncedWhy = d_->syncWhy;
        outcome.inJournal = 0;
    }
    d_->compact();
    return outcome;
}

void SentLogWriter::Impl::run_() {
    pthread_setname_np(pthread_self(), "sentlog");
    // The exchange comes first: a busy machine gives this thread what is left, and it makes
    // up by writing larger groups.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWriterNice);
    // Two buffers change places: the queue the window adds to keeps the room it grew to.
    std::vector<Row> group;
    for (;;) {
        group.clear();
        {
            std::unique_lock<std::mutex> l(lock);
            idle = queue.empty();
            changed.wait(l, [this] { return stopping || !queue.empty(); });
            idle = false;
            if (queue.empty()) break;
            changed.wait_for(l, kGatherFor, [this] { return stopping || waiting; });
            group.swap(queue);
        }
        for (Row& r : group) all.push_back(std::move(r));
        QString reason;
        const qint64 holds = write(reason);
        bool wakeCreator = false;
        {
            const std::lock_guard<std::mutex> l(lock);
            held = holds;
            // The first reason tells the user most; later rows only follow the first.
            if (holds < static_cast<qint64>(all.size())) {
                if (why.isEmpty()) why = reason;
                refused.store(true, std::memory_order_release);
            }
            settled += static_cast<int>(group.size());
            wakeCreator = waiting && settled == added;
        }
        changed.notify_all();
        if (wakeCreator)
            QMetaObject::invokeMethod(
                &wake, [] {}, Qt::QueuedConnection);
    }
    // Qt's connections end on the thread that made them.
    cn.reset();
    platform::db::releaseIdleHandles();
}

qint64 SentLogWriter::Impl::write(QString& why) {
    if (behindEarlierRows) {
        why = earlierRows;
        return 0;
    }
    const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
    qint64 holds = 0;
    try {
        // A file put in the place of the one opened (a restore, a sync tool) gets the rows.
        if (cn && (!cn->isOpen() || identify(databasePath) != openedFile)) cn.reset();
        if (!cn) {
            const FileId before = identify(databasePath);
            auto opened = std::make_unique<platform::db::Connection>();
            opened->open(databasePath);
            openedFile = before;
            cn = std::move(opened);
        }
        cn->beginTransaction();
        holds = LoggedUpTo(*cn, run);
        const qint64 from = holds;
        // A copy is saved: the row keeps no key of one file, so another file gets it anew. Its
        // identity goes first: a replay of this copy's journal may have written it meanwhile.
        const auto save = [&](qint64 seq) {
            if (!ClaimRow(*cn, run, seq)) return true;
            if (clsSentItem(all[static_cast<std::size_t>(seq - 1)].item).TrySaveOn(*cn, &why))
                return true;
            if (!UnclaimRow(*cn, run, seq))
                throw platform::RuntimeError(platform::err::Unspecified, why);
            return false;
        };
        while (holds < static_cast<qint64>(all.size()) && save(holds + 1)) ++holds;
        // The rows before a refused one are kept, unless the refusal undid the transaction (a
        // full disk): then none of the group is in the file, and they stay in the journal.
        if (!cn->inTransaction()) throw platform::RuntimeError(platform::err::Unspecified, why);
        if (holds > from) SetLoggedUpTo(*cn, run, holds);
        cn->commit();
        heldIn = openedFile;
    } catch (const platform::RuntimeError& e) {
        why = CauseOfRefusal(e.description());
        // A lock wait that ran out began no transaction, and then the rollback fails too; the
        // earlier groups' rows are in the file all the same.
        const bool sameFile = heldIn != FileId{} && identify(databasePath) == heldIn;
        if (cn && cn->isOpen()) {
            try {
                cn->rollback();
            } catch (const platform::RuntimeError&) {
                cn.reset();  // opened afresh for the next group
            }
        }
        // Unless it is still the file opened, what the file at the path holds is not known.
        return sameFile ? held : 0;
    }
    return holds;
}

}  // namespace records
