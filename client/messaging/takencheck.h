#pragma once
// Whether the service took a message: a status request (31) for the message id it went with,
// without a window. Every sender that cannot tell whether a message reached the service (a
// connection broken between a line and its acknowledgement, a turn whose answers slipped, a
// run taken up after a stop) asks through AskWhetherTaken, and only about a message it handed
// to the service.
#include <QString>
#include <functional>

#include "client/messaging/accountrequest.h"
#include "client/messaging/messagerecord.h"

namespace MSMS {

class MessageTakenCheck : public AccountRequest {
    Q_OBJECT
public:
    enum class Answer { Unknown, Taken, NotTaken };

    // `request` is the status request line of the message (BuildRequestRecord, code 31) and
    // `toPhone` the number it went to, as on its line.
    MessageTakenCheck(QString request, QString toPhone, ConversationContext context,
                      QObject* parent = nullptr);
    static FrameProfile Profile();

    // Unknown until the service answered: it could not be reached or its answer was cut.
    Answer answer() const { return answer_; }

protected:
    QString JobRequest() override { return request_; }
    void JobAnswer(const QString& answer) override;

private:
    QString request_;
    QString toPhone_;
    Answer answer_ = Answer::Unknown;
};

// The answer a box gets when nobody is to see it: go on, and ask nothing again.
int UnattendedAnswer(int flags);

// What the service's answer to request 31 says of the message that went to `toPhone`: taken only
// when its status report names that very number (a report about another message, "Not found",
// or none at all say nothing of this one); not taken on "31 Error"; else unknown.
MessageTakenCheck::Answer TakenAnswerOf(const QString& answer, const QString& toPhone);

// Asks the service whether it has `sent` (as it went: its id, account and number) and calls
// `done` with the answer once it is known, unless `parent` is gone by then. No box waits: what
// a box would say makes the answer unknown. A message without an id to ask by is Unknown at once.
void AskWhetherTaken(const MessageRecord& sent, const ConversationContext& context,
                     QObject* parent, std::function<void(MessageTakenCheck::Answer)> done);

}  // namespace MSMS
