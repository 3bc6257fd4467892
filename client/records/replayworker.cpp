/*
 * Runs the journal replay as one program-wide object whose worker thread writes the earlier rows,
 * emits progress and finished signals, and hands its replies over through a mutex-guarded list.
 * start() may be called again and again: an atomic flag lets only one replay run at a time, and
 * the previous thread is joined before a new one begins. stop() sets a flag the replay reads
 * between transactions and then waits for the thread. The two text functions turn the progress and
 * end counts into English status lines.
 */
#include "client/records/replayworker.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QMetaObject>
#include <algorithm>
#include <utility>

#include "client/records/countwords.h"
#include "client/records/journalreplay.h"
#include "platform/db/connection.h"

namespace records {

EarlierRowsReplay& EarlierRowsReplay::instance() {
    // Built once, on the first call, and never deleted; the aboutToQuit hook is made only if an
    // application exists at that moment.
    static auto* replay = [] {
        auto* r = new EarlierRowsReplay;
        // The program's end waits for the transaction under way, never for the whole replay.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, r,
                             [r] { r->stop(); });
        return r;
    }();
    return *replay;
}

EarlierRowsReplay::~EarlierRowsReplay() { stop(); }

void EarlierRowsReplay::join() {
    if (thread_.joinable()) thread_.join();
}

void EarlierRowsReplay::start() {
    // exchange sets running_ and returns its earlier value, so a call during a replay returns
    // without starting another.
    if (running_.exchange(true)) return;
    join();  // the one before, done
    stopping_ = false;
    // The folder is the one current now, whatever the program does meanwhile.
    const QString folder = QDir::currentPath();
    thread_ = std::thread([this, folder] {
        pthread_setname_np(pthread_self(), "replay");
        ReplayOptions options;
        options.ownJournal = false;
        options.lockWaitMs = SmsLogLockWaitMs;
        // The replay reads this flag; stop() sets it so that the replay ends after its current
        // transaction.
        options.stop = &stopping_;
        qint64 written = 0;
        options.progress = [this, &written](qint64 done, qint64 rows) {
            written = done;
            emit progress(done, rows);
        };
        ReplayResult result;
        // If the current folder changed before the thread got here, nothing is replayed and result
        // stays empty; finished is still emitted.
        if (QDir::currentPath() == folder) result = ReplayJournals(options);
        {
            const std::lock_guard<std::mutex> l(repliesLock_);
            for (clsReply& r : result.replies) replies_.push_back(std::move(r));
        }
        // Qt's connections end on the thread that made them.
        platform::db::releaseIdleHandles();
        // Cleared before finished is emitted, so running() reads false by the time a receiver
        // handles it.
        running_ = false;
        // The last progress may have counted rows of a transaction that was then rolled back.
        written = result.written;
        emit finished(written, result.left, result.why);
    });
}

std::vector<clsReply> EarlierRowsReplay::takeReplies() {
    const std::lock_guard<std::mutex> l(repliesLock_);
    // Hands over the gathered replies and leaves the list empty for the next replays.
    return std::exchange(replies_, {});
}

void EarlierRowsReplay::stop() {
    stopping_ = true;
    join();
}

QString EarlierRowsText(qint64 written, qint64 rows) {
    const QString text = rows == 1
                             ? QStringLiteral("Writing 1 earlier message into the Sent Items log")
                             : QStringLiteral("Writing %1 earlier messages into the Sent Items log")
                                   .arg(QLocale(QLocale::English).toString(rows));
    // No percentage is shown before the first row is written, or when the journals hold no rows.
    if (written == 0 || rows == 0) return text;
    // Capped at 99, so a replay under way never reads 100%; for example, 150,000 written of
    // 300,000 shows 50%.
    return text + QStringLiteral(" (%1%)").arg(std::min<qint64>(99, written * 100 / rows));
}

QString EarlierRowsEndText(qint64 written, int left, const QString& why) {
    const QLocale english(QLocale::English);
    // When nothing is left and nothing was written, the text is empty.
    if (left == 0)
        return written == 0 ? QString()
                            : ForCount(written, QStringLiteral("%1 earlier messages were written "
                                                               "into the Sent Items log")
                                                    .arg(english.toString(written)));
    return ForCount(left, QStringLiteral("%1 earlier messages wait for the Sent Items log: %2")
                              .arg(english.toString(left)))
        .arg(why);
}

}  // namespace records
