#include "client/messaging/takencheck.h"

#include "client/messaging/FrmSendStatusRequest.h"

namespace MSMS {

FrameProfile MessageTakenCheck::Profile() {
    FrameProfile p = DeliveryStatusCheck::Profile();
    p.traceTag = QStringLiteral("MessageTaken");
    return p;
}

MessageTakenCheck::MessageTakenCheck(QString request, ConversationContext context, QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{true}, true, std::move(context), parent),
      request_(std::move(request)) {}

void MessageTakenCheck::JobAnswer(const QString& answer) {
    const AnswerHead head = ReadAnswerHead(answer);
    if (head.code == 31 && head.word == AnswerHead::Word::Ok)
        answer_ = Answer::Taken;
    else if (head.code == 31 && head.word == AnswerHead::Word::Error)
        answer_ = Answer::NotTaken;
    EndAfterAnswer(answer_ == Answer::Unknown ? Outcome::Failed : Outcome::Done);
}

}  // namespace MSMS
