#include "client/messaging/requestframe.h"

#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <exception>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/sockettrace.h"
#include "platform/base/events.h"
#include "platform/net/winsock.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace MSMS {

namespace ui = platform::ui;
namespace wsa = platform::net::wsa;

namespace {

// Answers that only say whether a request was taken: columns 4-5 are all they hold, so they are
// taken as soon as those arrived and a batch waits for nothing more.
bool isAcknowledgement(const QString& code) {
    return code == QLatin1String("01") || code == QLatin1String("02") ||
           code == QLatin1String("07");
}

}  // namespace

ConversationLimits& RequestLimits() {
    static ConversationLimits limits;
    return limits;
}

qint16 ResponseCode(const QString& answer) {
    int value = 0;
    int digits = 0;
    for (int i = 0; i < 2 && i < answer.size() && answer[i].isDigit(); ++i, ++digits)
        value = value * 10 + answer[i].digitValue();
    return digits == 0 ? 0 : static_cast<qint16>(value);
}

bool AnswerOk(const QString& answer) { return answer.mid(3, 2) == QLatin1String("Ok"); }

QString AnswerRest(const QString& answer) { return answer.mid(3); }

QString TryAgainQuestion() {
    return QStringLiteral(
        "Have tried to connect to the service without success.\r\n"
        "\r\n"
        "Most common Possible causes :-\r\n"
        "  You dont have internet access at the moment.\r\n"
        "  Your connection settings, such as Proxy Server are wrong.\r\n"
        "  Firewall settings are preventing communication.\r\n"
        "  The SMS service is temporarily unavailable.\r\n"
        "\r\n"
        "Try to send again?");
}

FrameProfile FrameProfile::Frame() {
    FrameProfile p;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.aborted = {ErrorRule::Unload, {}, errorNo, {}, ui::OKOnly, false};
    p.timeoutEarly = {ErrorRule::NextSlot, {}, {}, {}, 0, false};
    p.timeoutLate = {ErrorRule::Unload,
                     {},
                     QStringLiteral("Error No. %1\r\nUnable to connect with the Message Server"),
                     {},
                     ui::OKOnly,
                     false};
    p.refused = {ErrorRule::NextSlot, QStringLiteral("Send Error. Try next one"), {}, {}, 0, false};
    p.other = {ErrorRule::NextSlot, {}, {}, {}, 0, false};
    return p;
}

RequestWindow::RequestWindow(FrameProfile profile, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      profile_(std::move(profile)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(profile_.caption);
    setFixedSize(312, 84);  // 4680 x 1260 twips
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 4);
    ProgressBar1->setValue(0);
    ProgressBar1->setGeometry(8, 8, 296, 24);
    MyButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    MyButton1->setObjectName(QStringLiteral("MyButton1"));
    MyButton1->setGeometry(116, 44, 80, 28);
    platform::ui::EnterPressesFocusedButton(this);
    Tcp1 = new platform::net::ClientSocket(this);
    portOffset_ = profile_.portOffset;
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, &RequestWindow::onAnswerLimit);
    quietTimer_.setSingleShot(true);
    connect(&quietTimer_, &QTimer::timeout, this, &RequestWindow::onQuiet);
    connect(MyButton1, &QPushButton::clicked, this, [this] { Unload(); });
    connect(Tcp1, &platform::net::ClientSocket::stateChanged, this, &RequestWindow::onStateChanged);
    connect(Tcp1, &platform::net::ClientSocket::errorOccurred, this, &RequestWindow::onError);
    connect(Tcp1, &platform::net::ClientSocket::dataArrived, this, &RequestWindow::onDataArrived);
}

RequestWindow::~RequestWindow() = default;

template <typename F>
void RequestWindow::trapped(const char* where, F&& step) {
    try {
        step();
    } catch (const platform::RuntimeError& e) {
        HandlerFailed(where, e.number(), e.description());
    } catch (const std::exception& e) {
        HandlerFailed(where, platform::err::Unspecified, QString::fromUtf8(e.what()));
    }
}

bool RequestWindow::Pump() {
    QPointer<RequestWindow> self(this);
    platform::doEvents();
    return self && !self->unloaded_;
}

void RequestWindow::SetCaption(const QString& text) { setWindowTitle(text); }

void RequestWindow::RaiseProgress(int value) {
    if (ProgressBar1->value() < value) ProgressBar1->setValue(value);
}

int RequestWindow::Box(const QString& prompt, int flags, const QString& title, bool always) {
    if (!bShowForm && !always) return 0;
    return ui::MsgBox(prompt, flags, title);
}

bool RequestWindow::SendAwaited(const QString& text) {
    if (!Tcp1->send(text)) return false;
    wrote_ = true;
    expectedCode_ = text.left(2);
    answerTimer_.start(RequestLimits().answerMs);
    return true;
}

void RequestWindow::AwaitAnswer() { answerTimer_.start(RequestLimits().answerMs); }

bool RequestWindow::SendUnanswered(const QString& text) {
    if (!Tcp1->send(text)) return false;
    wrote_ = true;
    return true;
}

QString RequestWindow::LoginLine() const {
    MessageRecord r;
    r.Code = 2;
    r.AcNo = ToInt32(LeadingNumber(CurrentAccount().AcNoText));
    r.SubAcNo = CurrentAccount().SubAcNo;
    r.Password = CurrentAccount().Password;
    if (profile_.login == FrameProfile::Login::WithSubPassword)
        r.SubAcPassword = CurrentAccount().SubAcPassword;
    QString line;
    QString reason;
    if (!BuildRequestRecord(2, r, line, &reason))
        throw platform::RuntimeError(FieldTooWide, reason);
    return line;
}

void RequestWindow::EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    trapped("Load", [this] { Loaded(); });
}

void RequestWindow::Loaded() {
    if (!profile_.loadLog.isEmpty()) LogSendItem(QString(), 2, profile_.loadLog);
    const bool show = profile_.show == FrameProfile::Show::Always ||
                      (profile_.show == FrameProfile::Show::WhenFlag && bShowForm);
    if (show) this->show();
    if (profile_.colour) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(32, 112, 175));
        setPalette(pal);
        setAutoFillBackground(true);
    }
    if (!profile_.traceTag.isEmpty()) EnableSocketTrace(*Tcp1, profile_.traceTag);
}

void RequestWindow::AAAConnectMe() {
    trapped("AAAConnectMe", [this] {
        EnsureLoaded();
        connectStepSlot_ = slotCounter_;
        givingUp_ = false;
        while (!unloaded_) {
            mode_ = 1;
            ProgressBar1->setValue(1);
            if (slotCounter_ >= 3 || slotCounter_ >= lastSlot_) {
                givingUp_ = true;
                NoSlotLeft();
                return;
            }
            const ServerSlot slot = ServerTable()[slotCounter_ + 1];
            if (!slot.usable()) {
                if (profile_.unusable == FrameProfile::Unusable::Skip) {
                    if (profile_.unusableSetsProgress) ProgressBar1->setValue(2);
                    ++slotCounter_;
                    continue;
                }
                ProgressBar1->setValue(2);
                if (profile_.unusable == FrameProfile::Unusable::ReportAndEnd)
                    Box(QStringLiteral(
                            "No valid connection settings to test connection to server %1")
                            .arg(slotCounter_ + 1),
                        ui::Critical, QStringLiteral("SMS Test"),
                        profile_.show == FrameProfile::Show::Always);
                Unload();
                return;
            }
            connectStepSlot_ = slotCounter_;
            SetCaption(profile_.captionPrefix + profile_.connectingCaption.arg(slotCounter_ + 1));
            ++slotCounter_;
            wrote_ = false;
            pending_.clear();
            expectedCode_.clear();
            tailPossible_ = false;
            quietTimer_.stop();
            answerTimer_.stop();
            Tcp1->setConnectTimeout(RequestLimits().connectMs);
            Tcp1->connectTo(slot.Host, slot.Port + portOffset_);
            Pump();
            return;
        }
    });
}

void RequestWindow::NoSlotLeft() {
    const bool ask = profile_.ask == FrameProfile::Ask::Always ||
                     (profile_.ask == FrameProfile::Ask::WhenShown && bShowForm);
    if (ask) {
        QPointer<RequestWindow> self(this);
        const int answer =
            ui::MsgBox(TryAgainQuestion(), ui::YesNo | ui::Exclamation | ui::DefaultButton2,
                       QStringLiteral("Send Error"));
        if (!self || unloaded_) return;
        if (answer == ui::Yes) {
            slotCounter_ = 0;
            AAAConnectMe();
            return;
        }
    }
    bool status = false;
    switch (profile_.giveUpStatus) {
        case FrameProfile::GiveUpStatus::Never:
            break;
        case FrameProfile::GiveUpStatus::Always:
            status = true;
            break;
        case FrameProfile::GiveUpStatus::HiddenOrAllSlots:
            status = !ask || allSlotsWanted_;
            break;
    }
    if (status && messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow()) w->AADoUpdateConectionStatus(false);
    Unload();
}

void RequestWindow::onStateChanged(int state) {
    if (unloaded_) return;
    trapped("Tcp1_StateChanged", [&] { Tcp1_StateChanged(state); });
}

void RequestWindow::Tcp1_StateChanged(int state) {
    const QString& prefix = profile_.captionPrefix;
    switch (state) {
        case platform::net::ClientSocket::Closed:
            SetCaption(prefix + QStringLiteral("Closed"));
            if (!pending_.isEmpty() && !dispatching_) {
                // What arrived before the close is the answer, however short.
                if (tailPossible_) dropTail();
                if (!pending_.isEmpty()) takeAnswer(false);
                if (unloaded_) return;
            }
            if (profile_.onClosed == FrameProfile::OnClosed::UnloadAlways ||
                (profile_.onClosed == FrameProfile::OnClosed::UnloadInJob && IsJobMode()))
                Unload();
            break;
        case platform::net::ClientSocket::Connecting:
            SetCaption(prefix + profile_.stateConnectingCaption.arg(slotCounter_));
            break;
        case platform::net::ClientSocket::Connected:
            if (profile_.progressOnConnected) RaiseProgress(2);
            SetCaption(prefix + QStringLiteral("Connected"));
            if (mode_ == 1) {
                if (profile_.login == FrameProfile::Login::None)
                    Connected();
                else
                    SendAuthenticate();
            }
            break;
        case platform::net::ClientSocket::Closing:
            SetCaption(prefix + QStringLiteral("Closing"));
            break;
        default:
            break;
    }
}

void RequestWindow::Connected() {}

void RequestWindow::SendAuthenticate() {
    trapped("SendAuthenticate", [this] {
        // A connection gone before its login left nothing that could end the window: it ends
        // within the answer limit instead of waiting for ever.
        if (Tcp1->state() != platform::net::ClientSocket::Connected) return AwaitAnswer();
        mode_ = 2;
        SetCaption(profile_.captionPrefix + profile_.authenticatingCaption);
        if (!Pump()) return;
        if (!SendAwaited(LoginLine())) AwaitAnswer();
    });
}

void RequestWindow::onError(int code, const QString& text) {
    if (unloaded_) return;
    QPointer<RequestWindow> self(this);
    trapped("Tcp1_Error", [&] { Tcp1_Error(code, text); });
    if (self && !unloaded_) trapped("Tcp1_Error", [&] { EndAfterClosingError(code, text); });
}

// An error can leave the socket closed without a closed state to follow (a host that does not
// resolve): a window that ends on the closed state would wait for ever. It ends now, or, when
// nothing was sent yet and it fails over on a refusal, tries its next slot.
void RequestWindow::EndAfterClosingError(int code, const QString& text) {
    if (mode_ == 0 || Tcp1->state() != platform::net::ClientSocket::Closed) return;
    const bool endsOnClose =
        profile_.onClosed == FrameProfile::OnClosed::UnloadAlways ||
        (profile_.onClosed == FrameProfile::OnClosed::UnloadInJob && IsJobMode());
    if (!endsOnClose) return;
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : Error No. %2 %3 (server %4)")
                    .arg(QLatin1String(metaObject()->className()))
                    .arg(code)
                    .arg(text)
                    .arg(slotCounter_));
    answerTimer_.stop();
    if (!wrote_ && profile_.refused.action == ErrorRule::NextSlot)
        AAAConnectMe();
    else
        Unload();
}

void RequestWindow::Tcp1_Error(int code, const QString& text) {
    pending_.clear();
    quietTimer_.stop();
    switch (code) {
        case wsa::ConnectionAborted:
            ApplyErrorRule(profile_.aborted, code, text);
            break;
        case wsa::TimedOut:
            ApplyErrorRule(
                mode_ == 1 && slotCounter_ < 3 ? profile_.timeoutEarly : profile_.timeoutLate, code,
                text);
            break;
        case wsa::ConnectionRefused:
            ApplyErrorRule(profile_.refused, code, text);
            break;
        default:
            ApplyErrorRule(profile_.other, code, text);
            break;
    }
}

void RequestWindow::ApplyErrorRule(const ErrorRule& rule, int code, const QString& text) {
    if (rule.action == ErrorRule::NextSlot || rule.action == ErrorRule::Unload) answerTimer_.stop();
    if (!rule.caption.isEmpty()) {
        SetCaption(rule.caption);
        if (!Pump()) return;
    }
    if (!rule.message.isEmpty()) {
        QPointer<RequestWindow> self(this);
        QString message = rule.message;
        message.replace(QLatin1String("%1"), QString::number(code))
            .replace(QLatin1String("%2"), text);
        Box(message, rule.flags, rule.title, rule.always);
        if (!self || unloaded_) return;
    }
    switch (rule.action) {
        case ErrorRule::NextSlot:
            AAAConnectMe();
            break;
        case ErrorRule::Unload:
            Unload();
            break;
        case ErrorRule::Hide:
            hide();
            break;
        case ErrorRule::Stay:
            break;
    }
}

void RequestWindow::onDataArrived() {
    if (unloaded_) return;
    pending_ += Tcp1->receive();
    if (dispatching_) {
        // An answer handler is still running (it let events run): this answer follows it.
        deferred_ = true;
        return;
    }
    takePendingAnswer();
}

// The service ends no answer with a terminator and a read may hold any part of one. An
// acknowledgement is taken at its "Ok" and the end of the replies at its code; any other answer
// once the connection has been quiet for a moment.
void RequestWindow::takePendingAnswer() {
    if (tailPossible_ && !pending_.isEmpty()) dropTail();
    if (pending_.isEmpty()) return;
    if (!pendingComplete()) {
        quietTimer_.start(RequestLimits().quietMs);
        return;
    }
    takeAnswer(true);
}

bool RequestWindow::pendingComplete() const {
    if (isAcknowledgement(expectedCode_)) return pending_.size() >= 5;
    return expectedCode_ == QLatin1String("06") && pending_.startsWith(QLatin1String("99"));
}

void RequestWindow::takeAnswer(bool restMayFollow) {
    const QString answer = pending_;
    pending_.clear();
    quietTimer_.stop();
    answerTimer_.stop();
    tailPossible_ = restMayFollow;
    dispatchAnswer(answer);
}

// After an answer taken at its "Ok", text that does not begin as the awaited answer does is
// the rest of the one before. Another code followed by a non-digit still counts as an answer (a
// wrong one); within the rest, the awaited code with its "Ok" starts the answer that followed.
void RequestWindow::dropTail() {
    if (expectedCode_.isEmpty()) return;
    if (pending_.size() < 2 && expectedCode_.startsWith(pending_)) return;  // its code is coming
    const auto startsAnswer = [this](const QString& t) {
        if (t.startsWith(expectedCode_)) return true;
        if (expectedCode_ == QLatin1String("06") && t.startsWith(QLatin1String("99"))) return true;
        return t.size() >= 2 && t[0].isDigit() && t[1].isDigit() &&
               (t.size() == 2 || !t[2].isDigit());
    };
    if (startsAnswer(pending_)) {
        tailPossible_ = false;
        return;
    }
    qsizetype at = -1;
    for (qsizetype k = 1; at < 0 && k + 5 <= pending_.size(); ++k)
        if (QStringView(pending_).mid(k, 2) == expectedCode_ && !pending_[k - 1].isDigit() &&
            QStringView(pending_).mid(k + 3, 2).compare(QLatin1String("Ok"), Qt::CaseInsensitive) ==
                0)
            at = k;
    const QString rest = at < 0 ? pending_ : pending_.left(at);
    pending_ = at < 0 ? QString() : pending_.mid(at);
    if (at >= 0) tailPossible_ = false;
    LogSendItem(QString(), 3, QStringLiteral("Rest of the answer before: ") + rest);
}

void RequestWindow::onQuiet() {
    if (unloaded_ || dispatching_ || pending_.isEmpty()) return;
    takeAnswer(false);
}

void RequestWindow::dispatchAnswer(const QString& answer) {
    QPointer<RequestWindow> self(this);
    dispatching_ = true;
    trapped("Tcp1_DataArrived", [&] {
        SetCaption(profile_.captionPrefix + QStringLiteral("SMS Server Response Received."));
        if (!Pump()) return;
        if (mode_ == 2)
            LoginAnswer(answer);
        else if (IsJobMode())
            JobAnswer(answer);
    });
    if (!self) return;
    dispatching_ = false;
    if (deferred_ && !unloaded_) {
        deferred_ = false;
        QTimer::singleShot(0, this, [this] {
            if (!unloaded_ && !dispatching_) takePendingAnswer();
        });
    }
}

void RequestWindow::LoginAnswer(const QString& answer) {
    SetCaption(QStringLiteral("Authenticate Response received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    if (code == 2 && AnswerOk(answer)) {
        RaiseProgress(3);
        SetCaption(QStringLiteral("Authenticate Response received - Connection accepted."));
        if (!Pump()) return;
        LoginAccepted();
    } else {
        LoginNotAccepted(code, answer);
    }
}

void RequestWindow::LoginNotAccepted(qint16 code, const QString& answer) {
    Q_UNUSED(answer);
    if (code != 2) Box(QStringLiteral("Communication Error"));
}

void RequestWindow::LoginAccepted() { mode_ = iJobtoPerform; }

void RequestWindow::onAnswerLimit() {
    if (unloaded_) return;
    if (!pending_.isEmpty()) {
        takeAnswer(false);
        return;
    }
    trapped("AnswerTimedOut", [this] { AnswerTimedOut(); });
}

void RequestWindow::AnswerTimedOut() {
    LogSendItem(
        SendErrorLogFile, 5,
        QStringLiteral("%1 : no answer from the service within %2 seconds (mode %3, server %4)")
            .arg(metaObject()->className())
            .arg(RequestLimits().answerMs / 1000.0)
            .arg(mode_)
            .arg(slotCounter_));
    Tcp1->close();
    Unload();
}

void RequestWindow::HandlerFailed(const char* where, long number, const QString& description) {
    if (qstrcmp(where, "SendAuthenticate") == 0) {
        QPointer<RequestWindow> self(this);
        // A value too wide for its column (a long password) would shift the login's fields.
        if (number == FieldTooWide) Box(QStringLiteral("Error in message preparation. Not sent"));
        if (!self) return;
        if (messaging::DebugMode())
            Box(QStringLiteral("%1  No. %2").arg(description).arg(number), ui::OKOnly,
                QStringLiteral("Debug"), true);
        LogSendItem(SendErrorLogFile, 555, description);
        Unload();
        return;
    }
    if (qstrcmp(where, "AAAConnectMe") == 0) return;  // the connect step ends silently
    LogBatchError(QString(), 301, QStringLiteral("%1 %2").arg(QLatin1String(where), description));
}

void RequestWindow::Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    answerTimer_.stop();
    quietTimer_.stop();
    try {
        Unloading();
    } catch (const std::exception&) {
        // Unloading goes on whatever a window's own last step reports.
    }
    if (!profile_.unloadLog.isEmpty()) LogSendItem(QString(), 2, profile_.unloadLog);
    ui::Forms::unload(this);
}

}  // namespace MSMS
