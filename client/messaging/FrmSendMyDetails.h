#pragma once
// The reply settings upload (request 07), and the conversation it shares with the status,
// cancel, server-list and card payment windows: an unusable slot ends the request, the login
// leaves the sub-account password out, and the login answer is judged the same way.
#include <QString>
#include <functional>
#include <vector>

#include "client/messaging/requestframe.h"

namespace messaging {
// Program-wide: true once the service has accepted an upload of the reply settings, a status
// or cancel request or a card payment. It is never cleared during a run.
bool& ServiceContacted();
}  // namespace messaging

namespace MMessageBuild {
// The reply handling of the account as request 07 carries it after "07 ".
QString BuildReplySettingsRecord();
}  // namespace MMessageBuild

namespace MSMS {

// What the login answer does beside the shared steps.
struct LoginAnswerRules {
    bool statusWhenAccepted = false;  // main window's status set to connected
    bool statusWhenRejected = true;   // ... and to not connected
    bool unloadOnOtherCode = true;    // an answer that is not 02: unload (else the window waits)
};

// Values of such a window's profile; the window changes what differs.
FrameProfile DetailsProfile();

class DetailsRequestWindow : public RequestWindow {
    Q_OBJECT
protected:
    DetailsRequestWindow(FrameProfile profile, LoginAnswerRules rules);

    bool bHideMessages() const { return !conv().showBoxes; }
    void setHideMessages(bool hide) { conv().showBoxes = !hide; }

    // The request sent once the login is accepted.
    virtual QString JobRequest() = 0;

    void SendAuthenticate() override;
    void LoginAnswer(const QString& answer) override;
    void Tcp1_Error(int code, const QString& text) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

    // Stores the show flag, shows the window when asked and messages are not hidden, and takes
    // the first slot. An error is logged (hidden) or offered for another try.
    void Begin(bool hide, bool showWindow);

    // Shows the box unless messages are hidden.
    int Report(const QString& prompt, int flags = 0, const QString& title = QString());
    void CloseIfConnected();

    // A request that comes while this window is busy with another follows it, on a fresh
    // window, instead of taking over and dropping the conversation under way.
    bool Busy() const { return state() != ConversationState::Idle && !isUnloaded(); }
    void Follow(std::function<void()> call) { following_.push_back(std::move(call)); }
    // Starts the requests that followed this one; the window's Unloading calls it.
    void StartFollowing();

private:
    LoginAnswerRules rules_;
    std::vector<std::function<void()>> following_;
};

}  // namespace MSMS

class FrmSendMyDetails : public MSMS::DetailsRequestWindow {
    Q_OBJECT
public:
    FrmSendMyDetails();

    // iServer2Use 0: every slot from where the counter stands; n: server n only.
    qint16 AAASendMySettings(bool bHideMessages, qint16 iServer2Use);

protected:
    QString JobRequest() override;
    void JobAnswer(const QString& answer) override;
    void Tcp1_Error(int code, const QString& text) override;
    void Unloading() override;

private:
    struct Call {
        bool hide = true;
        qint16 server = 0;
    };
    bool again_ = false;  // a call came after request 07 went out: upload once more
    Call againCall_;
};
