#pragma once
// The account requests that log in and then make one request: the reply settings upload (07),
// the status (31), cancel (21), server list (05) and card payment (57) requests. They share
// their conversation: the login leaves the sub-account password out, and the login answer is
// judged the same way. Each kind gives its request and judges its answer; its window only
// shows it.
#include <QString>

#include "client/messaging/conversation.h"

namespace messaging {
// Program-wide: true once the service has accepted an upload of the reply settings, a status
// or cancel request or a card payment. It is never cleared during a run.
bool& ServiceContacted();
}  // namespace messaging

namespace MSMS {

// What the login answer does beside the shared steps.
struct LoginAnswerRules {
    bool unloadOnOtherCode = true;  // an answer that is not 02 ends it (else it waits)
};

// Values of such a request's profile; a kind changes what differs.
FrameProfile DetailsProfile();

class AccountRequest : public Conversation {
    Q_OBJECT
public:
    // With `hide` no box is shown but those a kind shows whatever the caller wants.
    AccountRequest(FrameProfile profile, LoginAnswerRules rules, bool hide,
                   ConversationContext context, QObject* parent = nullptr);

    // Takes the first slot. An error is logged (hidden) or offered for another try.
    void Start() override;
    bool hidden() const { return !showBoxes; }

protected:
    // The request sent once the login is accepted; built then, from the values of that moment.
    virtual QString JobRequest() = 0;

    void SendAuthenticate() override;
    void LoginAnswer(const QString& answer) override;
    void SocketError(int code, const QString& text) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

    // Shows the box unless hidden.
    int Report(const QString& prompt, int flags = 0, const QString& title = QString()) {
        return Box(prompt, flags, title);
    }
    void CloseIfConnected();

private:
    LoginAnswerRules rules_;
};

}  // namespace MSMS
