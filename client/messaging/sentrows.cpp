#include "client/messaging/sentrows.h"

#include <QAbstractItemModel>
#include <algorithm>

#include "client/messaging/windownotices.h"

namespace messaging {

SentRows::SentRows(QAbstractItemModel* model, Reached reached, QObject* parent)
    : QObject(parent), model_(model), reached_(std::move(reached)) {
    connect(&Notices(), &WindowNotices::batchEnded, this, &SentRows::batchEnded);
}

void SentRows::add(qint32 messageId, int row) {
    // Rows may be deleted or moved while the send goes on: each is followed by its index.
    rows_.insert(messageId, QPersistentModelIndex(model_->index(row, 0)));
}

void SentRows::batchEnded(const QList<qint32>& taken, const QList<qint32>& notTaken,
                          const QList<qint32>& goOnTheirOwn) {
    std::vector<int> reached;
    bool brokeOff = false, restGoesOn = false;
    const auto drop = [&](qint32 id) {
        const auto it = rows_.constFind(id);
        if (it == rows_.cend()) return false;
        if (it.value().isValid()) reached.push_back(it.value().row());
        rows_.erase(it);
        return true;
    };
    for (qint32 id : taken) drop(id);
    for (qint32 id : goOnTheirOwn) restGoesOn |= drop(id);
    for (qint32 id : notTaken) brokeOff |= rows_.remove(id) > 0;
    if (!brokeOff && !restGoesOn) return;
    std::sort(reached.begin(), reached.end(), std::greater<>());
    reached.erase(std::unique(reached.begin(), reached.end()), reached.end());
    if (reached_) reached_(reached, restGoesOn);
}

}  // namespace messaging
