#pragma once
// Asks the service for a new account (request 51, no login) and puts the account number and
// password it issues into the getting-started wizard.
#include <QString>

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

protected:
    void Connected() override;
    void JobAnswer(const QString& answer) override;
    void Tcp1_Error(int code, const QString& text) override;
    void AnswerTimedOut() override;

private:
    QString details_;
    bool written_ = false;  // request 51 went out: it is never sent again by this window
};
