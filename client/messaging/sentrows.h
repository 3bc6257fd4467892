#pragma once
// A list whose rows go to a send learns, when the batch breaks off part-way, which of its rows
// the service took and which its kept run sends on its own: the list then takes both out of
// what a second press would send.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <functional>
#include <vector>

class QAbstractItemModel;

namespace messaging {

class SentRows : public QObject {
public:
    // `reached` is called after a batch of this list's messages broke off, with the model rows
    // (still in the model, highest first) whose messages the service took or the batch's kept
    // run sends on its own, and whether any went to such a run (`restGoesOn`): then nothing of
    // the batch is the list's to send again. The row of a message in doubt that is the list's
    // to send again is not among them. A whole batch calls nothing.
    using Reached = std::function<void(const std::vector<int>& rows, bool restGoesOn)>;
    SentRows(QAbstractItemModel* model, Reached reached, QObject* parent);

    // The message `messageId` was handed to the sender for `row` of the model.
    void add(qint32 messageId, int row);

private:
    void batchEnded(const QList<qint32>& taken, const QList<qint32>& notTaken,
                    const QList<qint32>& goOnTheirOwn);

    QAbstractItemModel* model_;
    Reached reached_;
    QHash<qint32, QPersistentModelIndex> rows_;  // of sends under way
};

}  // namespace messaging
