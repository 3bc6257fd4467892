/*
 * Asks the message service for the account balance and reports it. BalanceRequest is a
 * Conversation whose steps run in order: Start builds the code-10 request line and connects,
 * SendAuthenticate sends the login, LoginAnswer accepts code 2 and sends the request line, and
 * JobAnswer checks for code 10 and then, once the whole answer has come, reads the amount, boxes
 * it if asked and sends the balanceChanged notice. Requests go through one shared queue that can
 * join a new caller onto the running request. FrmCurrentBalance only follows that queue, and
 * failures are logged under items 201 to 206.
 */
#include "client/messaging/FrmCurrentBalance.h"

#include <QProgressBar>
#include <cmath>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "platform/net/clientsocket.h"
#include "platform/secrets/qtwipe.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ClientSocket;

namespace {
// Both the job number of the conversation and the response code JobAnswer requires.
constexpr qint16 BalanceJob = 10;
}  // namespace

// One profile is shared by the request and the window that follows it: an abort keeps the window,
// while a late timeout unloads it after the connect-error box.
FrameProfile BalanceRequest::Profile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmCurrentBalance Load");
    p.unloadLog = QStringLiteral("FrmCurrentBalance UnLoad");
    p.traceTag = QStringLiteral("GetBal");
    p.portOffset = 1;
    p.connectingCaption = QStringLiteral("Connecting %1");
    p.stateConnectingCaption = QStringLiteral("Connection %1  State = Connecting");
    p.onClosed = FrameProfile::OnClosed::Stay;
    p.aborted = {ErrorRule::Stay, {}, QStringLiteral("Error No. %1\r\n%2"), {}, ui::OKOnly, false};
    p.timeoutLate = {ErrorRule::Unload,
                     {},
                     QStringLiteral("FrmCurrentBalance - TCP1 -  Error No. %1\r\nUnable to connect "
                                    "with the Message Server"),
                     {},
                     ui::OKOnly,
                     false};
    p.other = ErrorRule{};
    return p;
}

// bShowMessage sets both the box flag and the credit flag; Join can later raise them but never
// lowers them.
BalanceRequest::BalanceRequest(bool bShowMessage, ConversationContext context, QObject* parent)
    : Conversation(Profile(), std::move(context), parent), bShowCredit_(bShowMessage) {
    showBoxes = bShowMessage;
    job = BalanceJob;
}

// The queue is created on first use and shared by every caller; with Reentry::Join, a submit may
// be handed to the running request through the join callback instead of starting a new one.
ConversationQueue& MSMS::BalanceRequests() {
    static auto* queue = new ConversationQueue(Reentry::Join);
    return *queue;
}

// The window takes no part in the exchange; it watches whatever request the queue runs.
FrmCurrentBalance::FrmCurrentBalance() : RequestWindow(BalanceRequest::Profile(), WatchOnly{}) {
    FollowQueue(BalanceRequests());
}

// Example: v = -12345 (-1.2345 dollars) gives cents = (12345 + 50) / 100 = 123, shown as "-$1.23";
// v = -49 gives cents 0, shown as "$0.00" with no minus sign.
QString FrmCurrentBalance::BalanceText(qint64 v) {
    const qint64 cents = (std::llabs(v) + 50) / 100;  // four decimals to two, half away from 0
    return QStringLiteral("%1$%2.%3")
        .arg(v < 0 && cents != 0 ? QStringLiteral("-") : QString())
        .arg(cents / 100)
        .arg(cents % 100, 2, 10, QLatin1Char('0'));
}

qint64 FrmCurrentBalance::ReadBalance(const QString& answer) {
    const double amount = LeadingNumber(MSMS::AnswerValue(answer, u"10"));
    // The currency type holds four decimals within the 64-bit range.
    if (!std::isfinite(amount) || std::fabs(amount) > 9.0e14)
        throw platform::RuntimeError(platform::err::Overflow, QStringLiteral("Overflow"));
    return std::llround(amount * 10000.0);
}

void FrmCurrentBalance::AAACurrentBalance(bool bShowMessage) {
    // The context is taken now, so a request built later by the queue still uses this caller's
    // account.
    const ConversationContext context = requestContext();
    BalanceRequests().submit(
        [=]() -> Conversation* { return new BalanceRequest(bShowMessage, context); }, QString(),
        [bShowMessage](Conversation& running) {
            return static_cast<BalanceRequest&>(running).Join(bShowMessage);
        });
    // The window is shown only for a caller who wants messages and only while a conversation is
    // running.
    if (bShowMessage && !isUnloaded() && conversation()) show();
}

bool BalanceRequest::Join(bool bShowMessage) {
    // A request left without an answer to come: the new caller starts afresh, so it gets one
    // balance answer.
    if (stalled_ || socket()->state() == ClientSocket::Closed) return false;
    // A joining caller who asks for messages turns them on for the running request; an earlier
    // caller's request for them is kept.
    showBoxes = showBoxes || bShowMessage;
    bShowCredit_ = bShowCredit_ || bShowMessage;
    return true;
}

// A record that cannot be built, or that throws, ends the request as Failed before any connection
// is made; an exception is logged as item 201.
void BalanceRequest::Start() {
    try {
        MessageRecord r;
        r.Code = 10;
        r.AcNo = context().accountNumber().toInt32();
        r.SubAcNo = account().SubAcNo;
        r.Password = account().Password;
        if (!BuildRequestRecord(10, r, line_)) {
            End(Outcome::Failed);
            return;
        }
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 201, e.description());
        End(Outcome::Failed);
        return;
    }
    ConnectNext();
}

// The step does nothing unless the socket is connected; the login line is wiped once it has been
// sent.
void BalanceRequest::SendAuthenticate() {
    try {
        if (socket()->state() != ClientSocket::Connected) return;
        setState(ConversationState::LoggingIn);
        SetCaption(QStringLiteral("Send Authenticating"));
        if (!Pump()) return;
        QString line = LoginLine();
        SendAwaited(line);
        platform::secrets::WipeIfOwned(line);
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 202, e.description());
    }
}

void BalanceRequest::LoginAnswer(const QString& answer) {
    SetCaption(QStringLiteral("Authenticate Response received."));
    if (!Pump()) return;
    // Only code 2 counts as accepted. Any failure sets stalled_, so that Join refuses later
    // callers and they start a new request.
    const qint16 code = ResponseCode(answer);
    if (code != 2) {
        // The box can destroy this request, so the pointer is checked before waiting any longer.
        QPointer<BalanceRequest> self(this);
        stalled_ = true;
        Box(QStringLiteral("FrmCurrentBalance - Communication Error while Authenticating"));
        if (self && !isOver()) AwaitAnswer();  // the answer limit ends a window nobody answers
        return;
    }
    if (!AnswerOk(answer)) {
        stalled_ = true;
        AwaitAnswer();
        return;
    }
    // Progress is raised to 3 after the login and to 4 after the job answer.
    RaiseProgress(3);
    SetCaption(QStringLiteral("Authenticate Response received - Connection accepted."));
    if (!Pump()) return;
    setState(ConversationState::Working);
    SetCaption(QStringLiteral("Sending message."));
    if (!Pump()) return;
    try {
        SetCaption(QStringLiteral("Sending message 1"));
        SendAwaited(line_);
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 201, e.description());
    }
}

void BalanceRequest::JobAnswer(const QString& answer) {
    QPointer<BalanceRequest> self(this);
    if (ResponseCode(answer) != BalanceJob) {
        Box(QStringLiteral("Communication Error"));
        if (self) End(Outcome::Failed);
        return;
    }
    if (!AnswerOk(answer)) {
        stalled_ = true;
        AwaitAnswer();
        return;
    }
    RaiseProgress(4);
    SetCaption(QStringLiteral("Balance request successful."));
    if (!Pump()) return;
    // The amount is read once the answer has ended: an amount without its decimals may still
    // be coming.
    EndAfterAnswer(Outcome::Done, [this](const QString& whole) {
        QPointer<BalanceRequest> self(this);
        // A close, half-close or reset behind the answer ends it: the amount is what came, read
        // as any amount is ("3" is $3.00), however short of its decimals.
        qint64 amount = 0;  // currency: 1/10000 dollar
        try {
            amount = FrmCurrentBalance::ReadBalance(whole);
        } catch (const platform::RuntimeError& e) {
            // An amount the currency cannot hold: this request has no balance to give.
            LogBatchError(QString(), 205, e.description());
            Box(e.description());
            if (self) End(Outcome::Failed);
            return;
        }
        const QString shown = FrmCurrentBalance::BalanceText(amount);
        // The credit box appears only if some caller asked for it; the balanceChanged notice is
        // sent either way, unless the box destroyed the request.
        if (bShowCredit_) {
            Box(QStringLiteral("Available Credit ") + shown, ui::Information, QString(), true);
            if (!self) return;
        }
        hosts().tell(&messaging::WindowNotices::balanceChanged, shown);
    });
}

// The name of the failing handler chooses the log item, and any other name logs as 201; the error
// number is not used.
void BalanceRequest::HandlerFailed(const char* where, long number, const QString& description) {
    Q_UNUSED(number);
    int item = 201;
    if (qstrcmp(where, "AAAConnectMe") == 0)
        item = 203;
    else if (qstrcmp(where, "Tcp1_Error") == 0)
        item = 204;
    else if (qstrcmp(where, "Tcp1_DataArrived") == 0)
        item = 205;
    else if (qstrcmp(where, "Tcp1_StateChanged") == 0)
        item = 206;
    else if (qstrcmp(where, "SendAuthenticate") == 0)
        item = 202;
    LogBatchError(QString(), item, description);
}
