#include "client/messaging/outbox.h"

#include <memory>

#include "client/messaging/FrmSendMessageArray.h"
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
        QString why;
        if (!BuildRequestRecord(1, r, r.RequestLine, &why)) {
            refused.push_back({static_cast<int>(i), r.ToPhone, why});
            continue;
        }
        laidOut.push_back(std::move(r));
    }
    if (laidOut.empty() || (!refused.empty() && onRefused == OnRefusedLine::SendNothing))
        return refused;
    // The factory is copied around by the queue; the records are not.
    auto held = std::make_shared<std::vector<MessageRecord>>(std::move(laidOut));
    if (options.show) platform::ui::Forms::instance<FrmSendMessageArray>();
    BatchSends().submit([held, options, context]() -> Conversation* {
        // A shown batch whose turn comes after the window has gone gets a window again.
        if (options.show) platform::ui::Forms::instance<FrmSendMessageArray>();
        return new BatchSend(std::move(*held), options, context);
    });
    return refused;
}

}  // namespace MSMS
