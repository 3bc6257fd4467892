#pragma once
// The sent-messages rows of a batch, written off the window's thread so that the exchange with
// the service never waits for the disk. The rows that arrived within a few hundredths of a
// second go into SMSLog.MDB together, in one transaction and in the order they were added; a
// wait for the rows (finish) has them written at once. A row the database does not take goes
// to the journal beside it (smslogjournal.h), and so does every row after it, so the order
// holds.
#include <QString>
#include <memory>
#include <vector>

#include "client/records/clsSentItem.h"

namespace records {

class SentLogWriter {
public:
    struct Outcome {
        int inDatabase = 0;
        int inJournal = 0;
        // Rows that neither the database nor the journal could take, in their order.
        std::vector<clsSentItem> lost;
        // Why the first row not in the database went elsewhere.
        QString why;
    };

    // Writes into SMSLog.MDB of the current folder and its journal, as the records do; the
    // paths are fixed here, so a later change of folder does not move the rows.
    SentLogWriter();
    // Writes every row added, then stops.
    ~SentLogWriter();
    SentLogWriter(const SentLogWriter&) = delete;
    SentLogWriter& operator=(const SentLogWriter&) = delete;

    // Queues a row. Its account is filled here from the signed-in account, on the caller's
    // thread, which is the thread that owns it.
    void add(clsSentItem row);
    // Waits, letting events run, until every row added so far is committed or journaled; the
    // counts are those of every row since the writer started.
    Outcome finish();
    // Rows added and not yet committed or journaled.
    int unsettled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace records
