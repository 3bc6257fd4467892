#pragma once
// What a test left at work of the kept runs ends with it. A run left waiting would go on in the
// next test's folder (its log is named relative to the working folder, and the next test has
// another), with a context whose account and slots the ended test's fixture held.
#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"
#include "platform/base/events.h"

namespace requesttest {

// Ends every run of this process and waits for the batch one of them had under way to stop at
// its next line; false when a batch is still at work after that.
inline bool EndRunsAtWork(int timeoutMs = 60000) {
    MSMS::OutboxRun::EndAll();
    return platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, timeoutMs);
}

}  // namespace requesttest
