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
#include "platform/secrets/qtwipe.h"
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

QString TryAgainQuestion(const QStringList& troubles, bool answered) {
    const QString head =
        QStringLiteral("Have tried to connect to the service without success.\r\n\r\n");
    const QString again = QStringLiteral("Try to send again?");
    const QString seen = troubles.isEmpty()
                             ? QString()
                             : troubles.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n\r\n");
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
    for (QTimer* t : {&answerTimer_, &deadlineTimer_}) {
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
    }
    connect(&answerTimer_, &QTimer::timeout, this, &Conversation::onAnswerLimit);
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
    if (dispatching_) {
        QString more;
        if (reader_.lastAtQuiet()) {
            QPointer<Conversation> self(this);
            socket_->readWaiting();
            if (!self || ended()) return false;
            more = socket_->receive();
        }
        reader_.cameBeforeRequest(more);
    }
    if (!socket_->send(text)) return false;
    wrote_ = true;
    reader_.requestWent(text.left(2));
    answerTimer_.start(limits().answerMs);
    deadlineTimer_.start(deadlineMs());
    return true;
}

// The answer must begin within the answer limit and be whole within its kind's last rest
// after that, however its bytes come.
bool Conversation::AnswerWaiting() {
    QPointer<Conversation> self(this);
    // Outside a handler what came is read as any data is: a rest is joined, an answer taken.
    if (!dispatching_) return readArrived() && reader_.secondAnswerIn();
    socket_->readWaiting();
    if (!self || ended()) return false;
    const QString data = socket_->receive();
    if (data.isEmpty()) return reader_.secondAnswerIn();
    // It waits for the handler, as what arrives while it runs does.
    reader_.deferData(data);
    return reader_.secondAnswerIn();
}

int Conversation::deadlineMs() const {
    return limits().answerMs +
           std::max({limits().unfinishedMs, limits().lastRestMs, reader_.awaited().restMs});
}

void Conversation::AwaitAnswer() { answerTimer_.start(limits().answerMs); }

void Conversation::EndAfterAnswer(Outcome outcome, std::function<void(const QString&)> then) {
    if (ended()) return;
    answerTimer_.stop();
    lingerOutcome_ = outcome;
    lingerThen_ = std::move(then);
    // Nothing more is awaited: what came behind the answer while its handler ran, with the
    // close too, is its rest and is read before anything is made of the answer.
    reader_.expect({});
    QPointer<Conversation> self(this);
    reader_.readRestBehind();
    if (!self || ended()) return;
    // Taken when the line went quiet, or at its bare two letters, or its words went on behind
    // where it was taken: more of them may still come, however long the pause before them was.
    // Only a line end the service wrote behind them, its close or a quiet as long as a late
    // rest is waited for ends them.
    const bool wordsGoOn =
        (reader_.lastAtQuiet() || reader_.lastContinued()) && tail() == TailState::Begun;
    if (!reader_.lastLineEnded() &&
        (wordsGoOn || tail() == TailState::Possible ||
         !FieldsWhole(reader_.lastText(), reader_.answeredCode())) &&
        socket_->state() == ClientSocket::Connected) {
        // Whatever comes now is that answer's rest.
        state_ = ConversationState::Over;
        reader_.enterPhase(tail() == TailState::Possible ? ReadPhase::LingeringAfterBare
                                                         : ReadPhase::LingeringAfterText);
        return;
    }
    endLingering();
}

void Conversation::endLingering() {
    if (ended()) return;
    QPointer<Conversation> self(this);
    reader_.readRestBehind();
    if (!self || ended()) return;
    // The connection ended before the answer's fixed parts were all there: what it gives never
    // came, and nothing is made of it.
    if (socket_->state() != ClientSocket::Connected &&
        CutInFixedParts(reader_.lastText(), reader_.answeredCode())) {
        reader_.enterPhase(ReadPhase::Closing);
        state_ = ConversationState::Over;
        lingerThen_ = {};
        reader_.dropCutAnswer(reader_.lastText());
        End(Outcome::Failed);
        return;
    }
    reader_.enterPhase(ReadPhase::Closing);
    state_ = ConversationState::Over;  // the close below does not end it before `then`
    if (socket_->state() == ClientSocket::Connected) socket_->close();
    if (const auto then = std::exchange(lingerThen_, {})) {
        trapped("Tcp1_DataArrived", [&] { then(reader_.lastText()); });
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
            reader_.reset();
            socketEvents_.clear();
            jobAnswers_ = 0;
            strangeStart_.clear();
            unfinished_.clear();
            reset_ = false;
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
        const int answer = Box(TryAgainQuestion(slotTroubles_, slotAnswered_),
                               ui::YesNo | ui::Exclamation | ui::DefaultButton2,
                               QStringLiteral("Send Error"), true);
        if (!self || ended()) return;
        if (answer == ui::Yes) {
            // A new round: its failure is told again, as the first one's was.
            told_ = false;
            trouble_.clear();
            strangeAnswer_ = false;
            slotTroubles_.clear();
            slotAnswered_ = false;
            failedSlots_.clear();
            slotCounter = 0;
            ConnectNext();
            return;
        }
        declined_ = true;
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

bool Conversation::FailOver(const QString& trouble, bool answered) {
    trouble_ = trouble;
    const bool onlyLoginWent = state_ == ConversationState::LoggingIn ||
                               (state_ == ConversationState::Connecting && !wrote_);
    if (profile_.refused.action != ErrorRule::NextSlot || !onlyLoginWent || givingUp_) return false;
    SlotFailed(trouble, answered);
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
            if (reader_.inHand() && !dispatching_) {
                // What arrived before the close is the answer, however short.
                reader_.takeArrived();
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
        QString line = LoginLine();
        const bool sent = SendAwaited(line);
        platform::secrets::WipeIfOwned(line);
        if (!sent) AwaitAnswer();
    });
}

void Conversation::onError(int code, const QString& text) {
    if (code == wsa::ConnectionReset) reset_ = true;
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
    if (reader_.inHand()) {
        // What arrived before the error is the answer, as at an orderly close.
        const int before = jobAnswers_;
        reader_.takeArrived();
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
    reader_.dropInHand();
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

void Conversation::EndUnbounded(const QString& what, const QString& came) {
    constexpr qsizetype kShown = 60;
    trouble_ = QStringLiteral("%1 %2, so its answer was not used: %3")
                   .arg(SlotName(), what,
                        ServiceTextForLog(came.left(kShown)) +
                            (came.size() > kShown ? QStringLiteral("...") : QString()));
    strangeAnswer_ = true;
    LogSendItem(SendErrorLogFile, 5, QStringLiteral("%1 : %2").arg(kindName(), trouble_));
    lost_ = true;
    lingerThen_ = {};
    state_ = ConversationState::Over;
    reader_.close();
    socket_->close();
    End(Outcome::Failed);
}

// However the bytes come, a request has its answer within the limit from the moment it went:
// an answer that goes on and on (a byte a second behind a status) ends there.
void Conversation::onDeadline() {
    if (ended() || reader_.phase() == ReadPhase::Closing || answerTimer_.isActive()) return;
    if (dispatching_) return deadlineTimer_.start(limits().quietMs);
    if (!readArrived() || reader_.phase() == ReadPhase::Closing || answerTimer_.isActive()) return;
    const QString came = reader_.cameSoFar();
    if (came.isEmpty()) return;
    // Nothing came for as long as a cut field is waited for: the answer is not going on and on,
    // and its own wait ends it.
    if (const qint64 since = reader_.sinceLastDataMs(); since < 0 || since >= limits().unfinishedMs) {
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
        return reader_.logJunk(data);
    }
    // The login's answer begins with its code: a slot whose first word is anything else is
    // some other program.
    if (state_ == ConversationState::LoggingIn && strangeStart_.isEmpty() && !reader_.inHand()) {
        const QStringView first = QStringView(data).mid(PaddingEnd(data));
        if (!BeginsLikeAnAnswer(first)) strangeStart_ = first.left(kStrangeShown).toString();
    }
    // Longer than any answer its layout gives: what came is shown, none of it is kept.
    if (reader_.tooLong(data.size())) return EndTooLong(data);
    reader_.arrived(std::move(data));
}

void Conversation::EndTooLong(const QString& read) {
    const QString came = reader_.cameOfTooLong() + read;
    const qsizetype longest =
        std::max(reader_.awaited().longest,
                 reader_.answeredCode().isEmpty() ? 0 : reader_.answered().longest);
    EndUnbounded(QStringLiteral("answered with more than %1 characters").arg(longest), came);
}

// The connection went after a whole answer of the job and before anything of the next: for a
// kind whose work that ends, it is the end.
bool Conversation::closedAfterAnswer() {
    if (!IsWorking() || jobAnswers_ == 0 || reader_.awaitedBegun() || dispatching_) return false;
    if (reader_.holding() || reader_.cutOff()) return false;
    bool done = false;
    trapped("Tcp1_StateChanged", [&] { done = ClosedAfterAnswer(); });
    return done;
}

void Conversation::AnswerContinued(const QString& answer, const QString& rest) {
    Q_UNUSED(answer);
    LogSendItem(QString(), 3,
                QStringLiteral("Rest of the answer before: ") + ServiceTextForLog(rest));
}

// A close or a reset can be seen before the read that came with it was delivered: those bytes
// are the answer's, read before anything is made of it.
bool Conversation::readRemaining() {
    QPointer<Conversation> self(this);
    if (socket_->hasData()) onDataArrived();
    return self && !ended();
}

bool Conversation::readArrived() {
    QPointer<Conversation> self(this);
    if (socket_->state() == ClientSocket::Connected) socket_->readWaiting();
    return self && !ended() && readRemaining();
}

void Conversation::answerContinued(const QString& answer, const QString& rest) {
    trapped("Tcp1_DataArrived", [&] { AnswerContinued(answer, rest); });
}

void Conversation::SecondAnswer(const QString& second) {
    LogSendItem(SendErrorLogFile, 5,
                QStringLiteral("%1 : a second answer to one request: %2")
                    .arg(kindName(), ServiceTextForLog(second)));
}

void Conversation::answerRepeated(const QString& second) {
    trapped("Tcp1_DataArrived", [&] { SecondAnswer(second); });
}

void Conversation::answerCutOff() {
    trouble_ = QStringLiteral("Server %1 ended the connection in the middle of its answer.")
                   .arg(slotCounter);
}

void Conversation::answerTaken(const QString& answer) {
    answerTimer_.stop();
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
            if (!told_ && FailOver(trouble_, true)) return;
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
    const bool deferred = reader_.handlerReturned();
    if (!self || ended()) return;
    if (deferred || !socketEvents_.isEmpty())
        QTimer::singleShot(0, this, [this] { replayDeferred(); });
}

void Conversation::replayDeferred() {
    if (ended() || dispatching_) return;
    QPointer<Conversation> self(this);
    reader_.takeDeferred();
    if (!self || ended() || dispatching_) return;
    while (!socketEvents_.isEmpty() && self && !ended() && !dispatching_)
        socketEvents_.takeFirst()();
}

void Conversation::SlotFailed(const QString& trouble, bool answered) {
    slotTroubles_ << trouble;
    slotAnswered_ = slotAnswered_ || answered;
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
        const QString text = QStringLiteral(
                                 "%1\r\nThe SMS service was reached on %2 instead; "
                                 "check the settings of server %3.")
                                 .arg(slotTroubles_[i], slotName())
                                 .arg(slot);
        LogSendItem(SendErrorLogFile, 5, QStringLiteral("%1 : %2").arg(kindName(), text));
        if (messaging::TrayHost* tray = hosts().tray)
            tray->BalloonTipShow(1, text, QStringLiteral("SMS service server %1").arg(slot), 0);
    }
    failedSlots_.clear();
    slotTroubles_.clear();
    slotAnswered_ = false;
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
    // The answer may have come while the program was not scheduled: it is read first, and
    // one taken meanwhile ends this limit (another request's may run now).
    if (!dispatching_) {
        const quint64 before = reader_.reads();
        if (!readArrived()) return;
        if (reader_.reads() != before && answerTimer_.isActive()) return;
    }
    if (dispatching_ && reader_.holding()) return AwaitAnswer();
    // Something came and nothing ended it but the limit: the log says so, since what is done
    // with it now is a guess the service's answer never settled.
    if (reader_.inHand())
        LogSendItem(SendErrorLogFile, 5,
                    QStringLiteral("%1 : the answer limit of %2 seconds passed with an answer in "
                                   "hand (state %3)")
                        .arg(kindName())
                        .arg(limits().answerMs / 1000.0)
                        .arg(static_cast<int>(state_)));
    if (reader_.atAnswerLimit()) return;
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
                    : reader_.cutOff()
                        ? trouble_
                        : SlotName() + QStringLiteral(" closed the connection before it answered."),
                    answeredNotAsService());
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
    return state_ == ConversationState::LoggingIn && !told_ &&
           FailOver(silenceTrouble(), answeredNotAsService());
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
    // The request may still be on its way: a link that went down keeps it in this machine's
    // send queue and tries it again when the link comes back, after the service was asked
    // about it and it went a second time. A reset throws it away.
    socket_->reset();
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

void Conversation::End(Outcome outcome) {
    if (ended()) return;
    answerTimer_.stop();
    deadlineTimer_.stop();
    reader_.enterPhase(ReadPhase::Ended);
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
