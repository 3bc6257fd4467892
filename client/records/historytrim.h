#pragma once
// What the program keeps of its own work in SMSLog.MDB, trimmed once that work is settled, and
// the file's upkeep at a quiet moment. The history itself (Sent Items, replies) is the user's
// and is never trimmed here.
#include <QDateTime>
#include <atomic>
#include <vector>

namespace platform::db {
class Connection;
}

namespace records {

// Days a finished run's messages stay after it finished: questions about a day's run (what
// went, to whom, why one was refused) are asked within them.
constexpr int SettledRunDays = 14;

// Deletes the messages of the kept outbox's runs that finished before `finishedBefore` (UTC),
// but for any a journal still holds. The run's row stays, so that it is never made again.
// Gives how many messages went; a few thousand at a time, ending early once `stop` is set.
int TrimSettledRuns(platform::db::Connection& cn, const QDateTime& finishedBefore,
                    const std::atomic<bool>* stop = nullptr);

// The kept outbox's copy of the number, name and text of the sent messages whose Sent Items
// rows are `keys`, forgotten in the caller's transaction: a message the user deletes is deleted
// wherever the program kept it. Messages still to send keep theirs, and so do those in doubt,
// which go again as they were if the service never had them; their run's trim takes them.
void ForgetSentMessages(platform::db::Connection& cn, const std::vector<qint32>& keys);

// The planner's statistics brought up to date and free pages given back to the file system,
// a few at a time.
void TidyLogFile(platform::db::Connection& cn);

// All of it on the log of the current folder, with the indexes and tables an earlier version's
// file lacks: run off the window's thread once a start is done; `stop` (the program's Exit)
// ends it between two of its steps.
void LogUpkeep(const std::atomic<bool>* stop = nullptr);

}  // namespace records
