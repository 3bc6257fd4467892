#pragma once
// The batch-send window: shows each batch the batch queue sends (batchsend.h) and unloads once
// none runs or waits. Senders hand their batches to the outbox (outbox.h).
#include "client/messaging/batchsend.h"
#include "client/messaging/requestframe.h"

class FrmSendMessageArray : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendMessageArray();

    // The batch shown; nullptr between batches.
    MSMS::BatchSend* batch() const;
};
