#include "client/messaging/FrmSendMessageArray.h"

#include <memory>
#include <utility>

#include "client/messaging/clientlogs.h"
#include "platform/ui/forms.h"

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

void FrmSendMessageArray::AAASendMessage(const QStringList& strMessageList, qint16 iJob,
                                         bool bLogSend, bool bShow, bool bNotMainForm) {
    auto records = std::make_shared<std::vector<MessageRecord>>(TakeHandedRecords(strMessageList));
    const BatchOptions options{iJob, bLogSend, bShow, bNotMainForm};
    const ConversationContext context = requestContext();
    BatchSends().submit([records, options, context]() -> Conversation* {
        // A shown batch whose turn comes after this window has gone gets a window again.
        if (options.show) platform::ui::Forms::instance<FrmSendMessageArray>();
        return new BatchSend(std::move(*records), options, context);
    });
}

std::vector<MessageRecord> FrmSendMessageArray::TakeHandedRecords(const QStringList& lines) {
    std::vector<MessageRecord> records = std::exchange(SendQueue(), {MessageRecord()});
    if (records.size() != static_cast<std::size_t>(lines.size())) {
        // A caller that handed over no record for some line: its lines go as given, and only
        // the lines with a record can be logged when acknowledged.
        LogBatchError(QString(), 1,
                      QStringLiteral("Batch of %1 lines handed over with %2 records")
                          .arg(lines.size())
                          .arg(records.size()));
        records.resize(static_cast<std::size_t>(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i)
            records[static_cast<std::size_t>(i)].RequestLine = lines[i];
        return records;
    }
    for (std::size_t i = 0; i < records.size(); ++i) records[i].RequestLine = lines[qsizetype(i)];
    BuildBatchLines(records);
    return records;
}
