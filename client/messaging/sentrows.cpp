#include "client/messaging/sentrows.h"

#include <QAbstractItemModel>
#include <algorithm>

#include "client/messaging/windownotices.h"

namespace messaging {

BatchFollower::BatchFollower(Reached reached, QObject* parent)
    : QObject(parent), reached_(std::move(reached)) {
    connect(&Notices(), &WindowNotices::batchEnded, this, &BatchFollower::batchEnded);
}

void BatchFollower::follow(qint32 messageId, const QVariant& what) {
    followed_.insert(messageId, what);
}

void BatchFollower::batchEnded(const QList<qint32>& taken, const QList<qint32>& notTaken,
                               const QList<qint32>& goOnTheirOwn) {
    QList<QVariant> reached;
    bool brokeOff = false, restGoesOn = false;
    const auto drop = [&](qint32 id) {
        const auto it = followed_.constFind(id);
        if (it == followed_.cend()) return false;
        reached << it.value();
        followed_.erase(it);
        return true;
    };
    for (qint32 id : taken) drop(id);
    for (qint32 id : goOnTheirOwn) restGoesOn |= drop(id);
    for (qint32 id : notTaken) brokeOff |= followed_.remove(id) > 0;
    if ((brokeOff || restGoesOn) && reached_) reached_(reached, restGoesOn);
}

SentRows::SentRows(QAbstractItemModel* model, Reached reached, QObject* parent)
    : BatchFollower(
          [reached = std::move(reached)](const QList<QVariant>& what, bool restGoesOn) {
              // Rows may be deleted or moved while the send goes on: each is followed by its
              // index.
              std::vector<int> rows;
              for (const QVariant& v : what)
                  if (const auto index = v.value<QPersistentModelIndex>(); index.isValid())
                      rows.push_back(index.row());
              std::sort(rows.begin(), rows.end(), std::greater<>());
              rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
              if (reached) reached(rows, restGoesOn);
          },
          parent),
      model_(model) {}

void SentRows::add(qint32 messageId, int row) {
    follow(messageId, QVariant::fromValue(QPersistentModelIndex(model_->index(row, 0))));
}

}  // namespace messaging
