#pragma once
// The sent-messages rows of a batch. Each row is appended to this copy's journal beside SMSLog.MDB
// as it is added (copied into the journal's shared mapping: it survives a kill), so an
// acknowledged message is on its way to disk before the next line goes. The journal is synced
// only where a row is to stay in it: with each row added once the database refused one, and in
// finish() before anyone is told that rows wait there; a power cut then loses none of them. A
// thread of its own writes the rows into SMSLog.MDB, those that arrived within a few hundredths of
// a second together, in one transaction and in their order, with the run's mark (smslogjournal.h);
// a wait for the rows (finish) has them written at once. Rows the database does not take stay in
// the journal, and so does every row after them, so the order holds; they are written at the next
// replay. Before each group the writer checks that the file at SMSLog.MDB's path is still the one
// it opened; a file put in its place gets every row of the batch that it does not hold.
#include <QString>
#include <memory>
#include <vector>

#include "client/records/clsSentItem.h"

namespace records {

class SentLogWriter {
public:
    struct Outcome {
        int inDatabase = 0;
        int inJournal = 0;  // on the disk
        // Rows in the journal whose sync the disk did not confirm: a power cut may lose them.
        int unsynced = 0;
        QString unsyncedWhy;
        // Rows that neither the database nor the journal could take, in their order.
        std::vector<clsSentItem> lost;
        // Why the first row not in the database went elsewhere.
        QString why;
        // Why the journal did not take the first of `lost`.
        QString journalWhy;
    };

    // Writes into SMSLog.MDB of the current folder and its journal, as the records do; the
    // paths are fixed here, so a later change of folder does not move the rows.
    SentLogWriter();
    // Writes every row added, then stops and takes the rows the database holds out of the
    // journal.
    ~SentLogWriter();
    SentLogWriter(const SentLogWriter&) = delete;
    SentLogWriter& operator=(const SentLogWriter&) = delete;

    // Journals the row and queues it for the database. Its account is filled here from the
    // signed-in account, on the caller's thread, which is the thread that owns it. False when
    // the journal did not take it: then only the database may hold it (finish() tells).
    bool add(clsSentItem row);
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
