#pragma once
// The journal's side of SMSLog.MDB, written in the transaction of the rows it speaks of: per run,
// the highest number before which the database holds every row (SentLogMark), and the identity
// (run and number; a run names its copy) of every journalled row it holds (SentLogRow), whose key
// refuses a second row of one identity. A mark only lets a replay pass rows over unread; the
// identities make a row written once whatever comes: a retry that journals a row again, a replay
// above a gap, a replay cut by a kill.
#include <QString>

namespace platform::db {
class Connection;
}

namespace records {

// The highest row number of `run` that the database on `cn` holds with every row below it; 0 when
// none.
qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run);
// Records it in the caller's transaction, which must still be open: a mark written on its own
// would say rows are in the database that a refused transaction took out again.
void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq);

// Records the identity of the row numbered `seq` of `run` in the caller's open transaction, before
// the row itself; false when the database holds it already, and then the row is not written.
bool ClaimRow(platform::db::Connection& cn, const QString& run, qint64 seq);
// Whether SMSLog.MDB of the current folder holds the row of that identity, asked afresh: after
// a commit that reported a failure, it tells whether the transaction was kept after all.
bool IsRowKept(const QString& run, qint64 seq);
// Whether the database on `cn` holds it.
bool IsRowKept(platform::db::Connection& cn, const QString& run, qint64 seq);
// Takes the identity out again when its row could not be written after all; false when that
// failed too, and then the transaction must be rolled back.
bool UnclaimRow(platform::db::Connection& cn, const QString& run, qint64 seq);

}  // namespace records
