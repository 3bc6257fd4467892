#pragma once
// The outbox: every window that sends messages (the Send pane, the group and list windows, the
// reminder runs) hands its records here with the context they go with. Each record's request
// line is built here, once, and the batch goes after the one under way.
#include <QString>
#include <vector>

#include "client/messaging/batchsend.h"

namespace MSMS {

// A record the gate stopped (client/messaging/messagegate.h) or whose request line could not be
// laid out.
struct LineRefusal {
    int index = 0;  // in the records handed over
    QString toPhone;
    QString why;
    QString toName;  // whom it was for, as written; may be empty
};

// The recipient of a refused line as a person reads it: "name (phone)", or the phone alone.
QString RefusedRecipient(const LineRefusal& refusal);

// What a refused line does to the rest of the batch.
enum class OnRefusedLine { SendNothing, SendTheRest };

// The records the gate lets through, each with its request line (code 01), in order, and the
// refused ones. Nothing is sent.
struct LaidOut {
    std::vector<MessageRecord> records;
    std::vector<LineRefusal> refused;
};
LaidOut LayOutMessages(std::vector<MessageRecord> records);

// Brings up the batch-send window, which shows the batches as they go.
void ShowBatchWindow();

// Sends records laid out by LayOutMessages, as SendMessages does.
void SendLaidOut(std::vector<MessageRecord> laidOut, const BatchOptions& options,
                 const ConversationContext& context);

// Passes each record through the gate, builds its request line (code 01) and sends the batch: shown
// in the batch-send window when `options.show`, else with none. The refused records, in order;
// under SendNothing any refusal sends nothing.
std::vector<LineRefusal> SendMessages(std::vector<MessageRecord> records,
                                      const BatchOptions& options,
                                      const ConversationContext& context, OnRefusedLine onRefused);

}  // namespace MSMS
