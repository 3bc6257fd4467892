#include "client/messaging/conversation.h"

#include <QMetaMethod>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "client/messaging/answerframing.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/sockettrace.h"
#include "platform/base/error.h"
#include "platform/base/events.h"
#include "platform/net/winsock.h"
#include "platform/ui/messagebox.h"

namespace MSMS {

namespace ui = platform::ui;
namespace wsa = platform::net::wsa;
using platform::net::ClientSocket;

namespace {

const int outcomeType = qRegisterMetaType<MSMS::Outcome>();
// The first characters of what a slot said that is no answer of the service, shown to the user.
constexpr qsizetype kStrangeShown = 60;

}  // namespace

ConversationLimits& RequestLimits() {
    static ConversationLimits limits;
    return limits;
}

ConversationContext ConversationContext::Program() {
    ConversationContext c;
    c.account = &CurrentAccount();
    c.servers = &ServerTable();
    c.limits = &RequestLimits();
    c.hosts = &messaging::InstalledHosts();
    return c;
}

const messaging::Hosts& ConversationContext::hostsOrProgram() const {
    return hosts ? *hosts : messaging::InstalledHosts();
}

qint16 ResponseCode(const QString& answer) { return ReadAnswerHead(answer).code; }

bool AnswerOk(const QString& answer) { return ReadAnswerHead(answer).ok(); }

QString AnswerRest(const QString& answer) { return answer.mid(ReadAnswerHead(answer).textFrom); }

QString TryAgainQuestion(const QStringList& troubles) {
    const QString head = QStringLiteral("Have tried to connect to the service without success.\r\n\r\n");
    const QString again = QStringLiteral("Try to send again?");
    const bool answered = std::any_of(troubles.begin(), troubles.end(), [](const QString& t) {
        return t.contains(QLatin1String("answered"));
    });
    const QString seen = troubles.isEmpty() ? QString() : troubles.join(QStringLiteral("\r\n")) +
                                                              QStringLiteral("\r\n\r\n");
    if (answered) return head + seen + again;
    return head + seen +
           QStringLiteral(
               "Most common Possible causes :-\r\n"
               "  You dont have internet access at the moment.\r\n"
               "  Your connection settings, such as Proxy Server are wrong.\r\n"
               "  Firewall settings are preventing communication.\r\n"
               "  The SMS service is temporarily unavailable.\r\n"
               "\r\n") +
           again;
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

Conversation::Conversation(FrameProfile profile, ConversationContext context, QObject* parent)
    : QObject(parent), profile_(std::move(profile)), context_(std::move(context)) {
    Q_UNUSED(outcomeType);
    const ConversationContext program = ConversationContext::Program();
    if (!context_.account) context_.account = program.account;
    if (!context_.servers) context_.servers = program.servers;
    if (!context_.limits) context_.limits = program.limits;
    if (!context_.hosts) context_.hosts = program.hosts;
    if (!context_.clock) context_.clock = program.clock;
    socket_ = new ClientSocket(this);
    portOffset = profile_.portOffset;
    // A wait of 3.5 s ends at 3.5 s, not at the 5 % earlier a coarse timer allows.
    for (QTimer* t : {&answerTimer_, &quietTimer_, &heldTimer_, &lingerTimer_, &deadlineTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&answerTimer_, &QTimer::timeout, this, &Conversation::onAnswerLimit);
    connect(&quietTimer_, &QTimer::timeout, this, &Conversation::onQuiet);
    connect(&heldTimer_, &QTimer::timeout, this, &Conversation::onHeldQuiet);
    connect(&lingerTimer_, &QTimer::timeout, this, &Conversation::endLingering);
    connect(&deadlineTimer_, &QTimer::timeout, this, &Conversation::onDeadline);
    connect(socket_, &ClientSocket::stateChanged, this, &Conversation::onStateChanged);
    connect(socket_, &ClientSocket::errorOccurred, this, &Conversation::onError);
    connect(socket_, &ClientSocket::dataArrived, this, &Conversation::onDataArrived);
}

Conversation::~Conversation() = default;

template <typename F>
void Conversation::trapped(const char* where, F&& step) {
    try {
        step();
    } catch (const platform::RuntimeError& e) {
        HandlerFailed(where, e.number(), e.description());
    } catch (const std::exception& e) {
        HandlerFailed(where, platform::err::Unspecified, QString::fromUtf8(e.what()));
    }
}

QString Conversation::kindName() const { return QLatin1String(metaObject()->className()); }

bool Conversation::Pump() {
    QPointer<Conversation> self(this);
    platform::doEvents();
    return self && !self->ended();
}

void Conversation::SetCaption(const QString& text) { emit captionChanged(text); }

void Conversation::SetProgress(int value) {
    progress_ = value;
    emit progressChanged(value);
}

void Conversation::RaiseProgress(int value) {
    if (progress_ < value) SetProgress(value);
}

int Conversation::Box(const QString& prompt, int flags, const QString& title, bool always) {
    if (!showBoxes && !always) return 0;
    told_ = true;
    const BoxRequest box{prompt, flags, title};
    if (!isSignalConnected(QMetaMethod::fromSignal(&Conversation::boxRequested)))
        return ui::MsgBox(box.prompt, box.flags, box.title);
    int answer = 0;
    emit boxRequested(box, &answer);
    return answer;
}

bool Conversation::SendAwaited(const QString& text) {
    // Strict turns: what came while the handler of the answer before ran is that answer's, and
    // so is what the connection holds now, before the request goes. Read after it, text of an
    // answer taken at the quiet that looks like the awaited head could not be told from it.
    if (dispatching_ && last_.atQuiet) {
        QPointer<Conversation> self(this);
        socket_->readWaiting();
        if (!self || ended()) return false;
        pending_ += socket_->receive();
    }
    if (dispatching_ && !pending_.isEmpty()) {
        beforeRequest_ += std::exchange(pending_, {});
        deferred_ = false;
    }
    if (!socket_->send(text)) return false;
    wrote_ = true;
    expectedCode_ = text.left(2);
    sentAt_.start();
    answerTimer_.start(limits().answerMs);
    deadlineTimer_.start(deadlineMs());
    return true;
}

// The answer must begin within the answer limit and be whole within its kind's last rest
// after that, however its bytes come.
int Conversation::deadlineMs() const {
    return limits().answerMs + std::max({limits().unfinishedMs, limits().lastRestMs,
                                         KindOfAnswer(expectedCode_).restMs});
}

bool Conversation::AnswerWaiting() {
    QPointer<Conversation> self(this);
    socket_->readWaiting();
    if (!self || ended()) return false;
    pending_ += socket_->receive();
    // Only an answer to this conversation's requests, and not one inside junk: a head behind a
    // byte the service never writes begins nothing.
    const QString came = beforeRequest_ + held_.text + pending_;
    QStringView behind = came;
    for (qsizetype i = behind.size() - 1; i >= 0; --i) {
        const QChar c = behind[i];
        const bool junk = (c.unicode() < 0x20 && c != u'\r' && c != u'\n' && c != u'\t') ||
                          c.unicode() > 0x7E;
        if (junk) {
            behind = behind.mid(i + 1);
            break;
        }
    }
    for (qsizetype at = AnswerHeadIn(behind); at >= 0;
         behind = behind.mid(at + 2), at = AnswerHeadIn(behind)) {
        const QStringView code = behind.mid(at, 2);
        if (code == expectedCode_ || code == answeredCode_) return true;
    }
    return false;
}

qint64 Conversation::usualWaitMs() const {
    const int n = std::min<int>(waitCount_, static_cast<int>(waits_.size()));
    if (n == 0) return -1;
    std::array<qint64, 5> sorted = waits_;
    std::sort(sorted.begin(), sorted.begin() + n);
    return sorted[static_cast<std::size_t>(n / 2)];
}

int Conversation::turnWatchMs() const {
    return static_cast<int>(std::clamp<qint64>(2 * std::max<qint64>(usualWaitMs(), 0), followMs(),
                                               std::max(followMs(), limits().longestQuietMs)));
}

void Conversation::AwaitAnswer() { answerTimer_.start(limits().answerMs); }

void Conversation::EndAfterAnswer(Outcome outcome, std::function<void(const QString&)> then) {
    if (ended()) return;
    answerTimer_.stop();
    lingerOutcome_ = outcome;
    lingerThen_ = std::move(then);
    // Nothing more is awaited: what came behind the answer while its handler ran, with the
    // close too, is its rest and is read before anything is made of the answer.
    expectedCode_.clear();
    QPointer<Conversation> self(this);
    readRestBehind();
    if (!self || ended()) return;
    // Taken when the line went quiet, or at its bare two letters: its words may still come.
    if (((last_.atQuiet && tail() == TailState::Begun) || tail() == TailState::Possible ||
         !FieldsWhole(last_.text, answeredCode_)) &&
        socket_->state() == ClientSocket::Connected) {
        // Whatever comes now is that answer's rest.
        state_ = ConversationState::Over;
        enterPhase(tail() == TailState::Possible ? ReadPhase::LingeringAfterBare
                                                 : ReadPhase::LingeringAfterText);
        return;
    }
    endLingering();
}

void Conversation::endLingering() {
    if (ended()) return;
    QPointer<Conversation> self(this);
    readRestBehind();
    if (!self || ended()) return;
    // The connection ended before the answer's fixed parts were all there: what it gives never
    // came, and nothing is made of it.
    if (socket_->state() != ClientSocket::Connected && CutInFixedParts(last_.text, answeredCode_)) {
        enterPhase(ReadPhase::Closing);
        state_ = ConversationState::Over;
        lingerThen_ = {};
        dropCutAnswer(last_.text);
        End(Outcome::Failed);
        return;
    }
    enterPhase(ReadPhase::Closing);
    state_ = ConversationState::Over;  // the close below does not end it before `then`
    if (socket_->state() == ClientSocket::Connected) socket_->close();
    if (const auto then = std::exchange(lingerThen_, {})) {
        trapped("Tcp1_DataArrived", [&] { then(last_.text); });
        if (!self) return;
    }
    End(lingerOutcome_);
}

bool Conversation::SendUnanswered(const QString& text) {
    if (!socket_->send(text)) return false;
    wrote_ = true;
    return true;
}

QString Conversation::LoginLine() const {
    MessageRecord r;
    r.Code = 2;
    r.AcNo = context_.accountNumber().toInt32();
    r.SubAcNo = account().SubAcNo;
    r.Password = account().Password;
    if (profile_.login == FrameProfile::Login::WithSubPassword)
        r.SubAcPassword = account().SubAcPassword;
    QString line;
    QString reason;
    if (!BuildRequestRecord(2, r, line, &reason))
        throw platform::RuntimeError(FieldTooWide, reason);
    return line;
}

void Conversation::EnsureBegun() {
    if (begun_) return;
    begun_ = true;
    trapped("Load", [this] { Begin(); });
}

void Conversation::Begin() {
    if (!profile_.loadLog.isEmpty()) LogSendItem(QString(), 2, profile_.loadLog);
    if (!profile_.traceTag.isEmpty()) EnableSocketTrace(*socket_, profile_.traceTag);
}

void Conversation::ConnectNext() {
    trapped("AAAConnectMe", [this] {
        EnsureBegun();
        connectStepSlot_ = slotCounter;
        givingUp_ = false;
        while (!ended()) {
            state_ = ConversationState::Connecting;
            SetProgress(1);
            if (slotCounter >= 3 || slotCounter >= lastSlot) {
                givingUp_ = true;
                NoSlotLeft();
                return;
            }
            const ServerSlot slot = (*context_.servers)[slotCounter + 1];
            if (!slot.usable(portOffset)) {
                // Passed over: a later slot may serve, and a range that holds none ends at the
                // question below like one whose servers all failed.
                if (profile_.unusable == FrameProfile::Unusable::Skip || attempted_ ||
                    usableSlotAhead(slotCounter + 1)) {
                    if (profile_.unusableSetsProgress) SetProgress(2);
                    if (trouble_.isEmpty())
                        trouble_ = QStringLiteral("Server %1 has no valid connection settings.")
                                       .arg(slotCounter + 1);
                    ++slotCounter;
                    continue;
                }
                SetProgress(2);
                Box(QStringLiteral("No valid connection settings to test connection to server %1")
                        .arg(slotCounter + 1),
                    ui::Critical, QStringLiteral("SMS Test"),
                    profile_.show == FrameProfile::Show::Always);
                End(Outcome::GaveUp);
                return;
            }
            connectStepSlot_ = slotCounter;
            SetCaption(profile_.captionPrefix + profile_.connectingCaption.arg(slotCounter + 1));
            ++slotCounter;
            wrote_ = false;
            pending_.clear();
            held_.clear();
            expectedCode_.clear();
            enterPhase(ReadPhase::Awaiting);
            last_ = {};
            answeredCode_.clear();
            beforeRequest_.clear();
            socketEvents_.clear();
            lastData_.invalidate();
            sentAt_.invalidate();
            lateStart_ = false;
            answerStartMs_ = 0;
            answerWaitMs_ = -1;
            waitCount_ = 0;
            early_ = false;
            answerGapMs_ = 0;
            answerPaceMs_ = 0;
            recentGapMs_ = 0;
            restPaceMs_ = 0;
            restGapMs_ = -1;
            jobAnswers_ = 0;
            cutOff_ = false;
            strangeStart_.clear();
            unfinished_.clear();
            answerTimer_.stop();
            attempted_ = true;
            lost_ = false;
            ++attempt_;
            socket_->setConnectTimeout(limits().connectMs);
            socket_->connectTo(slot.Host, slot.Port + portOffset);
            Pump();
            return;
        }
    });
}

bool Conversation::usableSlotAhead(int after) const {
    for (int s = after + 1; s <= std::min(lastSlot, 3); ++s)
        if ((*context_.servers)[s].usable(portOffset)) return true;
    return false;
}

void Conversation::NoSlotLeft() {
    const bool ask = profile_.ask == FrameProfile::Ask::Always ||
                     (profile_.ask == FrameProfile::Ask::WhenShown && showBoxes);
    if (ask) {
        QPointer<Conversation> self(this);
        const int answer = Box(TryAgainQuestion(slotTroubles_), ui::YesNo | ui::Exclamation | ui::DefaultButton2,
                               QStringLiteral("Send Error"), true);
        if (!self || ended()) return;
        if (answer == ui::Yes) {
            // A new round: its failure is told again, as the first one's was.
            told_ = false;
            trouble_.clear();
            strangeAnswer_ = false;
            slotTroubles_.clear();
            failedSlots_.clear();
            slotCounter = 0;
            ConnectNext();
            return;
        }
    }
    End(Outcome::GaveUp);
}

void Conversation::onStateChanged(int state) {
    if (ended()) return;
    if (lingering()) {
        if (state == ClientSocket::Closed) endLingering();
        return;
    }
    // A close right behind an answer waits for that answer's handler: the answer is acted on
    // first (a balance shown, a test passed), then the close.
    if (dispatching_) {
        socketEvents_.append([this, state] { onStateChanged(state); });
        return;
    }
    QPointer<Conversation> self(this);
    const quint64 attempt = attempt_;
    trapped("Tcp1_StateChanged", [&] { StateChanged(state); });
    // A step that moved on to the next slot left this close behind.
    if (self && state == ClientSocket::Closed && attempt == attempt_) EndWhenNothingCanCome();
}

// A kind's rule may leave it waiting after its connection is gone (a box shown, a window
// hidden, a close that only says "Closed"): no answer can come and no attempt is under way, so
// it would keep its window on screen until the user cancels. It ends instead; one that is over
// finishes its own last steps.
void Conversation::EndWhenNothingCanCome() {
    if (ended() || state_ == ConversationState::Idle || state_ == ConversationState::Over ||
        socket_->state() != ClientSocket::Closed)
        return;
    answerTimer_.stop();
    if (FailOverAtClose()) return;
    lost_ = true;
    End(Outcome::Failed);
}

bool Conversation::FailOver(const QString& trouble) {
    trouble_ = trouble;
    const bool onlyLoginWent = state_ == ConversationState::LoggingIn ||
                               (state_ == ConversationState::Connecting && !wrote_);
    if (profile_.refused.action != ErrorRule::NextSlot || !onlyLoginWent || givingUp_) return false;
    SlotFailed(trouble);
    LogSendItem(SendErrorLogFile, 5, QStringLiteral("%1 : %2").arg(kindName(), trouble));
    if (socket_->state() != ClientSocket::Closed) socket_->close();
    ConnectNext();
    return true;
}

void Conversation::StateChanged(int state) {
    const QString& prefix = profile_.captionPrefix;
    switch (state) {
        case ClientSocket::Closed:
            SetCaption(prefix + QStringLiteral("Closed"));
            if (!dispatching_ && !readRemaining()) return;
            if ((!pending_.isEmpty() || !held_.isEmpty()) && !dispatching_) {
                // What arrived before the close is the answer, however short.
                takeArrived();
                if (ended()) return;
            }
            if (closedAfterAnswer()) return;
            if (FailOverAtClose()) return;
            if (state_ != ConversationState::Over) lost_ = true;
            if (profile_.onClosed == FrameProfile::OnClosed::UnloadAlways ||
                (profile_.onClosed == FrameProfile::OnClosed::UnloadInJob && IsWorking()))
                End(outcome_);
            break;
        case ClientSocket::Connecting:
            SetCaption(prefix + profile_.stateConnectingCaption.arg(slotCounter));
            break;
        case ClientSocket::Connected:
            if (profile_.progressOnConnected) RaiseProgress(2);
            SetCaption(prefix + QStringLiteral("Connected"));
            if (state_ == ConversationState::Connecting) {
                if (profile_.login == FrameProfile::Login::None)
                    Connected();
                else
                    SendAuthenticate();
            }
            break;
        case ClientSocket::Closing:
            SetCaption(prefix + QStringLiteral("Closing"));
            break;
        default:
            break;
    }
}

void Conversation::Connected() {}

void Conversation::SendAuthenticate() {
    trapped("SendAuthenticate", [this] {
        // A connection gone before its login left nothing that could end the conversation: it
        // ends within the answer limit instead of waiting for ever.
        if (socket_->state() != ClientSocket::Connected) return AwaitAnswer();
        state_ = ConversationState::LoggingIn;
        SetCaption(profile_.captionPrefix + profile_.authenticatingCaption);
        if (!Pump()) return;
        if (!SendAwaited(LoginLine())) AwaitAnswer();
    });
}

void Conversation::onError(int code, const QString& text) {
    if (lingering()) return endLingering();
    if (!ended()) {
        trouble_ =
            QStringLiteral("Error No. %1 %2 (server %3)").arg(code).arg(text).arg(slotCounter);
        if (code == wsa::ConnectionRefused)
            SlotFailed(SlotName() + QStringLiteral(" refused the connection."));
        else if (code == wsa::TimedOut && state_ == ConversationState::Connecting)
            SlotFailed(SlotName() + QStringLiteral(" did not take the connection."));
    }
    // A conversation that is over (its last answer taken, its report under way) has nothing
    // left that a broken connection could spoil.
    if (ended() || state_ == ConversationState::Over) return;
    if (dispatching_) {
        // A reset right behind an answer ends the connection as a close would: the answer is
        // whole and acted on first.
        if (socket_->state() == ClientSocket::Closed)
            socketEvents_.append([this] { onStateChanged(ClientSocket::Closed); });
        else
            socketEvents_.append([this, code, text] { onError(code, text); });
        return;
    }
    QPointer<Conversation> self(this);
    if (!readRemaining() || state_ == ConversationState::Over) return;
    if (!pending_.isEmpty() || !held_.isEmpty()) {
        // What arrived before the error is the answer, as at an orderly close.
        const int before = jobAnswers_;
        takeArrived();
        if (!self || ended() || state_ == ConversationState::Over) return;
        // The reset made that answer whole and it was acted on: the connection ended behind it
        // as at a close.
        if (jobAnswers_ != before && socket_->state() == ClientSocket::Closed)
            return onStateChanged(ClientSocket::Closed);
    }
    if (socket_->state() == ClientSocket::Closed && closedAfterAnswer()) return;
    // An error the kind's rule would not move on from (a reset, a host that does not resolve)
    // fails the slot as a close does while only the login went: a later slot may serve.
    const bool movesOn =
        code == wsa::ConnectionAborted || code == wsa::TimedOut || code == wsa::ConnectionRefused;
    if (!movesOn && !told_ && usableSlotAhead(slotCounter) && FailOver(trouble_)) return;
    const quint64 attempt = attempt_;
    lost_ = true;
    trapped("Tcp1_Error", [&] { SocketError(code, text); });
    // What follows is for this attempt only: a rule that moved on to the next slot started
    // another, whose socket it must not read as this one's end.
    if (!self || attempt != attempt_) return;
    if (!ended()) trapped("Tcp1_Error", [&] { EndAfterClosingError(code, text); });
    if (self && attempt == attempt_) EndWhenNothingCanCome();
}

// An error can leave the socket closed without a closed state to follow (a host that does not
// resolve): a conversation that ends on the closed state would wait for ever. It ends now, or,
// when nothing was sent yet and it fails over on a refusal, tries its next slot.
void Conversation::EndAfterClosingError(int code, const QString& text) {
    if (state_ == ConversationState::Idle || socket_->state() != ClientSocket::Closed) return;
    const bool endsOnClose =
        profile_.onClosed == FrameProfile::OnClosed::UnloadAlways ||
        (profile_.onClosed == FrameProfile::OnClosed::UnloadInJob && IsWorking());
    if (!endsOnClose) return;
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : Error No. %2 %3 (server %4)")
                    .arg(kindName())
                    .arg(code)
                    .arg(text)
                    .arg(slotCounter));
    answerTimer_.stop();
    if (!wrote_ && profile_.refused.action == ErrorRule::NextSlot)
        ConnectNext();
    else
        End(Outcome::Failed);
}

void Conversation::SocketError(int code, const QString& text) {
    pending_.clear();
    held_.clear();
    // Nothing is held or closing any more; a rest of the answer before may still come.
    if (phase_ == ReadPhase::Quieting) enterPhase(ReadPhase::Awaiting);
    if (phase_ == ReadPhase::Holding) enterPhase(ReadPhase::AfterOpenText);
    switch (code) {
        case wsa::ConnectionAborted:
            ApplyErrorRule(profile_.aborted, code, text);
            break;
        case wsa::TimedOut:
            ApplyErrorRule(state_ == ConversationState::Connecting && slotCounter < 3
                               ? profile_.timeoutEarly
                               : profile_.timeoutLate,
                           code, text);
            break;
        case wsa::ConnectionRefused:
            ApplyErrorRule(profile_.refused, code, text);
            break;
        default:
            ApplyErrorRule(profile_.other, code, text);
            break;
    }
}

void Conversation::ApplyErrorRule(const ErrorRule& rule, int code, const QString& text) {
    if (rule.action == ErrorRule::NextSlot || rule.action == ErrorRule::Unload) answerTimer_.stop();
    if (!rule.caption.isEmpty()) {
        SetCaption(rule.caption);
        if (!Pump()) return;
    }
    if (!rule.message.isEmpty()) {
        QPointer<Conversation> self(this);
        QString message = rule.message;
        message.replace(QLatin1String("%1"), QString::number(code))
            .replace(QLatin1String("%2"), text);
        Box(message, rule.flags, rule.title, rule.always);
        if (!self || ended()) return;
    }
    switch (rule.action) {
        case ErrorRule::NextSlot:
            ConnectNext();
            break;
        case ErrorRule::Unload:
            End(Outcome::Failed);
            break;
        case ErrorRule::Hide:
            emit hideRequested();
            break;
        case ErrorRule::Stay:
            break;
    }
}

QString Conversation::slotName() const {
    const int n = std::clamp<int>(slotCounter, 1, 3);
    const ServerSlot slot = (*context_.servers)[n];
    return QStringLiteral("server %1 (%2:%3)").arg(n).arg(slot.Host).arg(slot.Port + portOffset);
}

QString Conversation::SlotName() const {
    QString name = slotName();
    name[0] = name[0].toUpper();
    return name;
}

bool Conversation::tooLong(qsizetype more) const {
    if (!wrote_) return false;
    const qsizetype awaited = KindOfAnswer(expectedCode_).longest;
    const qsizetype before = answeredCode_.isEmpty() ? 0 : KindOfAnswer(answeredCode_).longest;
    // A read may hold the rest of the answer before and the awaited one, no more.
    if (more > 0) return pending_.size() + held_.text.size() + more > awaited + before;
    // Held text and what lingers are the rest of the answer last taken (or, held, the awaited
    // one garbled); what is in hand the awaited one's.
    return pending_.size() > awaited || held_.text.size() > std::max(awaited, before) ||
           last_.text.size() > std::max(before, awaited);
}

void Conversation::EndUnbounded(const QString& what, const QString& came) {
    constexpr qsizetype kShown = 60;
    trouble_ = QStringLiteral("%1 %2, so its answer was not used: %3")
                   .arg(SlotName(), what,
                        ServiceTextForLog(came.left(kShown)) +
                            (came.size() > kShown ? QStringLiteral("...") : QString()));
    strangeAnswer_ = true;
    LogSendItem(SendErrorLogFile, 5, QStringLiteral("%1 : %2").arg(kindName(), trouble_));
    lost_ = true;
    pending_.clear();
    held_.clear();
    lingerThen_ = {};
    state_ = ConversationState::Over;
    enterPhase(ReadPhase::Closing);
    socket_->close();
    End(Outcome::Failed);
}

// However the bytes come, a request has its answer within the limit from the moment it went:
// an answer that goes on and on (a byte a second behind a status) ends there.
void Conversation::onDeadline() {
    if (ended() || phase_ == ReadPhase::Closing || answerTimer_.isActive()) return;
    if (dispatching_) return deadlineTimer_.start(limits().quietMs);
    const QString came = last_.text + held_.text + pending_;
    if (came.isEmpty()) return;
    // Nothing came for as long as a cut field is waited for: the answer is not going on and on,
    // and its own wait ends it.
    if (!lastData_.isValid() || lastData_.elapsed() >= limits().unfinishedMs) {
        if (lingering()) endLingering();
        return;
    }
    EndUnbounded(QStringLiteral("was still sending its answer %1 seconds after the request")
                     .arg(deadlineMs() / 1000.0),
                 came);
}

void Conversation::onDataArrived() {
    if (ended()) return;
    QString data = socket_->receive();
    if (data.isEmpty()) return;
    // Strict turns: nothing sent, nothing answered. What comes first is a greeting, which the
    // service never says (a banner of another program).
    if (!wrote_) {
        if (strangeStart_.isEmpty()) strangeStart_ = data.left(kStrangeShown);
        return logJunk(data);
    }
    // The login's answer begins with its code: a slot whose first word is anything else is
    // some other program.
    if (state_ == ConversationState::LoggingIn && strangeStart_.isEmpty() && pending_.isEmpty() &&
        held_.isEmpty()) {
        const QStringView first = QStringView(data).mid(PaddingEnd(data));
        if (!BeginsLikeAnAnswer(first)) strangeStart_ = first.left(kStrangeShown).toString();
    }
    // Longer than any answer its layout gives: what came is shown, none of it is kept.
    if (tooLong(data.size())) return EndTooLong(data);
    readGapMs_ = lastData_.isValid() ? lastData_.elapsed() : 0;
    if ((!pending_.isEmpty() || !held_.isEmpty()) && lastData_.isValid()) {
        const qint64 gap = readGapMs_;
        if (gap > answerGapMs_)
            answerPaceMs_ = std::exchange(answerGapMs_, gap);
        else
            answerPaceMs_ = std::max(answerPaceMs_, gap);
    }
    lastData_.start();
    if (restGapMs_ < 0 && pending_.isEmpty() && held_.isEmpty() && last_.atQuiet &&
        !expectedCode_.isEmpty())
        restGapMs_ = readGapMs_;
    if (pending_.isEmpty() && sentAt_.isValid()) {
        answerStartMs_ = sentAt_.elapsed();
        lateStart_ = !arrivesOnTime();
    }
    if (dispatching_) {
        // An answer handler is still running (it let events run): this waits for it.
        pending_ += data;
        deferred_ = true;
        return;
    }
    if (answerMayStart(data)) {
        // NULs and line ends in front of an answer are neither it nor junk.
        data.remove(0, PaddingEnd(data));
        if (data.isEmpty()) return;
        // A read that cannot begin the answer is junk to its end, whatever heads it holds; after
        // junk only a read that begins with a head begins the answer.
        if (held_.junk ? !HeadBegins(data, expectedCode_) : !data[0].isDigit()) {
            const qsizetype at = AnswerAfterJunk(data, expectedCode_);
            held_.junk = true;
            holdRest(at < 0 ? data : data.left(at));
            if (at < 0) return;
            data.remove(0, at);
        }
    }
    lastReadAt_ = pending_.size();
    pending_ += data;
    if (splitLateText()) return;
    QPointer<Conversation> self(this);
    takePendingAnswer();
    if (self && !ended() && phase_ != ReadPhase::Closing && tooLong(0)) EndTooLong({});
}

void Conversation::EndTooLong(const QString& read) {
    const QString came = (pending_.isEmpty() ? last_.text + held_.text : pending_) + read;
    const qsizetype longest =
        std::max(KindOfAnswer(expectedCode_).longest,
                 answeredCode_.isEmpty() ? 0 : KindOfAnswer(answeredCode_).longest);
    EndUnbounded(QStringLiteral("answered with more than %1 characters").arg(longest), came);
}

bool Conversation::answerMayStart(QStringView read) const {
    if (expectedCode_.isEmpty() || !pending_.isEmpty() || read.isEmpty()) return false;
    const QChar first = read[0];
    switch (phase_) {
        case ReadPhase::Awaiting:
            return true;
        case ReadPhase::Holding:
            return held_.junk;
        case ReadPhase::AfterBare:  // the rest of a bare "Ok" begins with a blank
            return first != u' ' && first != u'\r' && first != u'\n';
        case ReadPhase::AfterOpenText:
            // A reply's text is the sender's and goes on whatever byte comes first; the
            // service's own words hold no control byte, which begins junk (a head inside it
            // begins nothing).
            if (IsReplyAnswer(last_.text)) return false;
            return first != u'\r' && first != u'\n' && first != u'\t' &&
                   (first.category() == QChar::Other_Control || first == QChar(0xFFFD));
        default:
            return false;
    }
}

// The connection went after a whole answer of the job and before anything of the next: for a
// kind whose work that ends, it is the end.
bool Conversation::closedAfterAnswer() {
    if (!IsWorking() || jobAnswers_ == 0 || !pending_.isEmpty() || dispatching_) return false;
    if (!held_.isEmpty() || cutOff_) return false;
    bool done = false;
    trapped("Tcp1_StateChanged", [&] { done = ClosedAfterAnswer(); });
    return done;
}

// The service ends no answer with a terminator and a read may hold any part of one. An answer
// short of what its kind needs waits for more (up to the answer limit); one whose open-ended
// text has begun is taken once the connection has been quiet for a moment; the rest at once.
void Conversation::takePendingAnswer() {
    dropTail();
    if (pending_.isEmpty() || ended() || lingering() || phase_ == ReadPhase::Closing) return;
    // The start of the awaited answer kept back after a rest: it waits for the rest of itself.
    if (tail() != TailState::None) return;
    // Only a reply behind a late end shows it was text.
    if (held_.late && !pending_.startsWith(ReplyHead())) return takeLateEnd();
    // The awaited answer has begun: what was held before it was the rest of the one before.
    if (!held_.isEmpty()) {
        // Unless the held text holds a whole reply and this head has not got its own fields. It
        // may be the answer, cut by a pause, behind a forwarded reply that is the rest of the
        // answer before; or the held reply's text, which reads like a head and never gets them
        // (the service waits for the next request). It is given as long as any field that looks
        // cut, never the answer limit.
        if (!held_.junk && !held_.late && IsReplyInProgress(pending_, expectedCode_) &&
            WholeReplyAt(held_.text, expectedCode_, held_.pieces) >= 0)
            return enterPhase(ReadPhase::Holding, std::max(followMs(), limits().unfinishedMs));
        QPointer<Conversation> self(this);
        const HeldText held = std::exchange(held_, {});
        if (phase_ == ReadPhase::Holding) enterPhase(ReadPhase::Awaiting);
        joinRest(held.text, held.junk);
        if (!self || ended() || lingering() || pending_.isEmpty()) return;
    }
    // Bytes that cannot begin an answer are held: junk when an answer follows, else the answer
    // (garbled) once nothing more came.
    if (!expectedCode_.isEmpty()) {
        qsizetype junk = LeadingJunkEnd(pending_);
        // Behind an answer, what cannot begin the awaited answer is that answer's rest, up to
        // where the awaited answer begins, however long it is until then.
        if (junk < 0 && restHeld() && BeginsAnswer(pending_, expectedCode_) == Begins::No &&
            !HeadBegins(pending_, expectedCode_)) {
            const qsizetype at = AnswerAfterJunk(pending_, expectedCode_);
            holdRest(at <= 0 ? pending_ : pending_.left(at));
            pending_.remove(0, at <= 0 ? pending_.size() : at);
            if (pending_.isEmpty()) return;
            return takePendingAnswer();
        }
        // The answer before written again, whole, where another code's answer is awaited: junk
        // up to where the awaited answer begins. A piece of it waits for the rest.
        if (junk < 0 && restHeld() && answeredCode_ != expectedCode_ && last_.text.size() >= 5 &&
            pending_.size() >= 5 && QStringView(last_.text).startsWith(pending_) &&
            pending_.size() < last_.text.size())
            return;
        if (junk < 0 && restHeld() && answeredCode_ != expectedCode_ && last_.text.size() >= 5 &&
            pending_.startsWith(last_.text)) {
            qsizetype at = last_.text.size();
            while (at < pending_.size() &&
                   (pending_[at - 1].isDigit() ||
                    BeginsAnswer(QStringView(pending_).mid(at), expectedCode_) == Begins::No))
                ++at;
            logJunk(pending_.left(at));
            pending_.remove(0, at);
            if (pending_.isEmpty()) return;
            return takePendingAnswer();
        }
        if (junk > 0) {
            held_.junk = true;
            holdRest(pending_.left(junk));
            pending_.remove(0, junk);
            if (pending_.isEmpty()) return;
            return takePendingAnswer();
        }
    }
    switch (ShapeOfAnswer(pending_, expectedCode_)) {
        case AnswerShape::Incomplete:
            // A reply whose text is empty is whole at its "Message:" once the line is quiet, as
            // one with text is: a text that begins later is its rest up to the next head.
            if (ReplyFieldsOnly(pending_, expectedCode_)) return enterPhase(ReadPhase::Quieting);
            // A reply's head with no "Message:" and the end behind it is no reply: it is text
            // of the reply before (onQuiet).
            if (behindReplyText() && KindOfAnswer(expectedCode_).lateHeadMs > 0 &&
                pending_.startsWith(ReplyHead()) && pending_.endsWith(QLatin1String("99")))
                return enterPhase(ReadPhase::Quieting,
                                  std::max(quietMs(), KindOfAnswer(expectedCode_).lateHeadMs));
            enterPhase(ReadPhase::Awaiting);
            return;
        case AnswerShape::OpenTail:
            // Each piece starts the quiet period again. A reply's head that came late behind a
            // reply's text may be that text going on (a reply forwarded): a head or the end
            // behind it within its kind's time tells.
            if (lateHeadBehindReply())
                return enterPhase(ReadPhase::Quieting,
                                  std::max(quietMs(), KindOfAnswer(expectedCode_).lateHeadMs));
            enterPhase(ReadPhase::Quieting);
            return;
        case AnswerShape::Whole:
            takeAnswer(true, false);
            return;
    }
}

// Never shorter than twice the pace of the answers of late: on a dripping link the pieces of
// one answer come that far apart. The wait for an answer's first byte is no pause inside it: a
// slow service answers late, not in pieces. An answer's
// pace is its second longest pause, so one stall (which the answer's form waited out, or which
// cut it already) does not count; each answer after counts a pace a quarter as much.
int Conversation::quietMs() const {
    const qint64 pause = std::max<qint64>({answerPaceMs_, recentGapMs_, restPaceMs_, 0});
    const qint64 most =
        std::max(limits().quietMs, std::min(limits().longestQuietMs, limits().answerMs));
    return static_cast<int>(std::clamp<qint64>(2 * pause, limits().quietMs, most));
}

int Conversation::followMs() const { return std::max(quietMs(), limits().followMs); }

// Known from the answer's kind and the limits, never from the pace: a service that was slow
// a moment ago says nothing of how late a last rest may come.
int Conversation::lingerMs() const {
    const int rest = std::max(KindOfAnswer(answeredCode_).restMs, limits().lastRestMs);
    return FieldsWhole(last_.text, answeredCode_) ? rest : std::max(rest, limits().unfinishedMs);
}

void Conversation::takeAnswer(bool restMayFollow, bool atQuiet) {
    QString answer = pending_;
    pending_.clear();
    // The service's own words hold no control byte: one ends the answer, and it and what
    // follows it in the same read are junk (a reply's text is the sender's and keeps all).
    if (const qsizetype junk = JunkInAnswer(answer); junk > 0) {
        logJunk(answer.mid(junk));
        answer.truncate(junk);
    }
    // The service's own answer written twice: the second copy is junk, not words of the first.
    if (const qsizetype again = CopyOfHead(answer, expectedCode_); again > 0) {
        logJunk(answer.mid(again));
        answer.truncate(again);
    }
    // Line ends written behind the service's own words end them; they are no text of them.
    if (!IsReplyAnswer(answer) && !OnlyLineEnds(answer))
        while (answer.endsWith(u'\r') || answer.endsWith(u'\n')) answer.chop(1);
    // The end of the replies has nothing more to come: what came with it is no reply's.
    if (KindOfAnswer(expectedCode_).endsCollection && answer.startsWith(QLatin1String("99")) &&
        ShapeOfAnswer(answer, expectedCode_) == AnswerShape::Whole) {
        if (answer.size() > 2 && !OnlyLineEnds(QStringView(answer).mid(2))) logJunk(answer.mid(2));
        answer.truncate(2);
        restMayFollow = false;
    }
    answerTimer_.stop();
    recentGapMs_ = std::max(answerPaceMs_, recentGapMs_ / 4);
    restGapMs_ = -1;
    answerGapMs_ = 0;
    answerPaceMs_ = 0;
    answeredCode_ = expectedCode_;
    if (IsWorking())
        answerWaitMs_ = answerWaitMs_ < 0 ? answerStartMs_ : std::min(answerWaitMs_, answerStartMs_);
    // An answer that begins in a third of the usual time or less, where that time is long
    // enough to tell, came before its request could have been answered.
    constexpr qint64 kTellableMs = 6;
    const qint64 usual = usualWaitMs();
    early_ = usual >= kTellableMs && 3 * answerStartMs_ <= usual;
    waits_[static_cast<std::size_t>(waitCount_++ % static_cast<int>(waits_.size()))] = answerStartMs_;
    // Taken when the line went quiet, or at its fixed parts with more behind them: more of it
    // may come, however late. Taken at its bare "Ok": a rest would begin with a blank.
    enterPhase(!restMayFollow                 ? ReadPhase::Awaiting
               : atQuiet || answer.size() > 5 ? ReadPhase::AfterOpenText
                                              : ReadPhase::AfterBare);
    last_ = {answer, atQuiet};
    dispatchAnswer(answer);
}

void Conversation::AnswerContinued(const QString& answer, const QString& rest) {
    Q_UNUSED(answer);
    LogSendItem(QString(), 3,
                QStringLiteral("Rest of the answer before: ") + ServiceTextForLog(rest));
}

void Conversation::logJunk(const QString& junk) {
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : junk from the service skipped: %2")
                    .arg(kindName(), ServiceTextForLog(junk)));
}

void Conversation::joinRest(const QString& rest, bool junk) {
    // A reply's text is the sender's: whatever came behind it up to the next head is its text,
    // line ends and control bytes too.
    const bool senderText = IsReplyAnswer(last_.text);
    if (OnlyLineEnds(rest) && !senderText) return;  // the end of that answer, not text of it
    // Junk is no text of the answer before, nor is a control byte in the service's own words:
    // the rest ends there.
    if (junk && !senderText) return logJunk(rest);
    if (!senderText) {
        // A second copy of an answer already whole is junk, never its rest.
        if (const qsizetype again = CopyOfHead(last_.text + rest, answeredCode_);
            again >= last_.text.size()) {
            const qsizetype at = again - last_.text.size();
            logJunk(rest.mid(at));
            if (at == 0) return;
            return joinRest(rest.left(at));
        }
        if (const qsizetype at = JunkInAnswer(rest); at >= 0) {
            logJunk(rest.mid(at));
            if (at == 0) return;
            return joinRest(rest.left(at));
        }
        if (rest.endsWith(u'\r') || rest.endsWith(u'\n')) {
            QString words = rest;
            while (words.endsWith(u'\r') || words.endsWith(u'\n')) words.chop(1);
            return joinRest(words);
        }
    }
    // A rest behind an answer taken at the quiet, come after the next request went: the
    // service pauses that long inside one answer, and later requests wait for it. A stall far
    // beyond what follows a piece sets no pace.
    if (last_.atQuiet && !expectedCode_.isEmpty() && restGapMs_ >= 0 &&
        restGapMs_ <= 2 * limits().followMs)
        restPaceMs_ = std::max(restPaceMs_, restGapMs_);
    last_.text += rest;
    if (lingering()) enterPhase(phase_);  // the rest came: the linger starts again
    const QString answer = last_.text;
    trapped("Tcp1_DataArrived", [&] { AnswerContinued(answer, rest); });
}

void Conversation::readRestBehind() {
    if (!readRemaining()) return;
    if (deferred_ && expectedCode_.isEmpty() && !pending_.isEmpty()) {
        deferred_ = false;
        joinRest(std::exchange(pending_, {}));
    }
}

// A close or a reset can be seen before the read that came with it was delivered: those bytes
// are the answer's, read before anything is made of it.
bool Conversation::readRemaining() {
    QPointer<Conversation> self(this);
    if (socket_->hasData()) onDataArrived();
    return self && !ended();
}

// At a close or an error no answer follows: what was held or kept back as a possible start of
// one is the rest it seemed to be, up to where the awaited answer may begin.
void Conversation::takeArrived() {
    QPointer<Conversation> self(this);
    dropTail();
    if (!self || ended()) return;
    if (!held_.isEmpty() || (tail() != TailState::None && !pending_.isEmpty())) {
        settleHeld(true);
        if (!self || ended()) return;
    }
    if (pending_.isEmpty()) return;
    // A reply whose header the connection cut is no reply: its pieces would be stored as one,
    // and the connection went in the middle of an answer, not after one.
    if (IsReplyInProgress(pending_, expectedCode_))
        return dropReplyInProgress(QStringLiteral("answer cut off"));
    // One cut before what it gives: acting on it would show a piece of its label, or no
    // amount as an amount of nothing.
    if (CutInFixedParts(pending_, expectedCode_)) return dropCutAnswer(std::exchange(pending_, {}));
    takeAnswer(false, false);
}

void Conversation::dropCutAnswer(const QString& answer) {
    cutOff_ = true;
    trouble_ = QStringLiteral("Server %1 ended the connection in the middle of its answer.")
                   .arg(slotCounter);
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : answer cut off, not taken: %2")
                    .arg(kindName(), ServiceTextForLog(answer)));
}

// The service keeps a reply it sees unanswered: none is made of a header short of its text.
void Conversation::dropReplyInProgress(const QString& why) {
    cutOff_ = true;
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : %2, reply not taken: %3")
                    .arg(kindName(), why, ServiceTextForLog(pending_)));
    pending_.clear();
}

void Conversation::dropTail() {
    if (phase_ == ReadPhase::Closing || ended()) return;
    TailState tail = TailOf(phase_);
    const bool afterText = phase_ == ReadPhase::AfterOpenText;
    const bool afterBare = phase_ == ReadPhase::AfterBare;
    const auto rest = SplitTail(pending_, expectedCode_, tail, last_.atQuiet);
    if (afterText && !rest && tail == TailState::None && holdLateHead()) return;
    // The phase follows the rest expected as it now stands; lingering goes on as it was timed.
    if (tail != TailOf(phase_)) {
        if (lingering())
            enterPhase(tail == TailState::Possible ? ReadPhase::LingeringAfterBare
                                                   : ReadPhase::LingeringAfterText,
                       -1, false);
        else if (phase_ != ReadPhase::Holding || tail == TailState::None)
            enterPhase(tail == TailState::None       ? ReadPhase::Awaiting
                       : tail == TailState::Possible ? ReadPhase::AfterBare
                                                     : ReadPhase::AfterOpenText);
    }
    if (!rest) return;
    if (tail != TailState::None || pending_.isEmpty()) {
        if (afterBare && held_.isEmpty() && rest->startsWith(u' ')) held_.wordsOfBare = true;
        // A read that began inside the rest stays a piece of its own: a head at its start is
        // told as one that began a read.
        if (lastReadAt_ <= 0 || lastReadAt_ >= rest->size()) return holdRest(*rest);
        QPointer<Conversation> self(this);
        holdRest(rest->left(lastReadAt_));
        if (!self || ended()) return;
        return holdRest(rest->mid(lastReadAt_));
    }
    // The awaited answer follows it at once: the rest ended there, with what was held before.
    QPointer<Conversation> self(this);
    if (!held_.isEmpty()) {
        const HeldText held = std::exchange(held_, {});
        joinRest(held.text, held.junk);
        if (!self || ended()) return;
    }
    joinRest(*rest);
}

// With nothing awaited all that comes is the last answer's. While an answer is awaited, text
// that may be that rest is held until it is told by what follows: the awaited answer (it was
// the rest) or a quiet line (it was the answer).
void Conversation::holdRest(const QString& rest) {
    if (lingering() || expectedCode_.isEmpty()) return joinRest(rest);
    if (held_.late) {
        pending_ = rest + pending_;
        return takeLateEnd();
    }
    held_.append(rest);
    // The end of the replies behind a reply's text is whole, and a reply's head in that text is
    // the next reply unless the answer follows it at once: only the line going quiet is waited
    // for, not a late rest.
    const qsizetype head = LastAnswerStart(held_.text, expectedCode_, held_.pieces);
    const bool nextHeld = KindOfAnswer(expectedCode_).senderText && last_.atQuiet &&
                          (held_.text.endsWith(QLatin1String("99")) ||
                           (head >= 0 && IsReplyAnswer(QStringView(held_.text).mid(head))));
    // A late head with nothing behind it yet waits its kind's time for the answer to follow;
    // so does a head or an end inside text that came late, which may be that text too.
    const int lateMs = KindOfAnswer(expectedCode_).lateHeadMs;
    if (held_.late && head <= 0)
        return enterPhase(ReadPhase::Holding, arrivesOnTime() ? 2 * followMs() : lateMs);
    // Only a head that begins a read of its own, on time, is taken once the line is quiet.
    if (nextHeld && lateMs > 0 && !(held_.pieces.contains(head) && arrivesOnTime()))
        return enterPhase(ReadPhase::Holding, lateMs);
    if (nextHeld) return enterPhase(ReadPhase::Holding, followMs());
    // Behind an answer with no open text, words that may be the rest of it are held as long as
    // an answer's text may pause: the service writes an acknowledgement's words late, and the
    // next answer later still. Junk is no rest, and its rest's time tells.
    if (!held_.junk && restHeld() && KindOfAnswer(answeredCode_).whole != AnswerKind::Whole::AtQuiet)
        return enterPhase(ReadPhase::Holding, std::max(lingerMs(), limits().longestQuietMs));
    enterPhase(ReadPhase::Holding);
}

// The service answers each request once, after the answer before is all written. Behind a
// reply's text, taken when the line went quiet, "99" may be that text going on ("Room 99"):
// it is held as the text, and counts as the end of the replies only when nothing follows it
// for a moment, or for its kind's time when it came later than the service's answers came on
// this connection (held up on the way) or behind a reply whose text had not begun (the quiet
// period ended it, and "99" is as likely its text). A reply that follows shows it was text, and
// so does the end behind one of those two; behind one that came on time after a text the end
// written again is junk. The protocol itself cannot tell the two apart otherwise: text that
// reads "99" and is the last thing written for longer than that is taken for the end.
bool Conversation::holdLateHead() {
    const int lateMs = KindOfAnswer(expectedCode_).lateHeadMs;
    if (lateMs <= 0 || !held_.isEmpty() || !behindReplyText() ||
        !IsEndOfReplies(QStringView(pending_).left(2), expectedCode_))
        return false;
    held_.append(std::exchange(pending_, {}));
    held_.late = true;
    const bool behindNoText = ReplyFieldsOnly(last_.text, answeredCode_);
    held_.maybeText = !arrivesOnTime() || behindNoText;
    // Behind a reply taken with no text, "99" is as likely its text held up on the way as the
    // end: it waits the longest quiet an answer's text may have. That is at most once a
    // collection (a reply following ends the wait at once), not once an empty text.
    enterPhase(ReadPhase::Holding, behindNoText      ? std::max(lateMs, limits().longestQuietMs)
                                   : held_.maybeText ? lateMs
                                                     : 2 * followMs());
    return true;
}

// Within twice the shortest wait for a job answer's first byte on this connection, and never
// less than a scheduling moment. A piece held up on the way comes tens of milliseconds late;
// an answer taken for late only waits for what follows it.
bool Conversation::arrivesOnTime() const {
    constexpr qint64 kMomentMs = 5;
    return answerWaitMs_ >= 0 && answerStartMs_ <= std::max(2 * answerWaitMs_, kMomentMs);
}

void Conversation::onHeldQuiet() {
    if (ended() || held_.isEmpty()) return;
    if (dispatching_) return enterPhase(ReadPhase::Holding, quietMs());
    if (held_.late) return takeLateEnd();
    // Behind an answer with open text, held text is its rest until the awaited head follows,
    // the connection ends or the answer limit passes: a pause decides nothing of it. Only a head
    // held in it (behind a reply's text) is taken once the line is quiet. An acknowledgement or
    // a login answer has no open text: what nothing followed is the answer, not understood,
    // unless it is the words of one taken at its bare "Ok".
    if (restHeld() &&
        (KindOfAnswer(answeredCode_).whole == AnswerKind::Whole::AtQuiet || held_.wordsOfBare) &&
        (held_.junk || LastAnswerStart(held_.text, expectedCode_, held_.pieces) < 0))
        return;
    settleHeld(false);
}

bool Conversation::restHeld() const { return !last_.text.isEmpty(); }

// Held text no awaited answer followed. Up to where the answer may begin it is the rest of the
// answer before; from there, or all of it when nothing in it could begin one, it is the answer,
// taken now, unless the connection closed (then it is all rest) or it is only line ends.
bool Conversation::settleHeld(bool closing) {
    QPointer<Conversation> self(this);
    HeldText held = std::exchange(held_, {});
    // At the connection's end, the start of the awaited answer's head behind the held text is
    // an answer cut off, no text of the one before.
    QString cut;
    if (closing && !pending_.isEmpty() && BeginsAnswer(pending_, expectedCode_) == Begins::Maybe)
        cut = std::exchange(pending_, {});
    if (!cut.isEmpty()) dropCutAnswer(cut);
    if (!held.isEmpty() && !pending_.isEmpty()) held.append(std::exchange(pending_, {}));
    const QString text = held.text + std::exchange(pending_, QString());
    if (phase_ == ReadPhase::Holding) enterPhase(ReadPhase::AfterOpenText);
    if (phase_ == ReadPhase::Quieting) enterPhase(ReadPhase::Awaiting);
    // A head inside junk begins nothing: junk that nothing followed is the answer, garbled. A
    // reply's head that did not get its fields in the time it was given is text of a whole reply
    // held before it. At the connection's end, only of one whose text had not begun: behind one
    // with text it is an answer cut off.
    qsizetype at = held.junk ? -1 : LastAnswerStart(text, expectedCode_, held.pieces);
    if (at > 0 && IsReplyInProgress(text.mid(at), expectedCode_))
        if (const qsizetype whole = WholeReplyAt(QStringView(text).left(at), expectedCode_,
                                                 held.pieces, closing);
            whole >= 0)
            at = whole;
    if (at < 0 && !closing && !OnlyLineEnds(text)) at = 0;
    if (at != 0 && !text.isEmpty()) joinRest(at < 0 ? text : text.left(at), held.junk);
    if (!self || ended() || at < 0) return false;
    enterPhase(ReadPhase::Awaiting);
    pending_ = text.mid(at);
    if (!closing) takeAnswer(true, true);
    return !closing;
}

void Conversation::onQuiet() {
    if (ended() || dispatching_ || pending_.isEmpty()) return;
    // A reply's head behind a reply's text, with another reply's head or the end of the replies
    // behind it before the next request went: only one of them answers the request, the last;
    // what came before it is the text of the reply before. So when the first head came late (a
    // forwarded reply held up on the way; the end in a read of its own right behind it), or
    // when what came before the last is no reply, having no "Message:".
    if (behindReplyText() && KindOfAnswer(expectedCode_).lateHeadMs > 0) {
        qsizetype at = pending_.lastIndexOf(ReplyHead());
        // A head short of its fields is no answer yet. The service may pause inside a head, so
        // it is given as long as any field that looks cut; one that still has none then is text
        // of the reply in front of it (the service waits for the next request), and the head
        // before it counts.
        if (at > 0 && ReplyTextFrom(QStringView(pending_).mid(at)) < 0) {
            const qint64 wait = limits().unfinishedMs - lastData_.elapsed();
            if (wait > 0) return enterPhase(ReadPhase::Quieting, static_cast<int>(wait));
            at = pending_.lastIndexOf(ReplyHead(), at - 1);
        }
        const qsizetype first = std::max<qsizetype>(at, 0);
        if (!lateStart_ && ReplyTextFrom(QStringView(pending_).left(first)) >= 0) at = -1;
        if (pending_.size() > 2 && pending_.endsWith(QLatin1String("99")) &&
            ((lateStart_ && lastReadAt_ > at && lastReadAt_ == pending_.size() - 2 &&
              endRightBehind(QStringView(pending_).mid(lastReadAt_))) ||
             (pending_.startsWith(ReplyHead()) && ReplyTextFrom(pending_) < 0)))
            at = pending_.size() - 2;
        if (at > 0) {
            QPointer<Conversation> self(this);
            joinRest(pending_.left(at));
            if (!self || ended()) return;
            pending_.remove(0, at);
        }
    }
    takeAnswer(true, true);
}

// An answer begun late behind a reply's text, with the end of the replies or a reply's head
// coming in a read of its own behind it before the next request went: only one of them answers
// the request, the last; what came before it is the text of the reply before. True when it
// handled the read.
bool Conversation::splitLateText() {
    if (!lateStart_ || lastReadAt_ <= 0 || !behindReplyText() ||
        KindOfAnswer(expectedCode_).lateHeadMs <= 0)
        return false;
    const QStringView read = QStringView(pending_).mid(lastReadAt_);
    // A head short of its fields may be text: the quiet tells (onQuiet).
    if (read.startsWith(ReplyHead()) && ReplyTextFrom(read) < 0) return false;
    if (!read.startsWith(ReplyHead()) && !endRightBehind(read.left(2))) return false;
    QPointer<Conversation> self(this);
    const QString rest = pending_.left(lastReadAt_);
    pending_.remove(0, lastReadAt_);
    lastReadAt_ = 0;
    lateStart_ = false;
    enterPhase(ReadPhase::Awaiting);
    joinRest(rest);
    if (!self || ended()) return true;
    takePendingAnswer();
    return true;
}

// A late end that no reply followed is the end. Come as the service's answers come behind a
// text, it was whole, and what came behind it is junk (the end written again, with or without
// junk of its own). Come later than that, or behind a reply whose text had not begun, it may
// be the reply's text: the end is the last "99", and what came before it is that text.
void Conversation::takeLateEnd() {
    const HeldText held = std::exchange(held_, {});
    QString text = held.text + std::exchange(pending_, {});
    enterPhase(ReadPhase::Awaiting);
    if (held.maybeText && text.size() > 2 && text.endsWith(QLatin1String("99"))) {
        QPointer<Conversation> self(this);
        joinRest(text.chopped(2));
        if (!self || ended()) return;
        text = QStringLiteral("99");
    }
    pending_ = text;
    takeAnswer(false, false);
}

// The service writes the end right behind the last piece of the text before. One that comes
// after a pause is that text going on ("Room " and "99" of a reply that came late itself).
bool Conversation::endRightBehind(QStringView read) const {
    return IsEndOfReplies(read, expectedCode_) && readGapMs_ <= 2 * followMs();
}

bool Conversation::lateHeadBehindReply() const {
    return lateStart_ && behindReplyText() && KindOfAnswer(expectedCode_).lateHeadMs > 0 &&
           pending_.startsWith(ReplyHead());
}

bool Conversation::behindReplyText() const {
    return !pending_.isEmpty() && last_.atQuiet && answeredCode_ == expectedCode_ &&
           IsReplyAnswer(last_.text);
}

void Conversation::dispatchAnswer(const QString& answer) {
    QPointer<Conversation> self(this);
    dispatching_ = true;
    trapped("Tcp1_DataArrived", [&] {
        SetCaption(profile_.captionPrefix + QStringLiteral("SMS Server Response Received."));
        if ((profile_.pumpOnAnswer || !IsWorking()) && !Pump()) return;
        if (state_ == ConversationState::LoggingIn && !BeginsLikeAnAnswer(answer)) {
            if (strangeStart_.isEmpty()) strangeStart_ = answer.left(kStrangeShown);
            trouble_ = notServiceTrouble();
            strangeAnswer_ = true;
            LogSendItem(SendErrorLogFile, 5, QStringLiteral("%1 : %2").arg(kindName(), trouble_));
            if (!told_ && FailOver(trouble_)) return;
            NotTheService();
        } else if (state_ == ConversationState::LoggingIn) {
            LoginAnswer(answer);
        } else if (IsWorking()) {
            ++jobAnswers_;
            JobAnswer(answer);
        }
    });
    if (!self) return;
    dispatching_ = false;
    if (ended()) return;
    // What came before the next request went, or with nothing asked after it, is the answer's
    // own.
    QString rest = std::exchange(beforeRequest_, {});
    if (deferred_ && expectedCode_.isEmpty()) {
        deferred_ = false;
        rest += std::exchange(pending_, {});
    }
    if (!rest.isEmpty()) {
        joinRest(rest);
        if (!self || ended()) return;
    }
    if (deferred_ || !socketEvents_.isEmpty())
        QTimer::singleShot(0, this, [this] { replayDeferred(); });
}

void Conversation::replayDeferred() {
    if (ended() || dispatching_) return;
    QPointer<Conversation> self(this);
    if (std::exchange(deferred_, false)) {
        takePendingAnswer();
        if (!self || ended() || dispatching_) return;
    }
    while (!socketEvents_.isEmpty() && self && !ended() && !dispatching_)
        socketEvents_.takeFirst()();
}

void Conversation::SlotFailed(const QString& trouble) {
    slotTroubles_ << trouble;
    failedSlots_ << std::clamp<int>(slotCounter, 1, 3);
}

void Conversation::TellFailOver() {
    const QString today = context_.clock().date().toString(Qt::ISODate);
    const QString section = QStringLiteral("FailOverTold");
    for (qsizetype i = 0; i < failedSlots_.size(); ++i) {
        const int slot = failedSlots_[i];
        if (slot == std::clamp<int>(slotCounter, 1, 3)) continue;
        const QString key = QString::number(slot);
        if (GetAppSetting(section, key) == today) continue;
        SaveAppSetting(section, key, today);
        const QString text = QStringLiteral("%1\r\nThe SMS service was reached on %2 instead; "
                                            "check the settings of server %3.")
                                 .arg(slotTroubles_[i], slotName())
                                 .arg(slot);
        LogSendItem(SendErrorLogFile, 5, QStringLiteral("%1 : %2").arg(kindName(), text));
        if (messaging::TrayHost* tray = hosts().tray)
            tray->BalloonTipShow(1, text, QStringLiteral("SMS service server %1").arg(slot), 0);
    }
    failedSlots_.clear();
    slotTroubles_.clear();
}

void Conversation::LoginAnswer(const QString& answer) {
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

void Conversation::LoginNotAccepted(qint16 code, const QString& answer) {
    Q_UNUSED(answer);
    if (code != 2) Box(QStringLiteral("Communication Error"));
}

void Conversation::LoginAccepted() { setState(ConversationState::Working); }

void Conversation::onAnswerLimit() {
    if (ended()) return;
    if (!held_.isEmpty()) {
        // Nothing else came. Behind an answer, the held text was its rest up to where the
        // awaited answer may begin; before any, it is the answer, unless it only ended a line.
        if (dispatching_) return AwaitAnswer();
        if (restHeld()) {
            settleHeld(true);
        } else if (settleHeld(false)) {
            return;
        }
        if (ended()) return;
    }
    if (!pending_.isEmpty()) {
        // Cut inside its head ("01 O") and nothing more: no answer, neither taken nor refused.
        if (CutInHead(pending_, expectedCode_)) {
            unfinished_ = pending_;
            LogSendItem(SendErrorLogFile, 5,
                        QStringLiteral("%1 : answer unfinished at the limit, not taken: %2")
                            .arg(kindName(), ServiceTextForLog(pending_)));
            pending_.clear();
        } else if (!IsReplyInProgress(pending_, expectedCode_)) {
            takeAnswer(tail() == TailState::None, true);
            return;
        } else {
            dropReplyInProgress(QStringLiteral("answer incomplete at the limit"));
        }
    }
    trapped("AnswerTimedOut", [this] { AnswerTimedOut(); });
}

QString Conversation::silenceTrouble() const {
    if (answeredNotAsService()) return notServiceTrouble();
    if (!unfinished_.isEmpty())
        return SlotName() + QStringLiteral(" did not finish its answer within %1 seconds: %2")
                                .arg(limits().answerMs / 1000.0)
                                .arg(ServiceTextForLog(unfinished_));
    return SlotName() +
           QStringLiteral(" did not answer within %1 seconds.").arg(limits().answerMs / 1000.0);
}

bool Conversation::FailOverAtClose() {
    if (answeredNotAsService()) {
        trouble_ = notServiceTrouble();
        strangeAnswer_ = true;
    }
    return !told_ &&
           FailOver(answeredNotAsService() ? trouble_
                    : cutOff_              ? trouble_
                                           : SlotName() + QStringLiteral(
                                                " closed the connection before it answered."));
}

QString Conversation::notServiceTrouble() const {
    if (strangeStart_.isEmpty()) return {};
    return SlotName() + QStringLiteral(" answered, but not as the SMS service: ") +
           ServiceTextForLog(strangeStart_);
}

void Conversation::NotTheService() {
    socket_->close();
    End(Outcome::Failed);
}

bool Conversation::FailOverSilentLogin() {
    return state_ == ConversationState::LoggingIn && !told_ && FailOver(silenceTrouble());
}

void Conversation::AnswerTimedOut() {
    if (FailOverSilentLogin()) return;
    lost_ = true;
    timedOut_ = true;
    trouble_ = silenceTrouble();
    LogSendItem(
        SendErrorLogFile, 5,
        QStringLiteral("%1 : no answer from the service within %2 seconds (state %3, server %4)")
            .arg(kindName())
            .arg(limits().answerMs / 1000.0)
            .arg(static_cast<int>(state_))
            .arg(slotCounter));
    socket_->close();
    End(Outcome::Failed);
}

void Conversation::HandlerFailed(const char* where, long number, const QString& description) {
    if (qstrcmp(where, "SendAuthenticate") == 0) {
        QPointer<Conversation> self(this);
        // A value too wide for its column (a long password) would shift the login's fields.
        if (number == FieldTooWide) Box(QStringLiteral("Error in message preparation. Not sent"));
        if (!self) return;
        if (hosts().debugMode)
            Box(QStringLiteral("%1  No. %2").arg(description).arg(number), ui::OKOnly,
                QStringLiteral("Debug"), true);
        LogSendItem(SendErrorLogFile, 555, description);
        End(Outcome::Failed);
        return;
    }
    if (qstrcmp(where, "AAAConnectMe") == 0) return;  // the connect step ends silently
    LogBatchError(QString(), 301, QStringLiteral("%1 %2").arg(QLatin1String(where), description));
}

TailState TailOf(ReadPhase phase) {
    switch (phase) {
        case ReadPhase::AfterBare:
        case ReadPhase::LingeringAfterBare:
            return TailState::Possible;
        case ReadPhase::AfterOpenText:
        case ReadPhase::Holding:
        case ReadPhase::LingeringAfterText:
            return TailState::Begun;
        case ReadPhase::Awaiting:
        case ReadPhase::Quieting:
        case ReadPhase::Closing:
        case ReadPhase::Ended:
            break;
    }
    return TailState::None;
}

void Conversation::enterPhase(ReadPhase phase, int holdMs, bool retime) {
    const bool wasLingering = lingering();
    phase_ = phase;
    if (phase == ReadPhase::Quieting)
        quietTimer_.start(holdMs >= 0 ? holdMs : quietMs());
    else
        quietTimer_.stop();
    if (phase == ReadPhase::Holding)
        heldTimer_.start(holdMs >= 0 ? holdMs : lingerMs());
    else
        heldTimer_.stop();
    if (!lingering())
        lingerTimer_.stop();
    else if (retime || !wasLingering)
        lingerTimer_.start(lingerMs());
    if (phase == ReadPhase::Ended) {
        answerTimer_.stop();
        deadlineTimer_.stop();
    }
}

void Conversation::End(Outcome outcome) {
    if (ended()) return;
    enterPhase(ReadPhase::Ended);
    outcome_ = outcome;
    lingerThen_ = {};
    QPointer<Conversation> self(this);
    try {
        Ending();
    } catch (const std::exception&) {
        // The end goes on whatever a kind's own last step reports.
    }
    if (!self) return;
    TellStatus(outcome_);
    // A failure the user asked about is never left unsaid, whatever step met it.
    // A request that never tried a server failed in its own preparation, which it reports.
    if ((outcome_ == Outcome::Failed || outcome_ == Outcome::GaveUp) && showBoxes && !told_ &&
        attempted_) {
        Box(FailureNotice(trouble_), ui::OKOnly | ui::Exclamation);
        if (!self) return;
    }
    if (!profile_.unloadLog.isEmpty()) LogSendItem(QString(), 2, profile_.unloadLog);
    emit finished(outcome_);
}

void Conversation::TellStatus(Outcome outcome) {
    // The end says what the service is now: one that took the login and then broke off is out
    // of reach, however well it began.
    if (outcome == Outcome::Done || (reached_ && !(lost_ && outcome != Outcome::Cancelled))) {
        hosts().tell(&messaging::WindowNotices::connectionStatusChanged, true);
        return;
    }
    // A stopped request found nothing; one narrowed to a server with no settings tried none.
    if (outcome == Outcome::Cancelled || (!attempted_ && !allSlotsWanted)) return;
    hosts().tell(&messaging::WindowNotices::connectionStatusChanged, false);
}

QString Conversation::FailureNotice(const QString& trouble) const {
    if (strangeAnswer_) return QStringLiteral("The request was not completed.\r\n") + trouble;
    return QStringLiteral(
               "The request was not completed: the SMS service could not be reached "
               "or did not answer.") +
           (trouble.isEmpty() ? QString() : QStringLiteral("\r\n") + trouble);
}

}  // namespace MSMS
