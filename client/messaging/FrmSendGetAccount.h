#pragma once
// Asks the service for a new account (request 51, no login) and puts the account number and
// password it issues into the getting-started wizard.
#include <QString>

#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"

namespace messaging {

// The getting-started wizard's "Client AC No" and "Password" boxes. The program installs a
// host that loads the wizard when it is not loaded; with none installed the values go nowhere.
class StartWizardHost {
public:
    virtual ~StartWizardHost() = default;
    virtual void SetClientAcNo(const QString& accountNumber) = 0;
    // The password as the service issued it: text, so leading zeros stay.
    virtual void SetPassword(const QString& password) = 0;
};
void SetStartWizardHost(StartWizardHost* host);
StartWizardHost* StartWizard();

}  // namespace messaging

namespace MSMS {

// Request 51 with the applicant's details, sent as soon as a slot connects (no login).
class SignUpRequest : public Conversation {
    Q_OBJECT
public:
    SignUpRequest(QString details, bool show, ConversationContext context,
                  QObject* parent = nullptr);
    static FrameProfile Profile();
    // Request 51 went out: it is never sent again, here or by a request that follows.
    bool written() const { return written_; }

protected:
    void Connected() override;
    void JobAnswer(const QString& answer) override;
    void SocketError(int code, const QString& text) override;
    void AnswerTimedOut() override;

private:
    QString details_;
    bool written_ = false;
};

// A request made while one still connects starts again from the first slot (the slots the
// earlier attempt used up must not leave it with none to ask); one made after request 51 went
// out waits for that request's answer instead, so no second account is opened.
ConversationQueue& SignUpRequests();

}  // namespace MSMS

class FrmSendGetAccount : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendGetAccount();

    // strDetails: the name and the contact, each filled with blanks to 100 characters.
    // lClientNo, lPassword and bLogSend are accepted and not used. Always 0.
    qint16 AAASendMessage(qint32 lClientNo, qint32 lPassword, bool bLogSend, bool bShowForm,
                          const QString& strDetails);

    // The wizard's checks before a request: the box text, or "" when the details may go.
    static QString CheckApplicant(const QString& name, const QString& contact);
    static QString ApplicantDetails(const QString& name, const QString& contact);
};
