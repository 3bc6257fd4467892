#pragma once
// The rows of the sent-log journal as records: a sent message or a reply turned into its line,
// and a line read back (journallines.h) turned into the record it was made from. The keys are
// journallines.h's, so a line written here is one every version reads.
#include <QByteArray>
#include <QString>

#include "client/records/clsReply.h"
#include "client/records/clsSentItem.h"
#include "client/records/journallines.h"

namespace records::journal {

// The line of a row of `run`, numbered `seq`, '\n' ended.
QByteArray LineOf(const clsSentItem& row, const QString& run, qint64 seq);
QByteArray LineOf(const clsReply& row, const QString& run, qint64 seq);

// The record a row read back stands for (Row::sent tells which).
clsSentItem SentOf(const Row& row);
clsReply ReplyOf(const Row& row);

}  // namespace records::journal
