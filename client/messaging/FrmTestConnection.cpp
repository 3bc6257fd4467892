#include "client/messaging/FrmTestConnection.h"

#include <QProgressBar>

#include "client/messaging/clientlogs.h"
#include "platform/net/clientsocket.h"
#include "platform/net/winsock.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
namespace wsa = platform::net::wsa;
using platform::net::ClientSocket;

namespace {

FrameProfile testProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.unloadLog = QStringLiteral("FrmTestConnection UnLoad");
    p.traceTag = QStringLiteral("TestConnection");
    p.show = FrameProfile::Show::Always;
    p.login = FrameProfile::Login::WithSubPassword;
    p.connectingCaption = QStringLiteral("Connecting %1");
    p.stateConnectingCaption = QStringLiteral("Connection %1  State = Connecting");
    p.authenticatingCaption = QStringLiteral("Authenticating");
    p.progressOnConnected = false;
    p.unusable = FrameProfile::Unusable::ReportAndEnd;
    p.ask = FrameProfile::Ask::Always;
    p.giveUpStatus = FrameProfile::GiveUpStatus::Never;
    return p;
}

const QString FailureTitle = QStringLiteral("Connection Test Failure");

}  // namespace

FrmTestConnection::FrmTestConnection() : RequestWindow(testProfile()) {}

void FrmTestConnection::AAATestConnection(qint16 iServer2Test, bool bShowErrormessages) {
    conv().showBoxes = bShowErrormessages;
    typed_ = false;
    conv().slotCounter = iServer2Test < 0 ? 0 : iServer2Test;
    target_ = iServer2Test;
    AAAConnectMe();
}

void FrmTestConnection::AAASpecificSettingsTest(const QString& strIPAddress, qint32 IPort,
                                                bool bShowErrormessages) {
    conv().showBoxes = bShowErrormessages;
    typed_ = true;
    typedHost_ = strIPAddress;
    typedPort_ = IPort;
    conv().slotCounter = 10;
    target_ = 10;
    AAAConnectMe();
}

void FrmTestConnection::NoSlotLeft() {
    if (!typed_) {
        RequestWindow::NoSlotLeft();
        return;
    }
    SetCaption(QStringLiteral("Connecting %1").arg(conv().slotCounter + 1));
    Tcp1->setConnectTimeout(limits().connectMs);
    Tcp1->connectTo(typedHost_.trimmed(), typedPort_);
    Pump();
}

void FrmTestConnection::Tcp1_StateChanged(int state) {
    if (state != ClientSocket::Closed) {
        RequestWindow::Tcp1_StateChanged(state);
        return;
    }
    SetCaption(QStringLiteral("Closed"));
    if (this->state() == ConversationState::Working) {
        Unload();
    } else if (target_ >= 0 || conv().slotCounter > 2) {
        ui::MsgBox(QStringLiteral("Connection failed"));  // the shown window waits for Cancel
    } else if (this->state() == ConversationState::Connecting) {
        AAAConnectMe();
    }
}

void FrmTestConnection::Tcp1_Error(int code, const QString& text) {
    QPointer<FrmTestConnection> self(this);
    const bool final = FinalFailure();
    const QString errorNo = QStringLiteral("Error No. %1\r\n").arg(code);
    switch (code) {
        case wsa::ConnectionAborted:
            Box(errorNo + text, ui::OKOnly, QStringLiteral("Connection Test Error"));
            break;
        case wsa::TimedOut:
        case wsa::ConnectionRefused:
            if (final) {
                Box(errorNo +
                        (code == wsa::TimedOut
                             ? QStringLiteral("Connection Failure. No Response.")
                             : QStringLiteral("Server Not Present or No Response from Server")) +
                        QStringLiteral("\r\nor Server not at that address."),
                    ui::Critical, FailureTitle);
                if (self) Unload();
                return;
            }
            if (code == wsa::ConnectionRefused) {
                SetCaption(QStringLiteral("Error. Try next one"));
                if (!Pump()) return;
            }
            // The socket reports a failed attempt once, with no closed state after it, so the
            // next slot is taken here for a time-out as well as for a refusal.
            AAAConnectMe();
            break;
        default:
            Box(errorNo + text, ui::Critical, QStringLiteral("Connection Test Error"));
            if (self) Unload();
            break;
    }
}

void FrmTestConnection::LoginAnswer(const QString& answer) {
    QPointer<FrmTestConnection> self(this);
    SetProgress(2);
    SetCaption(QStringLiteral("Authenticate Respsonse received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    if (code != 2) {
        Box(QStringLiteral("Communication Error"));  // the shown window waits for Cancel
        return;
    }
    if (!AnswerOk(answer)) {
        const QString caption =
            QStringLiteral("Connection established BUT the User Credentials were rejected.");
        SetCaption(caption);
        ui::MsgBox(caption + QStringLiteral("\r\nResponse was :- ") + answer, ui::Exclamation);
        if (self) Unload();
        return;
    }
    SetCaption(QStringLiteral("Authenticate Respsonse received - Connection accepted."));
    if (!Pump()) return;
    setState(ConversationState::Working);
    const QString caption = QStringLiteral("Connection established and User Credentials accepted.");
    SetCaption(caption);
    ui::MsgBox(caption, ui::Information, QStringLiteral("Connection Test Passed"));
    if (self) Unload();
}

void FrmTestConnection::HandlerFailed(const char* where, long number, const QString& description) {
    if (qstrcmp(where, "SendAuthenticate") == 0) {
        QPointer<FrmTestConnection> self(this);
        Box(QStringLiteral("Error in message preparation. Not sent"));
        if (self) Unload();
        return;
    }
    RequestWindow::HandlerFailed(where, number, description);
}
