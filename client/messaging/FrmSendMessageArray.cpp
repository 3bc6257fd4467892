#include "client/messaging/FrmSendMessageArray.h"

using namespace MSMS;

namespace {

// Often enough to read as moving, rarely enough that a batch of thousands does not wait on
// the screen.
constexpr int kBatchRepaintMs = 50;

}  // namespace

FrmSendMessageArray::FrmSendMessageArray() : RequestWindow(BatchSend::Profile(), WatchOnly{}) {
    ThrottleWhileWorking(kBatchRepaintMs);
    FollowQueue(BatchSends());
}

BatchSend* FrmSendMessageArray::batch() const { return qobject_cast<BatchSend*>(conversation()); }
