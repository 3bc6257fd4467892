#include "client/messaging/outbox.h"

#include <functional>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/messagegate.h"
#include "platform/ui/forms.h"

namespace MSMS {

std::vector<LineRefusal> SendMessages(std::vector<MessageRecord> records,
                                      const BatchOptions& options,
                                      const ConversationContext& context, OnRefusedLine onRefused) {
    std::vector<LineRefusal> refused;
    std::vector<MessageRecord> laidOut;
    laidOut.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        MessageRecord& r = records[i];
        QString why = GateRefusal(r.ToPhone, r.Message);
        if (!why.isEmpty() || !BuildRequestRecord(1, r, r.RequestLine, &why)) {
            refused.push_back({static_cast<int>(i), r.ToPhone, why});
            continue;
        }
        laidOut.push_back(std::move(r));
    }
    if (laidOut.empty() || (!refused.empty() && onRefused == OnRefusedLine::SendNothing))
        return refused;
    const auto showWindow = [] { platform::ui::Forms::instance<FrmSendMessageArray>(); };
    if (options.show) showWindow();
    // A shown batch whose turn comes after the window has gone gets a window again.
    SendBatch(std::move(laidOut), options, context,
              options.show ? std::function<void()>(showWindow) : std::function<void()>());
    return refused;
}

}  // namespace MSMS
