/*
 * Asks the service for a new account without a login. Request 51 goes out once a slot connects,
 * and the account and password from an accepted answer go to the installed start wizard host. The
 * queue restarts an attempt that has not yet written its request. Once the request is written,
 * written() keeps it running, and later socket errors end it instead of moving on. The window
 * follows the queue and is shown only while a request runs.
 */
#include "client/messaging/FrmSendGetAccount.h"

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/numbertext.h"
#include "platform/net/clientsocket.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ClientSocket;

FrameProfile SignUpRequest::Profile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmSendMessage Load");
    p.traceTag = QStringLiteral("SendMessage");
    p.show = FrameProfile::Show::Always;
    p.login = FrameProfile::Login::None;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    p.other = ErrorRule{};
    return p;
}

void messaging::SetStartWizardHost(StartWizardHost* host) { InstalledHosts().startWizard = host; }
messaging::StartWizardHost* messaging::StartWizard() { return InstalledHosts().startWizard; }

SignUpRequest::SignUpRequest(QString details, bool show, ConversationContext context,
                             QObject* parent)
    : Conversation(Profile(), std::move(context), parent), details_(std::move(details)) {
    // When show is false, the boxes this request raises are not shown.
    showBoxes = show;
}

ConversationQueue& MSMS::SignUpRequests() {
    static auto* queue = new ConversationQueue(Reentry::Restart);
    return *queue;
}

FrmSendGetAccount::FrmSendGetAccount() : RequestWindow(SignUpRequest::Profile(), WatchOnly{}) {
    FollowQueue(SignUpRequests());
}

QString FrmSendGetAccount::CheckApplicant(const QString& name, const QString& contact) {
    // A name needs at least 3 characters after trimming, and a contact needs at least 8.
    if (name.trimmed().size() <= 2) return QStringLiteral("Please supply a name");
    if (contact.trimmed().size() <= 7)
        return QStringLiteral("Please supply a contact email address or phone number.");
    return {};
}

QString FrmSendGetAccount::ApplicantDetails(const QString& name, const QString& contact) {
    // Short inputs give exactly 200 characters: the name in columns 1 to 100 and the contact in
    // columns 101 to 200.
    return PadRight(name.trimmed(), 100) + PadRight(contact.trimmed(), 100);
}

qint16 FrmSendGetAccount::AAASendMessage(qint32 lClientNo, qint32 lPassword, bool bLogSend,
                                         bool bShow, const QString& strDetails) {
    Q_UNUSED(lClientNo);
    Q_UNUSED(lPassword);
    Q_UNUSED(bLogSend);
    const ConversationContext context = requestContext();
    // The callback decides, from the running request's written(), whether a new call restarts it
    // or leaves it to finish.
    SignUpRequests().submit(
        [=]() -> Conversation* { return new SignUpRequest(strDetails, bShow, context); }, QString(),
        [](Conversation& running) { return static_cast<SignUpRequest&>(running).written(); });
    // Showing the window depends on a conversation existing, not on bShow, which only controls the
    // boxes.
    if (!isUnloaded() && conversation()) show();
    return 0;
}

void SignUpRequest::Connected() {
    // A reconnect after the request went out must not send it again.
    if (written_) return;
    setState(ConversationState::Working);
    job = 3;
    // If the send fails, written_ stays false, so a later connect sends the request again.
    written_ = SendAwaited(QStringLiteral("51  ") + details_);
}

void SignUpRequest::SocketError(int code, const QString& text) {
    if (!written_) {
        // Before anything is written, the base handling applies as for any conversation.
        Conversation::SocketError(code, text);
        return;
    }
    // The service may have opened the account already: asking another slot could open a
    // second one, so the request ends here.
    QPointer<SignUpRequest> self(this);
    Box(QStringLiteral("Error No. %1\r\n%2").arg(code).arg(text));
    if (self) End(Outcome::Failed);
}

void SignUpRequest::AnswerTimedOut() {
    // The base handling runs first, then the box.
    Conversation::AnswerTimedOut();
    Box(QStringLiteral("The service did not answer the request for an account."));
}

void SignUpRequest::JobAnswer(const QString& answer) {
    QPointer<SignUpRequest> self(this);
    // An accepted answer shorter than its fixed columns would give a wrong account.
    if (ResponseCode(answer) != 51 || (AnswerOk(answer) && !HasValues(answer, u"51"))) {
        Box(QStringLiteral("Communication Error"));
        // The box can delete or end this request, so it stops before touching the socket.
        if (!self || isOver()) return;
        socket()->close();
        End(Outcome::Failed);  // whatever the connection does next, this request is over
        return;
    }
    if (AnswerOk(answer)) {
        const QString account =
            QString::number(ToInt32(LeadingNumber(AnswerValue(answer, u"51", 0))));
        const QString password =
            QString::number(ToInt32(LeadingNumber(AnswerValue(answer, u"51", 1))));
        // With no wizard installed, the values are dropped, but the request still counts as
        // successful.
        if (auto* wizard = hosts().startWizard) {
            wizard->SetClientAcNo(account);
            wizard->SetPassword(password);
        }
        if (!self || isOver()) return;
        RaiseProgress(4);
        SetCaption(QStringLiteral("Message Send successful."));
        if (!Pump()) return;
        // The socket is closed only if it is still connected.
        if (socket()->state() == ClientSocket::Connected) socket()->close();
        End(Outcome::Done);
        return;
    }
    // Any answer that is not accepted closes the connection before it is reported.
    if (socket()->state() == ClientSocket::Connected) socket()->close();
    if (ReadAnswerHead(answer).error()) {
        QString prompt = QStringLiteral("Retrieve Error ");
        // Only an answer longer than 10 characters has a third field to append.
        if (answer.size() > 10) prompt += QStringLiteral("\r\n") + AnswerValue(answer, u"51", 2);
        Box(prompt, ui::OKOnly, QString(), true);
        return;  // the closed state ends it
    }
    // Any other refusal is shown as critical and ends the request as failed.
    Box(QStringLiteral("0 Sent IMPORTANT : ") + AnswerRest(answer), ui::Critical, QString(), true);
    if (self) End(Outcome::Failed);
}
