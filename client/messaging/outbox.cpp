#include "client/messaging/outbox.h"

#include <QElapsedTimer>
#include <functional>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/messagegate.h"
#include "client/messaging/outboxrun.h"
#include "platform/ui/forms.h"

namespace MSMS {

LaidOut LayOutMessages(std::vector<MessageRecord> records) {
    LaidOut out;
    out.records.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        MessageRecord& r = records[i];
        QString why = GateRefusal(r.ToPhone, r.Message);
        if (!why.isEmpty() || !BuildRequestRecord(1, r, r.RequestLine, &why)) {
            out.refused.push_back({static_cast<int>(i), r.ToPhone, why, r.ToName});
            continue;
        }
        out.records.push_back(std::move(r));
    }
    return out;
}

QString RefusedRecipient(const LineRefusal& refusal) {
    const QString name = refusal.toName.trimmed();
    return name.isEmpty() ? refusal.toPhone : QStringLiteral("%1 (%2)").arg(name, refusal.toPhone);
}

void ShowBatchWindow() { platform::ui::Forms::instance<FrmSendMessageArray>(); }

void SendLaidOut(std::vector<MessageRecord> laidOut, const BatchOptions& options,
                 const ConversationContext& context, BatchTurn onTurn) {
    if (laidOut.empty()) return;
    if (options.show) ShowBatchWindow();
    SendBatch(std::move(laidOut), options, context,
              [show = options.show, onTurn = std::move(onTurn)](BatchSend& batch) {
                  if (onTurn && !onTurn(batch)) return false;
                  // A shown batch whose turn comes after the window has gone gets a window again.
                  if (show) ShowBatchWindow();
                  return true;
              });
}

std::vector<LineRefusal> SendMessages(std::vector<MessageRecord> records,
                                      const BatchOptions& options,
                                      const ConversationContext& context, OnRefusedLine onRefused,
                                      RunStart* started, const QString& runKey) {
    RunStart ignored = RunStart::Failed;
    RunStart& start = started ? *started : ignored;
    start = RunStart::Failed;
    LaidOut laid = LayOutMessages(std::move(records));
    if (!laid.refused.empty() && onRefused == OnRefusedLine::SendNothing) return laid.refused;
    if (laid.records.empty()) return laid.refused;
    std::vector<RunMessage> messages;
    messages.reserve(laid.records.size());
    int n = 0;
    for (const MessageRecord& r : laid.records)
        messages.push_back({QStringLiteral("message"), QString::number(++n), OutgoingOf(r), {}});
    start = OutboxRun::Start(runKey.isEmpty() ? OutboxRun::NewKey(BatchRunKind) : runKey,
                             BatchRunKind, messages, context, options);
    return laid.refused;
}

void ResumeKeptBatches(const ConversationContext& context) {
    static QElapsedTimer since;
    if (since.isValid() && since.elapsed() < 15000) return;
    since.start();
    OutboxRun::ResumeWaiting(BatchRunKind, context);
}

}  // namespace MSMS
