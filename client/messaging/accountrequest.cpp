/*
 * Shared conversation of the account requests. Start calls ConnectNext, and SendAuthenticate sends
 * the login line once connected. LoginAnswer judges the answer and sends the kind's JobRequest
 * only on an accepted 02. Socket errors and handler failures become an end or a retry, decided by
 * the profile's closed rule and whether boxes are hidden. After captions and reports the code
 * checks Pump, a QPointer or isOver, because the object may have ended meanwhile.
 */
#include "client/messaging/accountrequest.h"

#include <QPointer>

#include "client/messaging/hosts.h"
#include "client/records/programend.h"
#include "platform/base/error.h"
#include "platform/net/clientsocket.h"
#include "platform/secrets/qtwipe.h"
#include "platform/ui/messagebox.h"

bool& messaging::ServiceContacted() {
    // A function-local static set up on first call; returning a reference lets callers set it.
    static bool contacted = false;
    return contacted;
}

namespace MSMS {

namespace ui = platform::ui;
using platform::net::ClientSocket;

FrameProfile DetailsProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmSendDetails Load");
    p.traceTag = QStringLiteral("SendMyDetails");
    p.login = FrameProfile::Login::Plain;
    p.connectingCaption = QStringLiteral("Connecting %1 Please Wait ...");
    p.stateConnectingCaption = QStringLiteral("Connection %1  State = Connecting Please Wait ...");
    p.authenticatingCaption = QStringLiteral("Authenticating");
    p.progressOnConnected = false;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.aborted = {ErrorRule::Hide, {}, errorNo, {}, ui::AbortRetryIgnore, false};
    // Early time-outs and refusals move to the next slot. Aborts hide with an Abort, Retry, Ignore
    // box, and other errors just hide.
    p.timeoutEarly = {ErrorRule::NextSlot, {}, {}, {}, 0, false};
    // A time-out on the last slot ends the request as a dropped connection would.
    p.timeoutLate = {ErrorRule::Unload, {}, {}, {}, 0, false};
    p.refused = {ErrorRule::NextSlot, QStringLiteral("Error. Try next one"), {}, {}, 0, false};
    p.other = {ErrorRule::Hide, {}, {}, {}, 0, false};
    return p;
}

AccountRequest::AccountRequest(FrameProfile profile, LoginAnswerRules rules, bool hide,
                               ConversationContext context, QObject* parent)
    : Conversation(std::move(profile), std::move(context), parent), rules_(rules) {
    showBoxes = !hide;
}

void AccountRequest::Start() { ConnectNext(); }

void AccountRequest::CloseIfConnected() {
    if (socket()->state() == ClientSocket::Connected) socket()->close();
}

void AccountRequest::SendAuthenticate() {
    // Does nothing unless the socket is connected, so a call after a drop sends no login.
    if (socket()->state() != ClientSocket::Connected) return;
    setState(ConversationState::LoggingIn);
    SetCaption(profile().authenticatingCaption);
    if (!Pump()) return;
    QString line;
    // A RuntimeError while building the line is reported and ends the request as Failed, with
    // nothing sent.
    try {
        line = LoginLine();
    } catch (const platform::RuntimeError&) {
        QPointer<AccountRequest> self(this);
        Report(QStringLiteral("Error in message preparation. Not sent"));
        if (self) End(Outcome::Failed);
        return;
    }
    SendAwaited(line);
    // The line is wiped only after SendAwaited has taken it.
    platform::secrets::WipeIfOwned(line);
}

void AccountRequest::LoginAnswer(const QString& answer) {
    QPointer<AccountRequest> self(this);
    SetProgress(2);
    SetCaption(QStringLiteral("Authenticate Respsonse received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    // Code 02 with an accepted answer moves to Working and sends the job request, built only now.
    // Code 02 without it means rejected credentials and ends Failed.
    if (code == 2 && AnswerOk(answer)) {
        SetCaption(QStringLiteral("Authenticate Respsonse received - Connection accepted."));
        if (!Pump()) return;
        setState(ConversationState::Working);
        job = 3;
        SetCaption(QStringLiteral("Connection established and User credentials accepted."));
        const QString request = JobRequest();
        if (self && !isOver()) SendAwaited(request);
        return;
    }
    if (code == 2) {
        const QString caption =
            QStringLiteral("Connection established BUT User credentials rejected.");
        SetCaption(caption);
        Report(caption + QStringLiteral("\r\nResponse was :- ") + answer);
        if (self) End(Outcome::Failed);
        return;
    }
    Report(QStringLiteral("Communication Error"));
    if (!self || isOver()) return;
    if (rules_.unloadOnOtherCode)
        End(Outcome::Failed);
    else
        AwaitAnswer();  // the service may still answer; the answer limit ends the wait
}

void AccountRequest::SocketError(int code, const QString& text) {
    QPointer<AccountRequest> self(this);
    Conversation::SocketError(code, text);
    // The socket reports a broken connection by its error alone; a request that ends on the
    // closed state ends here as it would have then.
    if (!self || isOver()) return;
    const auto onClosed = profile().onClosed;
    // Example: with UnloadInJob, a socket closed during login leaves the request running, while
    // one closed in Working ends Done. UnloadAlways ends Failed before Working.
    if (socket()->state() == ClientSocket::Closed &&
        (onClosed == FrameProfile::OnClosed::UnloadAlways ||
         (onClosed == FrameProfile::OnClosed::UnloadInJob && IsWorking())))
        End(IsWorking() ? Outcome::Done : Outcome::Failed);
}

void AccountRequest::HandlerFailed(const char* where, long number, const QString& description) {
    // AAAConnectMe failures are dropped silently when hidden and never reach the base handler.
    // When shown, Abort ends the program and Retry calls ConnectNext if the request is still
    // alive.
    if (qstrcmp(where, "AAAConnectMe") == 0) {
        if (hidden()) return;
        QPointer<AccountRequest> self(this);
        const int answer =
            Box(description, ui::AbortRetryIgnore, QStringLiteral("Send connect"), true);
        if (answer == ui::Abort) records::EndProgram();
        if (answer == ui::Retry && self && !isOver()) ConnectNext();
        return;
    }
    // Other failures show a box when not hidden and stop there; only hidden ones reach
    // Conversation::HandlerFailed.
    if (!hidden()) {
        Box(description, ui::AbortRetryIgnore, QStringLiteral("SMS Send Details"), true);
        return;
    }
    Conversation::HandlerFailed(where, number, description);
}

}  // namespace MSMS
