/*
 * Tests a connection to the messaging service: a ConnectionTest connects either to a stored slot
 * (a negative number means the slots in turn, from the first) or to a typed host and port, sends
 * the login with the sub-password, and tells the outcome in a box before ending as Done or Failed.
 * Every test goes through one queue with Reentry::Restart, so a new test replaces the one under
 * way. The socket's errors, its closing and the login answer drive the end, and a QPointer to the
 * test is taken before each box so End is skipped once the test is gone.
 */
#include "client/messaging/connectiontest.h"

#include <QPointer>

#include "client/messaging/hosts.h"
#include "platform/net/clientsocket.h"
#include "platform/net/winsock.h"
#include "platform/ui/messagebox.h"

namespace MSMS {

namespace ui = platform::ui;
namespace wsa = platform::net::wsa;
using platform::net::ClientSocket;

namespace {
const QString TestFailureTitle = QStringLiteral("Connection Test Failure");
const QString TestErrorTitle = QStringLiteral("Connection Test Error");
}  // namespace

FrameProfile ConnectionTest::Profile() {
    FrameProfile p = FrameProfile::Frame();
    // The window's unload writes the send-log line: a test replaced by the next one is not
    // an unload.
    p.traceTag = QStringLiteral("TestConnection");
    p.show = FrameProfile::Show::Always;
    p.login = FrameProfile::Login::WithSubPassword;
    p.connectingCaption = QStringLiteral("Connecting %1");
    p.stateConnectingCaption = QStringLiteral("Connection %1  State = Connecting");
    p.authenticatingCaption = QStringLiteral("Authenticating");
    p.progressOnConnected = false;
    p.unusable = FrameProfile::Unusable::ReportAndEnd;
    p.ask = FrameProfile::Ask::Always;
    return p;
}

ConnectionTest::ConnectionTest(qint16 iServer2Test, bool bShowErrormessages,
                               ConversationContext context, QObject* parent)
    : Conversation(Profile(), std::move(context), parent), target_(iServer2Test) {
    showBoxes = bShowErrormessages;
    // A negative target starts at slot 0 and may fail over to the slots after it; any other value
    // starts at that slot.
    slotCounter = iServer2Test < 0 ? 0 : iServer2Test;
    job = 2;
}

ConnectionTest::ConnectionTest(QString host, qint32 port, bool bShowErrormessages,
                               ConversationContext context, QObject* parent)
    : Conversation(Profile(), std::move(context), parent),
      target_(TypedTarget),
      typed_(true),
      typedHost_(std::move(host)),
      typedPort_(port) {
    showBoxes = bShowErrormessages;
    // The typed test's counter is TypedTarget, so the search for a slot ends in NoSlotLeft, where
    // the typed host is tried.
    slotCounter = TypedTarget;
    job = 2;
}

ConversationQueue& ConnectionTests() {
    // One queue for every test, made on the first call.
    static auto* queue = new ConversationQueue(Reentry::Restart);
    return *queue;
}

void TestConnection(qint16 iServer2Test, bool bShowErrormessages,
                    const ConversationContext& context) {
    // The test is only made when the queue runs the factory; the lambda holds copies of the
    // arguments until then.
    ConnectionTests().submit([=]() -> Conversation* {
        return new ConnectionTest(iServer2Test, bShowErrormessages, context);
    });
}

void TestTypedConnection(const QString& host, qint32 port, bool bShowErrormessages,
                         const ConversationContext& context) {
    ConnectionTests().submit([=]() -> Conversation* {
        return new ConnectionTest(host, port, bShowErrormessages, context);
    });
}

// The typed test has no stored slot: its one attempt goes where the counter has passed them all.
void ConnectionTest::NoSlotLeft() {
    if (!typed_) {
        Conversation::NoSlotLeft();
        return;
    }
    // The caption counts attempts from 1, so it shows the counter plus one.
    SetCaption(QStringLiteral("Connecting %1").arg(slotCounter + 1));
    socket()->setConnectTimeout(limits().connectMs);
    socket()->connectTo(typedHost_.trimmed(), typedPort_);
    Pump();
}

void ConnectionTest::StateChanged(int state) {
    if (state != ClientSocket::Closed) {
        Conversation::StateChanged(state);
        return;
    }
    SetCaption(QStringLiteral("Closed"));
    // A close once the login was accepted is the test's normal end.
    if (IsWorking()) {
        End(Outcome::Done);
    } else if (target_ < 0 && slotCounter <= 2 && this->state() == ConversationState::Connecting) {
        ConnectNext();
    } else if (target_ < 0 && usableSlotAhead(slotCounter) && FailOverAtClose()) {
        // Closed with only the login sent: the next slot may serve.
    } else {
        // The connection went before the login was answered: nothing more will come.
        QPointer<ConnectionTest> self(this);
        if (answeredNotAsService())
            Box(notServiceTrouble(), ui::Critical, TestFailureTitle, true);
        else
            Box(QStringLiteral("Connection failed: ") + SlotName() +
                    QStringLiteral(" closed the connection before it answered."),
                0, QString(), true);
        if (self) End(Outcome::Failed);
    }
}

void ConnectionTest::SocketError(int code, const QString& text) {
    QPointer<ConnectionTest> self(this);
    // Whether this was the last attempt is read before any box or pump can change the
    // conversation.
    const bool final = FinalFailure();
    const QString errorNo = QStringLiteral("Error No. %1\r\n").arg(code);
    switch (code) {
        case wsa::ConnectionAborted:
            Box(errorNo + text, ui::OKOnly, TestErrorTitle);
            if (self) End(Outcome::Failed);
            break;
        case wsa::TimedOut:
        case wsa::ConnectionRefused:
            if (final) {
                Box(errorNo +
                        (code == wsa::TimedOut
                             ? QStringLiteral("Connection Failure. No Response.")
                             : QStringLiteral("Server Not Present or No Response from Server")) +
                        QStringLiteral("\r\nor Server not at that address."),
                    ui::Critical, TestFailureTitle);
                if (self) End(Outcome::Failed);
                return;
            }
            if (code == wsa::ConnectionRefused) {
                SetCaption(QStringLiteral("Error. Try next one"));
                // A false Pump means the test is no longer to be driven, so nothing more is done
                // here.
                if (!Pump()) return;
            }
            // The socket reports a failed attempt once, with no closed state after it, so the
            // next slot is taken here for a time-out as well as for a refusal.
            ConnectNext();
            break;
        default:
            Box(errorNo + text, ui::Critical, TestErrorTitle);
            if (self) End(Outcome::Failed);
            break;
    }
}

void ConnectionTest::LoginAnswer(const QString& answer) {
    QPointer<ConnectionTest> self(this);
    SetProgress(2);
    SetCaption(QStringLiteral("Authenticate Respsonse received."));
    if (!Pump()) return;
    // The answer must carry code 2, the login's; any other code is a communication error rather
    // than a refusal of the credentials.
    const qint16 code = ResponseCode(answer);
    if (code != 2) {
        Box(QStringLiteral("Communication Error"));
        if (self) End(Outcome::Failed);
        return;
    }
    if (!AnswerOk(answer)) {
        const QString caption =
            QStringLiteral("Connection established BUT the User Credentials were rejected.");
        SetCaption(caption);
        Box(caption + QStringLiteral("\r\nResponse was :- ") + answer, ui::Exclamation, QString(),
            true);
        if (self) End(Outcome::Failed);
        return;
    }
    SetCaption(QStringLiteral("Authenticate Respsonse received - Connection accepted."));
    if (!Pump()) return;
    // The state becomes Working before the box, so a close while the box is up ends the test as
    // Done in StateChanged.
    setState(ConversationState::Working);
    const QString caption = QStringLiteral("Connection established and User Credentials accepted.");
    SetCaption(caption);
    Box(caption, ui::Information, QStringLiteral("Connection Test Passed"), true);
    if (self) End(Outcome::Done);
}

void ConnectionTest::NotTheService() {
    QPointer<ConnectionTest> self(this);
    // Closing the socket may itself end the test through StateChanged, hence the check that it
    // still lives and is not over.
    socket()->close();
    if (!self || isOver()) return;
    Box(notServiceTrouble(), ui::Critical, TestFailureTitle, true);
    if (self) End(Outcome::Failed);
}

void ConnectionTest::HandlerFailed(const char* where, long number, const QString& description) {
    // A failure while preparing the login gets its own box and ends the test; failures in any
    // other handler go to the base class.
    if (qstrcmp(where, "SendAuthenticate") == 0) {
        QPointer<ConnectionTest> self(this);
        Box(QStringLiteral("Error in message preparation. Not sent"));
        if (self) End(Outcome::Failed);
        return;
    }
    Conversation::HandlerFailed(where, number, description);
}

}  // namespace MSMS
