#include "client/records/sentlogwriter.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QObject>
#include <QThread>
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

struct SentLogWriter::Impl {
    QString databasePath;
    QString journalPath;

    mutable std::mutex lock;
    std::condition_variable changed;  // rows added, the writer to stop, or rows settled
    std::vector<clsSentItem> queue;
    bool stopping = false;
    bool waiting = false;  // finish() waits in the creating thread's event loop
    bool idle = false;     // the writer waits for a first row: only then does a row wake it
    int added = 0;
    int settled = 0;
    Outcome outcome;

    // Lives in the creating thread: a call queued to it wakes that thread's waiting loop.
    QObject wake;
    std::thread thread;

    // The writer thread's own; it keeps the file open from one group to the next.
    std::unique_ptr<platform::db::Connection> cn;

    void run();
    void write(std::vector<clsSentItem>& group, Outcome& tally);
};

SentLogWriter::SentLogWriter() : d_(std::make_unique<Impl>()) {
    d_->databasePath = platform::paths::resolve(QStringLiteral("SMSLog.MDB"));
    d_->journalPath = JournalPath();
    d_->thread = std::thread([d = d_.get()] { d->run(); });
}

SentLogWriter::~SentLogWriter() {
    {
        const std::lock_guard<std::mutex> l(d_->lock);
        d_->stopping = true;
    }
    d_->changed.notify_all();
    d_->thread.join();
}

void SentLogWriter::add(clsSentItem row) {
    row.fillAccount();
    bool wake = false;
    {
        const std::lock_guard<std::mutex> l(d_->lock);
        d_->queue.push_back(std::move(row));
        ++d_->added;
        wake = std::exchange(d_->idle, false);
    }
    if (wake) d_->changed.notify_all();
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
    return d_->outcome;
}

void SentLogWriter::Impl::run() {
    pthread_setname_np(pthread_self(), "sentlog");
    // The exchange comes first: a busy machine gives this thread what is left, and it makes
    // up by writing larger groups.
    setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kWriterNice);
    // Two buffers change places: the queue the window adds to keeps the room it grew to.
    std::vector<clsSentItem> group;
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
        Outcome tally;
        write(group, tally);
        bool wakeCreator = false;
        {
            const std::lock_guard<std::mutex> l(lock);
            outcome.inDatabase += tally.inDatabase;
            outcome.inJournal += tally.inJournal;
            for (clsSentItem& r : tally.lost) outcome.lost.push_back(std::move(r));
            // The first reason tells the user most; later rows only follow the first.
            if (outcome.why.isEmpty()) outcome.why = tally.why;
            settled += static_cast<int>(group.size());
            wakeCreator = waiting && settled == added;
        }
        changed.notify_all();
        if (wakeCreator) QMetaObject::invokeMethod(&wake, [] {}, Qt::QueuedConnection);
    }
    // Qt's connections end on the thread that made them.
    cn.reset();
    platform::db::releaseIdleHandles();
}

void SentLogWriter::Impl::write(std::vector<clsSentItem>& group, Outcome& tally) {
    const int n = static_cast<int>(group.size());
    int taken = 0;
    QString why;
    if (QFileInfo(journalPath).size() > 0) {
        why = QStringLiteral("earlier rows are still waiting in %1").arg(SmsLogJournalFile);
    } else {
        const platform::db::ShortLockWait wait(SmsLogLockWaitMs);
        try {
            if (!cn || !cn->isOpen()) {
                cn = std::make_unique<platform::db::Connection>();
                cn->open(databasePath);
            }
            cn->beginTransaction();
            while (taken < n && group[static_cast<std::size_t>(taken)].TrySaveOn(*cn, &why))
                ++taken;
            // The rows before a refused one are kept; if the refusal undid the transaction,
            // the commit fails and they go to the journal with the rest.
            cn->commit();
        } catch (const platform::RuntimeError& e) {
            why = e.description();
            taken = 0;
            if (cn && cn->isOpen()) {
                try {
                    cn->rollback();
                } catch (const platform::RuntimeError&) {
                    cn.reset();  // opened afresh for the next group
                }
            }
        }
    }
    tally.inDatabase = taken;
    if (taken == n) return;
    tally.why = why;
    std::vector<clsSentItem> rest(std::make_move_iterator(group.begin() + taken),
                                  std::make_move_iterator(group.end()));
    if (JournalSentItems(journalPath, rest))
        tally.inJournal = static_cast<int>(rest.size());
    else
        tally.lost = std::move(rest);
}

}  // namespace records
