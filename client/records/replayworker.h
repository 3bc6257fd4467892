#pragma once
// The journals of copies that are gone may hold hundreds of thousands of rows: they are written
// on a thread of their own, with its own connection to SMSLog.MDB, while the windows go on
// answering; whoever shows the program's state hears how far it got.
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "client/records/clsReply.h"

namespace records {

class EarlierRowsReplay : public QObject {
    Q_OBJECT
public:
    static EarlierRowsReplay& instance();
    ~EarlierRowsReplay() override;

    // Starts a replay of the current folder's journals of copies that are gone, unless one is
    // under way. Its signals come on the thread that owns this object.
    void start();
    bool running() const { return running_; }
    // Ends a replay under way after its transaction, and waits for it.
    void stop();
    // The replies replays wrote since the last call, to be shown and handed on like a
    // collection's.
    std::vector<clsReply> takeReplies();

signals:
    // Rows written so far of the rows the journals hold.
    void progress(qint64 written, qint64 rows);
    // `written` rows went in; `left` stay in the journals for a later replay, because of `why`.
    void finished(qint64 written, int left, const QString& why);

private:
    EarlierRowsReplay() = default;
    void join();

    std::mutex repliesLock_;
    std::vector<clsReply> replies_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// What a window tells of a replay under way: "Writing 300,000 earlier messages into the Sent
// Items log", with how far it got once it is on its way; and of one that ended.
QString EarlierRowsText(qint64 written, qint64 rows);
QString EarlierRowsEndText(qint64 written, int left, const QString& why);

}  // namespace records
