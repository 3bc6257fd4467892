#pragma once
// A list whose rows go to a send learns, when the batch breaks off part-way, which of its rows
// the service took: the list then takes them out of what a second press would send.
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
    // (still in the model, highest first) whose messages the service took; the row of a message
    // in doubt is not among them. A whole batch calls nothing.
    SentRows(QAbstractItemModel* model, std::function<void(const std::vector<int>&)> reached,
             QObject* parent);

    // The message `messageId` was handed to the sender for `row` of the model.
    void add(qint32 messageId, int row);

private:
    void batchEnded(const QList<qint32>& taken, const QList<qint32>& notTaken);

    QAbstractItemModel* model_;
    std::function<void(const std::vector<int>&)> reached_;
    QHash<qint32, QPersistentModelIndex> rows_;  // of sends under way
};

}  // namespace messaging
