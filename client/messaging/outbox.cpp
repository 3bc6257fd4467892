#include "client/messaging/outbox.h"

#include <functional>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/messagegate.h"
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
                 const ConversationContext& context) {
    if (laidOut.empty()) return;
    if (options.show) ShowBatchWindow();
    // A shown batch whose turn comes after the window has gone gets a window again.
    SendBatch(std::move(laidOut), options, context,
              options.show ? std::function<void()>(ShowBatchWindow) : std::function<void()>());
}

std::vector<LineRefusal> SendMessages(std::vector<MessageRecord> records,
                                      const BatchOptions& options,
                                      const ConversationContext& context, OnRefusedLine onRefused) {
    LaidOut laid = LayOutMessages(std::move(records));
    if (!laid.refused.empty() && onRefused == OnRefusedLine::SendNothing) return laid.refused;
    SendLaidOut(std::move(laid.records), options, context);
    return laid.refused;
}

}  // namespace MSMS
