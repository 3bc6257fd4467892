#pragma once
// Whether the service took a message: a status request (31) for the message id it went with,
// without a window. A sender whose connection broke between a line and its acknowledgement
// asks this before it sends that message again.
#include <QString>

#include "client/messaging/accountrequest.h"

namespace MSMS {

class MessageTakenCheck : public AccountRequest {
    Q_OBJECT
public:
    enum class Answer { Unknown, Taken, NotTaken };

    // `request` is the status request line of the message (BuildRequestRecord, code 31).
    MessageTakenCheck(QString request, ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();

    // Unknown until the service answered: it could not be reached or its answer was cut.
    Answer answer() const { return answer_; }

protected:
    QString JobRequest() override { return request_; }
    void JobAnswer(const QString& answer) override;

private:
    QString request_;
    Answer answer_ = Answer::Unknown;
};

}  // namespace MSMS
