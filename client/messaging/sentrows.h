#pragma once
// A window whose messages go to a send learns, when the batch breaks off part-way, which of them
// the service took and which its kept run sends on its own: the window then takes both out of
// what a second press would send. One way for every window that follows its batches.
#include <QHash>
#include <QList>
#include <QObject>
#include <QPersistentModelIndex>
#include <QVariant>
#include <functional>
#include <vector>

class QAbstractItemModel;

namespace messaging {

class BatchFollower : public QObject {
public:
    // `reached` is called after a batch of the window's messages broke off, with what the
    // window said each message the service took or the batch's kept run sends on its own was
    // for (follow's `what`, in the order the batch named them), and whether any went to such a
    // run (`restGoesOn`): then nothing of the batch is the window's to send again. A message in
    // doubt that is the window's to send again is not among them. A whole batch calls nothing.
    using Reached = std::function<void(const QList<QVariant>& reached, bool restGoesOn)>;
    BatchFollower(Reached reached, QObject* parent);

    // The message `messageId` was handed to the sender for `what` of the window.
    void follow(qint32 messageId, const QVariant& what = {});

private:
    void batchEnded(const QList<qint32>& taken, const QList<qint32>& notTaken,
                    const QList<qint32>& goOnTheirOwn);

    Reached reached_;
    QHash<qint32, QVariant> followed_;  // of sends under way
};

// A list whose rows go to a send, followed by its rows.
class SentRows : public BatchFollower {
public:
    // `reached` gets the model rows (still in the model, highest first) of what was reached.
    using Reached = std::function<void(const std::vector<int>& rows, bool restGoesOn)>;
    SentRows(QAbstractItemModel* model, Reached reached, QObject* parent);

    // The message `messageId` was handed to the sender for `row` of the model.
    void add(qint32 messageId, int row);

private:
    QAbstractItemModel* model_;
};

}  // namespace messaging
