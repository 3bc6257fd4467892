#pragma once
// The batch-send window: shows each batch the batch queue sends (batchsend.h) and unloads once
// none runs or waits.
#include <QStringList>
#include <vector>

#include "client/messaging/batchsend.h"
#include "client/messaging/requestframe.h"

class FrmSendMessageArray : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendMessageArray();

    // Starts the batch whose records the caller has just handed over in SendQueue, one per line
    // of `strMessageList`. The batch takes the records out of SendQueue at once (it is left
    // holding one blank record) and builds each line from its record, so one copy of each
    // stays, with the batch. A batch that arrives while another is being sent waits and is sent
    // after it, with its own records.
    void AAASendMessage(const QStringList& strMessageList, qint16 iJobtoPerform, bool bLogSend,
                        bool bShowForm, bool bNotMainForm);

    // The batch shown; nullptr between batches.
    MSMS::BatchSend* batch() const;

private:
    static std::vector<MSMS::MessageRecord> TakeHandedRecords(const QStringList& lines);
};
