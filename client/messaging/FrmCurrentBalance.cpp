#include "client/messaging/FrmCurrentBalance.h"

#include <QProgressBar>
#include <cmath>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "platform/net/clientsocket.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ClientSocket;

namespace {

constexpr qint16 BalanceJob = 10;

FrameProfile balanceProfile() {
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

}  // namespace

FrmCurrentBalance::FrmCurrentBalance() : RequestWindow(balanceProfile()) {}

QString FrmCurrentBalance::BalanceText(qint64 v) {
    const qint64 cents = (std::llabs(v) + 50) / 100;  // four decimals to two, half away from 0
    return QStringLiteral("%1$%2.%3")
        .arg(v < 0 && cents != 0 ? QStringLiteral("-") : QString())
        .arg(cents / 100)
        .arg(cents % 100, 2, 10, QLatin1Char('0'));
}

qint64 FrmCurrentBalance::ReadBalance(const QString& answer) {
    const double amount = LeadingNumber(answer.mid(15));
    // The currency type holds four decimals within the 64-bit range.
    if (!std::isfinite(amount) || std::fabs(amount) > 9.0e14)
        throw platform::RuntimeError(platform::err::Overflow, QStringLiteral("Overflow"));
    return std::llround(amount * 10000.0);
}

void FrmCurrentBalance::AAACurrentBalance(bool bShowMessage) {
    try {
        if (state() != ConversationState::Idle && !stalled_ &&
            Tcp1->state() != ClientSocket::Closed) {
            // A conversation is under way: its answer serves this caller too.
            conv().showBoxes = conv().showBoxes || bShowMessage;
            bShowCredit_ = bShowCredit_ || bShowMessage;
            if (bShowMessage) show();
            return;
        }
        if (state() != ConversationState::Idle) {
            // A window left from an earlier request that never got its answer: this request
            // starts afresh, so the caller gets one balance answer.
            conv().slotCounter = 0;
            nextLine_ = 0;
            stalled_ = false;
        }
        conv().showBoxes = bShowMessage;
        bShowCredit_ = bShowMessage;
        MessageRecord r;
        r.Code = 10;
        r.AcNo = conv().context().accountNumber().toInt32();
        r.SubAcNo = CurrentAccount().SubAcNo;
        r.Password = CurrentAccount().Password;
        QString line;
        if (!BuildRequestRecord(10, r, line)) return;
        conv().job = BalanceJob;
        lines_ = QStringList{line};
        if (bShowMessage && isHidden() && state() != ConversationState::Idle) show();
        AAAConnectMe();
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 201, e.description());
    }
}

void FrmCurrentBalance::SendAuthenticate() {
    try {
        if (Tcp1->state() != ClientSocket::Connected) return;
        setState(ConversationState::LoggingIn);
        SetCaption(QStringLiteral("Send Authenticating"));
        if (!Pump()) return;
        SendAwaited(LoginLine());
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 202, e.description());
    }
}

bool FrmCurrentBalance::SendNextQueued() {
    try {
        if (nextLine_ > lines_.size() - 1) return false;
        SetCaption(QStringLiteral("Sending message %1").arg(nextLine_ + 1));
        SendAwaited(lines_.at(nextLine_));
        ++nextLine_;
        return true;
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 201, e.description());
        return false;
    }
}

void FrmCurrentBalance::LoginAnswer(const QString& answer) {
    SetCaption(QStringLiteral("Authenticate Response received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    if (code != 2) {
        QPointer<FrmCurrentBalance> self(this);
        stalled_ = true;
        Box(QStringLiteral("FrmCurrentBalance - Communication Error while Authenticating"));
        if (self) AwaitAnswer();  // the answer limit ends a window nobody answers
        return;
    }
    if (!AnswerOk(answer)) {
        stalled_ = true;
        AwaitAnswer();
        return;
    }
    RaiseProgress(3);
    SetCaption(QStringLiteral("Authenticate Response received - Connection accepted."));
    if (messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow()) w->AADoUpdateConectionStatus(true);
    if (!Pump()) return;
    setState(ConversationState::Working);
    SetCaption(QStringLiteral("Sending message."));
    if (!Pump()) return;
    SendNextQueued();
}

void FrmCurrentBalance::JobAnswer(const QString& answer) {
    QPointer<FrmCurrentBalance> self(this);
    if (ResponseCode(answer) != BalanceJob) {
        Box(QStringLiteral("Communication Error"));
        if (self) Unload();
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
    balance_ = ReadBalance(answer);
    if (Tcp1->state() == ClientSocket::Connected) Tcp1->close();
    const QString shown = BalanceText(balance_);
    if (bShowCredit_) {
        ui::MsgBox(QStringLiteral("Available Credit ") + shown, ui::Information);
        if (!self) return;
    }
    if (messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow()) w->AADoUpdateBalance(shown);
    Unload();
}

void FrmCurrentBalance::HandlerFailed(const char* where, long number, const QString& description) {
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
