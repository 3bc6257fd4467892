#include "client/messaging/FrmSendGetAccount.h"

#include "client/messaging/clientlogs.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/numbertext.h"
#include "platform/net/clientsocket.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ClientSocket;

namespace {

messaging::StartWizardHost*& wizardHost() {
    static messaging::StartWizardHost* host = nullptr;
    return host;
}

FrameProfile signUpProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmSendMessage Load");
    p.traceTag = QStringLiteral("SendMessage");
    p.show = FrameProfile::Show::Always;
    p.login = FrameProfile::Login::None;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    p.other = ErrorRule{};
    return p;
}

}  // namespace

void messaging::SetStartWizardHost(StartWizardHost* host) { wizardHost() = host; }
messaging::StartWizardHost* messaging::StartWizard() { return wizardHost(); }

FrmSendGetAccount::FrmSendGetAccount() : RequestWindow(signUpProfile()) {}

QString FrmSendGetAccount::CheckApplicant(const QString& name, const QString& contact) {
    if (name.trimmed().size() <= 2) return QStringLiteral("Please supply a name");
    if (contact.trimmed().size() <= 7)
        return QStringLiteral("Please supply a contact email address or phone number.");
    return {};
}

QString FrmSendGetAccount::ApplicantDetails(const QString& name, const QString& contact) {
    return PadRight(name.trimmed(), 100) + PadRight(contact.trimmed(), 100);
}

qint16 FrmSendGetAccount::AAASendMessage(qint32 lClientNo, qint32 lPassword, bool bLogSend,
                                         bool bShow, const QString& strDetails) {
    Q_UNUSED(lClientNo);
    Q_UNUSED(lPassword);
    Q_UNUSED(bLogSend);
    EnsureLoaded();
    show();
    if (written_) return 0;  // the request is with the service: its answer is awaited
    conv().showBoxes = bShow;
    details_ = strDetails;
    // A request still connecting starts again from the first slot: the slots the earlier
    // attempt used up must not leave this one with none to ask.
    if (state() != ConversationState::Idle) conv().slotCounter = 0;
    AAAConnectMe();
    return 0;
}

void FrmSendGetAccount::Connected() {
    if (written_) return;
    setState(ConversationState::Working);
    conv().job = 3;
    written_ = SendAwaited(QStringLiteral("51  ") + details_);
}

void FrmSendGetAccount::Tcp1_Error(int code, const QString& text) {
    if (!written_) {
        RequestWindow::Tcp1_Error(code, text);
        return;
    }
    // The service may have opened the account already: asking another slot could open a
    // second one, so the request ends here.
    QPointer<FrmSendGetAccount> self(this);
    Box(QStringLiteral("Error No. %1\r\n%2").arg(code).arg(text));
    if (self) Unload();
}

void FrmSendGetAccount::AnswerTimedOut() {
    RequestWindow::AnswerTimedOut();
    Box(QStringLiteral("The service did not answer the request for an account."));
}

void FrmSendGetAccount::JobAnswer(const QString& answer) {
    QPointer<FrmSendGetAccount> self(this);
    if (ResponseCode(answer) != 51) {
        Box(QStringLiteral("Communication Error"));
        if (self) Tcp1->close();
        return;
    }
    if (AnswerOk(answer)) {
        const QString account = QString::number(ToInt32(LeadingNumber(answer.mid(6, 9).trimmed())));
        const QString password =
            QString::number(ToInt32(LeadingNumber(answer.mid(18, 9).trimmed())));
        if (auto* wizard = messaging::StartWizard()) {
            wizard->SetClientAcNo(account);
            wizard->SetPassword(password);
        }
        if (!self || isUnloaded()) return;
        RaiseProgress(4);
        SetCaption(QStringLiteral("Message Send successful."));
        if (!Pump()) return;
        if (Tcp1->state() == ClientSocket::Connected) Tcp1->close();
        Unload();
        return;
    }
    if (Tcp1->state() == ClientSocket::Connected) Tcp1->close();
    if (answer.mid(3, 5) == QLatin1String("Error")) {
        QString prompt = QStringLiteral("Retrieve Error ");
        if (answer.size() > 10) prompt += QStringLiteral("\r\n") + answer.mid(9);
        Box(prompt, ui::OKOnly, QString(), true);
        return;  // the closed state unloads the window
    }
    Box(QStringLiteral("0 Sent IMPORTANT : ") + answer.mid(3), ui::Critical, QString(), true);
    if (self) Unload();
}
