#include "client/messaging/FrmSendMyDetails.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QTimer>
#include <cstdlib>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/servicesettings.h"
#include "client/records/programend.h"
#include "platform/net/winsock.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;
namespace wsa = platform::net::wsa;
using platform::net::ClientSocket;

bool& messaging::ServiceContacted() {
    static bool contacted = false;
    return contacted;
}

QString MMessageBuild::BuildReplySettingsRecord() {
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::LoadServiceSettings(account, servers, replies);
    const auto& a = MSMS::CurrentAccount();
    const QChar zero(QLatin1Char('0'));
    QString phone = replies.Forward2PhoneNo.trimmed().left(15);
    phone += QString(15 - phone.size(), QLatin1Char(' '));
    return QStringLiteral("%1").arg(a.SubAcNo, 4, 10, zero) + QString(20, QLatin1Char(' ')) +
           (a.Reply2Computer ? QLatin1Char('1') : zero) +
           (a.ReplyDirectly ? QLatin1Char('1') : zero) +
           QStringLiteral("%1").arg(a.ReplyPort, 5, 10, zero).left(5) +
           QString::number(std::abs(static_cast<int>(replies.Forward2Phone))) + phone +
           QString::number(std::abs(static_cast<int>(replies.Reply2Email))) +
           replies.ReplyEmailAddress.trimmed();
}

namespace MSMS {

FrameProfile DetailsProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmSendDetails Load");
    p.traceTag = QStringLiteral("SendMyDetails");
    p.login = FrameProfile::Login::Plain;
    p.connectingCaption = QStringLiteral("Connecting %1 Please Wait ...");
    p.stateConnectingCaption = QStringLiteral("Connection %1  State = Connecting Please Wait ...");
    p.authenticatingCaption = QStringLiteral("Authenticating");
    p.progressOnConnected = false;
    p.unusable = FrameProfile::Unusable::End;
    p.giveUpStatus = FrameProfile::GiveUpStatus::Never;
    p.onClosed = FrameProfile::OnClosed::UnloadAlways;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.aborted = {ErrorRule::Hide, {}, errorNo, {}, ui::AbortRetryIgnore, false};
    p.timeoutEarly = {ErrorRule::NextSlot, {}, {}, {}, 0, false};
    // A time-out on the last slot ends the request as a dropped connection would.
    p.timeoutLate = {ErrorRule::Unload, {}, {}, {}, 0, false};
    p.refused = {ErrorRule::NextSlot, QStringLiteral("Error. Try next one"), {}, {}, 0, false};
    p.other = {ErrorRule::Hide, {}, {}, {}, 0, false};
    return p;
}

DetailsRequestWindow::DetailsRequestWindow(FrameProfile profile, LoginAnswerRules rules)
    : RequestWindow(std::move(profile)), rules_(rules) {
    conv().showBoxes = false;
}

void DetailsRequestWindow::Begin(bool hide, bool showWindow) {
    setHideMessages(hide);
    for (;;) {
        try {
            if (showWindow && !hide) {
                EnsureLoaded();
                show();
            }
            AAAConnectMe();
            return;
        } catch (const platform::RuntimeError& e) {
            if (hide) {
                LogBatchError(QString(), 201, e.description());
                return;
            }
            if (ui::MsgBox(e.description(), ui::AbortRetryIgnore,
                           QStringLiteral("SMS Send Details")) != ui::Retry)
                return;
        }
    }
}

void DetailsRequestWindow::StartFollowing() {
    std::vector<std::function<void()>> calls;
    calls.swap(following_);
    if (records::ProgramEnding()) return;
    // In the order they came: the first takes a fresh window, the others follow it in turn.
    for (auto& call : calls) QTimer::singleShot(0, QCoreApplication::instance(), std::move(call));
}

int DetailsRequestWindow::Report(const QString& prompt, int flags, const QString& title) {
    return Box(prompt, flags, title);
}

void DetailsRequestWindow::CloseIfConnected() {
    if (Tcp1->state() == ClientSocket::Connected) Tcp1->close();
}

void DetailsRequestWindow::SendAuthenticate() {
    if (Tcp1->state() != ClientSocket::Connected) return;
    setState(ConversationState::LoggingIn);
    SetCaption(profile().authenticatingCaption);
    if (!Pump()) return;
    QString line;
    try {
        line = LoginLine();
    } catch (const platform::RuntimeError&) {
        QPointer<DetailsRequestWindow> self(this);
        Report(QStringLiteral("Error in message preparation. Not sent"));
        if (self) Unload();
        return;
    }
    SendAwaited(line);
}

void DetailsRequestWindow::LoginAnswer(const QString& answer) {
    QPointer<DetailsRequestWindow> self(this);
    SetProgress(2);
    SetCaption(QStringLiteral("Authenticate Respsonse received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    if (code == 2 && AnswerOk(answer)) {
        SetCaption(QStringLiteral("Authenticate Respsonse received - Connection accepted."));
        if (rules_.statusWhenAccepted && messaging::MainWindowLoaded())
            if (auto* w = messaging::MainWindow()) w->AADoUpdateConectionStatus(true);
        if (!Pump()) return;
        setState(ConversationState::Working);
        conv().job = 3;
        SetCaption(QStringLiteral("Connection established and User credentials accepted."));
        const QString request = JobRequest();
        if (self && !isUnloaded()) SendAwaited(request);
        return;
    }
    if (code == 2) {
        const QString caption =
            QStringLiteral("Connection established BUT User credentials rejected.");
        SetCaption(caption);
        if (rules_.statusWhenRejected && messaging::MainWindowLoaded())
            if (auto* w = messaging::MainWindow()) w->AADoUpdateConectionStatus(false);
        Report(caption + QStringLiteral("\r\nResponse was :- ") + answer);
        if (self) Unload();
        return;
    }
    Report(QStringLiteral("Communication Error"));
    if (!self) return;
    if (rules_.unloadOnOtherCode)
        Unload();
    else
        AwaitAnswer();  // the service may still answer; the answer limit ends the wait
}

void DetailsRequestWindow::Tcp1_Error(int code, const QString& text) {
    QPointer<DetailsRequestWindow> self(this);
    RequestWindow::Tcp1_Error(code, text);
    // The socket reports a broken connection by its error alone; a window that ends on the
    // closed state ends here as it would have then.
    if (!self || isUnloaded()) return;
    const auto onClosed = profile().onClosed;
    if (Tcp1->state() == ClientSocket::Closed &&
        (onClosed == FrameProfile::OnClosed::UnloadAlways ||
         (onClosed == FrameProfile::OnClosed::UnloadInJob && IsJobMode())))
        Unload();
}

void DetailsRequestWindow::HandlerFailed(const char* where, long number,
                                         const QString& description) {
    if (qstrcmp(where, "AAAConnectMe") == 0) {
        if (bHideMessages()) return;
        const int answer =
            ui::MsgBox(description, ui::AbortRetryIgnore, QStringLiteral("Send connect"));
        if (answer == ui::Abort) records::EndProgram();
        if (answer == ui::Retry && !isUnloaded()) AAAConnectMe();
        return;
    }
    if (!bHideMessages()) {
        ui::MsgBox(description, ui::AbortRetryIgnore, QStringLiteral("SMS Send Details"));
        return;
    }
    RequestWindow::HandlerFailed(where, number, description);
}

}  // namespace MSMS

using namespace MSMS;

namespace {

FrameProfile myDetailsProfile() {
    FrameProfile p = DetailsProfile();
    p.traceTag.clear();
    return p;
}

}  // namespace

FrmSendMyDetails::FrmSendMyDetails()
    : DetailsRequestWindow(myDetailsProfile(), LoginAnswerRules{true, true, true}) {}

qint16 FrmSendMyDetails::AAASendMySettings(bool hide, qint16 iServer2Use) {
    if (state() != ConversationState::Idle && !isUnloaded()) {
        // An upload is under way (request 07 may be gone already): the settings saved since
        // then go in an upload of their own once it ends. Starting over here would move the
        // slot loop on and lose both uploads.
        again_ = true;
        againCall_ = {hide, iServer2Use};
        return 0;
    }
    if (iServer2Use != 0) {
        conv().lastSlot = iServer2Use;
        conv().slotCounter = static_cast<qint16>(iServer2Use - 1);
        conv().allSlotsWanted = false;
    } else {
        conv().lastSlot = 10;
    }
    Begin(hide, true);
    return 0;
}

QString FrmSendMyDetails::JobRequest() {
    // Built now, so the service gets the settings as they stand when it is sent.
    return QStringLiteral("07 ") + MMessageBuild::BuildReplySettingsRecord();
}

void FrmSendMyDetails::JobAnswer(const QString& answer) {
    QPointer<FrmSendMyDetails> self(this);
    SetProgress(2);
    if (ResponseCode(answer) == 7) {
        if (AnswerOk(answer)) {
            SetCaption(QStringLiteral("Delivery was successful."));
            messaging::ServiceContacted() = true;
            if (!Pump()) return;
        }
    } else {
        Report(QStringLiteral("Communication Error"));
        if (!self) return;
    }
    CloseIfConnected();
    Unload();
}

void FrmSendMyDetails::Tcp1_Error(int code, const QString& text) {
    // Every error moves on to the next slot of the range.
    QPointer<FrmSendMyDetails> self(this);
    if (code == wsa::ConnectionAborted) {
        Report(QStringLiteral("Error No. %1\r\n%2").arg(code).arg(text), ui::AbortRetryIgnore);
        if (!self || isUnloaded()) return;
        hide();
    } else if (code == wsa::ConnectionRefused) {
        SetCaption(QStringLiteral("Error. Try next one"));
        if (!Pump()) return;
    } else if (code != wsa::TimedOut) {
        hide();
    }
    AAAConnectMe();
}

void FrmSendMyDetails::Unloading() {
    CloseIfConnected();
    if (!again_) return;
    const Call call = againCall_;
    QTimer::singleShot(0, QCoreApplication::instance(), [call] {
        ui::Forms::instance<FrmSendMyDetails>()->AAASendMySettings(call.hide, call.server);
    });
}
