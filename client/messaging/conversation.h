#pragma once
// A conversation with the SMS service, apart from any window.
//
// Conversation (a QObject) owns the socket, the answer and quiet timers, the walk over the server
// slots, connect and login (request 02), the framing of the service's unterminated answers and
// the rules for socket errors. It runs the same with or without a window:
//   Idle -> Connecting (slot n) -> LoggingIn -> Working -> Over
// A kind of request is a subclass giving its own steps (its request, its answers); a
// FrameProfile holds what differs between kinds only in values (captions, ports, error rules).
// It never touches a widget: it reports captions, progress, boxes and its end through signals.
// A box nobody listens to is shown only when it must be (`always`), so a background run never
// waits on a person for an optional box. It ends through End(), which emits finished() once;
// whoever owns it deletes it later, never inside one of its own handlers. At its end it tells
// the main window whether it reached the service (the status bar follows the conversation that
// ended last), and a failure its caller asked to be told of that no box told yet is told then,
// in one box. A slot that takes the connection but closes it or stays silent before the login
// is answered counts as a slot that failed: the next one is tried.
//
// What it reads of the program comes through a ConversationContext: the signed-in account, the
// server slots, the time limits, the clock and the windows above it (hosts: tray, main window,
// pickup, and the main window's loaded and debug flags). ConversationContext::Program() points
// at the program's own (what the settings panes keep current, what the windows install); a test
// or an unattended run builds its own.
//
// RequestWindow (requestframe.h) is the view: caption, progress bar, Cancel and boxes. A
// request window's entry point only submits a conversation of its kind to that kind's queue;
// the window follows the queue (shows each conversation it runs) and unloads once the queue is
// idle. So every kind runs the same with no window at all. The batch send (BatchSend) owns its
// records and its sent-log writer; its window only shows it, repainting at most every 50 ms
// while the lines go.
//
// ConversationQueue (conversationqueue.h) owns the conversations of one kind and applies that
// kind's policy for a request made while one is under way, written once:
//   Queue   run it after, folding equal requests      replies collection
//   Follow  run it after, every request kept          batch send, one-shot send, cancel,
//                                                     card payment
//   Join    the running one serves the new caller     balance
//   Restart the running one stops, the new one starts reply settings upload, server list,
//           at slot 1                                 payment reference, sign-up, connection test
// Under Join and Restart the running conversation may have the last word (a Joiner): a balance
// request left without an answer to come is restarted, a sign-up whose request went out is
// joined (a restart could open a second account), a settings upload whose request went out
// gets a follow-up upload instead.
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <array>
#include <functional>

#include "client/messaging/answerframing.h"
#include "client/messaging/answerreader.h"
#include "client/messaging/conversationlimits.h"
#include "client/messaging/servicesettings.h"
#include "client/records/signedinaccount.h"
#include "platform/net/clientsocket.h"

namespace messaging {
struct Hosts;
}

namespace MSMS {

// The program's limits, the ones ConversationContext::Program() points at.
ConversationLimits& RequestLimits();

using records::AccountNumber;

struct ConversationContext {
    const CurrentAccountValues* account = nullptr;
    const ServerTableSlots* servers = nullptr;
    const ConversationLimits* limits = nullptr;
    const messaging::Hosts* hosts = nullptr;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };

    // The program's signed-in account, server table, limits and installed hosts.
    static ConversationContext Program();
    AccountNumber accountNumber() const { return account->acNo(); }
    // The hosts given, else the program's installed ones.
    const messaging::Hosts& hostsOrProgram() const;
};

// The request header every request that carries a payload starts with: code, "00005", the
// account, sub-account and both passwords, each checked against its width. Throws
// platform::RuntimeError(FieldTooWide) when a value does not fit.
QString RequestHeader(qint32 code, const CurrentAccountValues& account);
// The short header of request 06: code, "00005", account and sub-account, no passwords.
QString ShortRequestHeader(qint32 code, const CurrentAccountValues& account);

// The answer code of columns 1-2: their leading digits as a number, 0 when none.
qint16 ResponseCode(const QString& answer);
// Columns 4-5 read "Ok", exactly.
bool AnswerOk(const QString& answer);
// The answer from column 4 on.
QString AnswerRest(const QString& answer);

// The question asked once every slot has been tried.
// `troubles`: what happened at each slot tried, named in the question. `answered`: one of them
// answered, not as the service, so the usual causes of a path that is down are left out.
QString TryAgainQuestion(const QStringList& troubles = {}, bool answered = false);

// What a conversation does with one socket error.
struct ErrorRule {
    enum Action { NextSlot, Unload, Hide, Stay };
    Action action = Stay;
    QString caption;      // set first (then the event pump runs) when not empty
    QString message;      // box text; "%1" the error number, "%2" the socket's text; "" none
    QString title;        // box title; "" the program's
    int flags = 0;        // box buttons and icon
    bool always = false;  // shown whatever the show flag says
};

struct FrameProfile {
    // Start and end.
    QString loadLog;    // send-log line at start, item 2; "" none
    QString unloadLog;  // send-log line at the end, item 2; "" none
    QString traceTag;   // socket trace tag; "" no trace
    QString caption = QStringLiteral("SENDING");
    bool colour = true;  // the window's blue background
    enum class Show { WhenFlag, Always, Never } show = Show::WhenFlag;

    // The connection.
    int portOffset = 0;  // added to the slot's port (P or P + 1)
    enum class Login { None, Plain, WithSubPassword } login = Login::Plain;
    QString captionPrefix;  // in front of the captions ("Replies ")
    QString connectingCaption = QStringLiteral("Connecting %1 Please Wait...");  // %1 slot
    QString stateConnectingCaption =
        QStringLiteral("Connection %1  State = Connecting Please Wait...");
    QString authenticatingCaption = QStringLiteral("Send Authenticating");
    bool progressOnConnected = true;  // raise the progress to 2 on state 2
    // Events run as each answer is taken while working; a kind whose answers come by the
    // thousand leaves that to the event loop between them.
    bool pumpOnAnswer = true;

    // A slot without a plausible host or port is passed over. A kind that reports it does so
    // only when its range holds no usable slot at all and nothing was tried.
    enum class Unusable { Skip, ReportAndEnd } unusable = Unusable::Skip;
    bool unusableSetsProgress = false;  // the progress shows 2 for a slot passed over

    // Every slot tried.
    enum class Ask { WhenShown, Always, Never } ask = Ask::WhenShown;

    // Socket state 0: end never, while working, or always.
    enum class OnClosed { Stay, UnloadInJob, UnloadAlways } onClosed = OnClosed::UnloadInJob;

    // Socket errors. 10060 is "early" while connecting to slot 1 or 2.
    ErrorRule aborted;       // 10053
    ErrorRule timeoutEarly;  // 10060, while connecting, slot counter below 3
    ErrorRule timeoutLate;   // 10060 otherwise
    ErrorRule refused;       // 10061
    ErrorRule other;         // every other number

    // The common values, told on the batch send.
    static FrameProfile Frame();
};

enum class ConversationState : qint16 { Idle, Connecting, LoggingIn, Working, Over };

// How a conversation ended.
enum class Outcome {
    Done,       // its request was answered (or, for a one-shot, handed over)
    GaveUp,     // no slot could be reached
    Failed,     // refused, broken off or not answered in time
    Cancelled,  // the user or the program stopped it
};

struct BoxRequest {
    QString prompt;
    int flags = 0;
    QString title;
};

class Conversation : public QObject, private AnswerOwner {
    Q_OBJECT
public:
    Conversation(FrameProfile profile, ConversationContext context, QObject* parent = nullptr);
    ~Conversation() override;

    // Where it goes: the first slot to try is slotCounter + 1, the last is lastSlot.
    qint16 slotCounter = 0;
    int lastSlot = 3;
    bool allSlotsWanted = true;  // the range was not narrowed to a server by the caller
    bool showBoxes = false;      // the caller wants to be told (its window is shown)
    qint16 job = 3;              // the request code this conversation works on
    int portOffset = 0;          // from the profile unless the caller gives one

    ConversationState state() const { return state_; }
    bool isOver() const { return ended(); }
    Outcome outcome() const { return outcome_; }
    const FrameProfile& profile() const { return profile_; }
    const ConversationContext& context() const { return context_; }
    platform::net::ClientSocket* socket() const { return socket_; }

    // Starts the conversation; a kind may first do its own preparations.
    virtual void Start() { ConnectNext(); }
    // The connect step: the next usable slot in the range, or the question once all were tried.
    void ConnectNext();
    // Ends it: the socket closes, finished() is emitted once; nothing runs on it afterwards.
    void End(Outcome outcome);
    void Cancel() { End(Outcome::Cancelled); }

signals:
    void captionChanged(const QString& caption);
    void progressChanged(int value);
    // `answer` is set to the button pressed by whoever shows the box.
    void boxRequested(const MSMS::BoxRequest& box, int* answer);
    void hideRequested();
    void finished(MSMS::Outcome outcome);

protected:
    friend class RequestWindow;

    void setState(ConversationState s) {
        state_ = s;
        if (s != ConversationState::Working) return;
        reached_ = true;
        if (!failedSlots_.isEmpty()) TellFailOver();
    }
    bool IsWorking() const { return state_ == ConversationState::Working; }
    const CurrentAccountValues& account() const { return *context_.account; }
    const ConversationLimits& limits() const override { return *context_.limits; }
    const messaging::Hosts& hosts() const { return *context_.hosts; }

    // Lets pending events run; false when the conversation ended meanwhile, and then the
    // caller returns at once without touching it.
    bool Pump();
    void SetCaption(const QString& text);  // the profile's prefix is not added
    void SetProgress(int value);
    void RaiseProgress(int value);
    int progress() const { return progress_; }
    // A box when showBoxes (or `always`) allows; the button, 0 when not shown.
    int Box(const QString& prompt, int flags = 0, const QString& title = QString(),
            bool always = false);

    // Sends a request whose answer is awaited (the answer limit starts), or one that is not.
    bool SendAwaited(const QString& text);
    bool SendUnanswered(const QString& text);
    // (Re)starts the answer limit without sending: a further answer is awaited.
    void AwaitAnswer();
    // Ends after the last answer. One taken when the line went quiet may still have text to
    // come: the connection stays open until it has been quiet for the last rest's time (or the
    // service closes it), and what comes is
    // joined to that answer (AnswerContinued); then it closes, `then` runs with the whole
    // answer, and it ends with `outcome`.
    void EndAfterAnswer(Outcome outcome, std::function<void(const QString&)> then = {});

    // The login request 02, built from the context's account.
    QString LoginLine() const;

    // Steps a kind may change. Each runs with errors trapped: a platform::RuntimeError or
    // another exception goes to HandlerFailed.
    virtual void Begin();                             // first start: log line, trace
    virtual void SendAuthenticate();                  // connected while connecting
    virtual void Connected();                         // connected, kinds without login
    virtual void LoginAnswer(const QString& answer);  // while logging in
    virtual void LoginAccepted();                     // Working, then the first request
    // A login answer of another code, or 02 without "Ok": the conversation stays logging in.
    virtual void LoginNotAccepted(qint16 code, const QString& answer);
    virtual void JobAnswer(const QString& answer) { Q_UNUSED(answer); }  // while working
    virtual void StateChanged(int state);
    virtual void SocketError(int code, const QString& text);
    virtual void NoSlotLeft();      // every slot in the range tried
    virtual void AnswerTimedOut();  // nothing answered within the limit
    // Text that came after the answer last handed to LoginAnswer or JobAnswer belongs to it:
    // `answer` is that answer with `rest` joined. By default the rest is logged; a kind that
    // stored something of the answer completes it.
    virtual void AnswerContinued(const QString& answer, const QString& rest);
    // A second answer to the request last answered came behind that answer's words (a kind
    // whose request goes turn after turn): by default it is logged and nothing more.
    virtual void SecondAnswer(const QString& second);
    // The connection ended (closed, half-closed or reset) after a whole answer of the job, with
    // nothing of the next one come: a kind whose work that ends (a collection) runs its end
    // here and returns true; false goes on by the profile's rules.
    virtual bool ClosedAfterAnswer() { return false; }
    virtual void Ending() {}  // before finished() is emitted
    virtual void HandlerFailed(const char* where, long number, const QString& description);

    // Runs a rule of the profile for a socket error.
    void ApplyErrorRule(const ErrorRule& rule, int code, const QString& text);
    // Slot counter when the last connect step began, and whether it was giving up (every slot
    // tried) when it failed: a handler of its failure repeats or skips that step.
    qint16 connectStepSlot() const { return connectStepSlot_; }
    bool connectStepGivingUp() const { return givingUp_; }
    void EnsureBegun();
    // Name used in log lines.
    QString kindName() const override;
    // The slot in hand as the user knows it: "server 2 (host:port)".
    QString slotName() const;
    QString SlotName() const;  // at the start of a sentence
    // The slot answered, but not as the SMS service (a web server, a banner): what it said, for
    // the user; "" when nothing of the kind came.
    QString notServiceTrouble() const;
    bool answeredNotAsService() const { return !strangeStart_.isEmpty(); }
    // The login's answer was no answer of the service: by default the next slot, else the end.
    virtual void NotTheService();
    // What the user is told of a failure nothing else reported, `trouble` saying what happened.
    virtual QString FailureNotice(const QString& trouble) const;
    // Whether a box was shown to the user in this conversation.
    bool told() const { return told_; }
    // The last failure met, as the user is told it, and whether it is what the slot answered
    // (not the service, an answer without end) or that it said nothing within the limit.
    const QString& trouble() const { return trouble_; }
    bool strangeAnswer() const { return strangeAnswer_; }
    bool timedOut() const { return timedOut_; }
    // She answered No to "Try to send again?": the attempt ends at her word.
    bool declined() const { return declined_; }
    // The connection was reset: what the service wrote last may not all have come (a reset
    // drops what it had not sent yet), where a close delivers all of it.
    bool connectionReset() const { return reset_; }
    // Whether, since last asked, where a reply's text ends was chosen only by when the pieces
    // came (AnswerReader::takeTimedTextEnd).
    bool TakeTimedTextEnd() { return reader_.takeTimedTextEnd(); }
    // Whether, since last asked, text joined to a reply could have been the answer its head was
    // taken for (AnswerReader::takeJoinedInDoubt).
    bool TakeJoinedInDoubt() { return reader_.takeJoinedInDoubt(); }
    // A slot that took the connection but never got as far as an answer to the login (closed,
    // silent) is a slot that failed: the next one is tried, as after a refusal. False when the
    // kind does not fail over, or when its request (not only the login) went out.
    // `answered`: the slot answered, not as the service.
    bool FailOver(const QString& trouble, bool answered = false);
    // FailOver for a connection closed, or a login left unanswered within the limit, before
    // anything was told.
    bool FailOverAtClose();
    bool FailOverSilentLogin();
    // Whether a slot after `after` in the range can be tried.
    bool usableSlotAhead(int after) const;
    // Reads what the connection holds now, before the next request goes: true when an answer's
    // head is among it, a second answer to the request last answered.
    bool AnswerWaiting();
    // Nothing more is awaited until the next request goes: what comes is the rest of the answer
    // last taken.
    void AwaitNothing() { reader_.expect({}); }
    // How long the rest of the answer last taken is waited for once nothing more is awaited.
    int lastRestMs() const { return reader_.lingerMs(); }
    // How long a turn is watched for a second answer: twice the time answers usually take to
    // begin on this connection, never less than the follow time.
    int turnWatchMs() const { return reader_.turnWatchMs(); }
    // The answer last taken began sooner after its request than answers usually do on this
    // connection (a third of that or less): it may be a second answer to the request before.
    bool answerCameEarly() const { return reader_.answerCameEarly(); }

    template <typename F>
    void trapped(const char* where, F&& step);

private:
    void onStateChanged(int state);
    void onError(int code, const QString& text);
    void EndAfterClosingError(int code, const QString& text);
    void EndWhenNothingCanCome();
    QString silenceTrouble() const;
    // Tells the main window what this conversation found of the service, once, at its end.
    void TellStatus(Outcome outcome);
    void onDataArrived();
    void onAnswerLimit();
    void onDeadline();
    int deadlineMs() const;
    // Ends a request whose answer ran past its length or its time: nothing of it is used.
    void EndUnbounded(const QString& what, const QString& came);
    void EndTooLong(const QString& read);
    void endLingering() override;
    // Reads what the socket still holds; true when the conversation is still on.
    bool readRemaining() override;
    // Reads what the connection holds by now, the kernel's buffer too; true when still on.
    bool readArrived() override;
    // What the reading of the answers asks of the conversation (AnswerOwner).
    bool requestSent() const override { return wrote_; }
    bool working() const override { return IsWorking(); }
    bool handlerRunning() const override { return dispatching_; }
    void answerTaken(const QString& answer) override;
    void answerContinued(const QString& answer, const QString& rest) override;
    void answerRepeated(const QString& second) override;
    void answerCutOff() override;
    void answerUnfinished(const QString& came) override { unfinished_ = came; }
    void answerTooLong() override { EndTooLong({}); }
    // Runs what waited for an answer handler to return: data, then socket events in order.
    void replayDeferred();
    bool closedAfterAnswer();
    TailState tail() const { return reader_.tail(); }
    bool lingering() const { return reader_.lingering(); }
    bool ended() const { return reader_.ended(); }

    FrameProfile profile_;
    ConversationContext context_;
    platform::net::ClientSocket* socket_;
    ConversationState state_ = ConversationState::Idle;
    Outcome outcome_ = Outcome::Failed;
    QTimer answerTimer_;  // the awaited answer's limit
    // The request's absolute limit from the moment it went: bytes arriving do not put it off.
    QTimer deadlineTimer_;
    Outcome lingerOutcome_ = Outcome::Done;
    std::function<void(const QString&)> lingerThen_;
    int jobAnswers_ = 0;                         // answers handed to JobAnswer on this connection
    QList<std::function<void()>> socketEvents_;  // came while a handler ran
    AnswerReader reader_{*this};
    bool wrote_ = false;  // something was sent on this connection
    qint16 connectStepSlot_ = 0;
    bool givingUp_ = false;
    int progress_ = 0;
    bool begun_ = false;
    bool dispatching_ = false;  // an answer handler runs
    bool told_ = false;         // a box was shown
    bool attempted_ = false;    // a connection to a slot was begun
    bool declined_ = false;
    quint64 attempt_ = 0;       // connections begun, so a step can tell it moved on
    bool reached_ = false;      // the service took the login (it worked)
    // The last connection broke, or the service fell silent, before the conversation was done:
    // having reached it earlier says nothing of it now.
    bool lost_ = false;
    QString trouble_;  // the last failure met, for the user
    // trouble_ says what the slot answered (not the service, no end to it), not that it could
    // not be reached.
    bool strangeAnswer_ = false;
    bool timedOut_ = false;      // the awaited answer did not come within the limit
    bool reset_ = false;         // the connection was reset
    QString strangeStart_;       // the first that came on this connection, when no service's
    QString unfinished_;         // an answer cut inside its head when the limit passed
    QStringList slotTroubles_;   // what happened at each slot that failed, this round
    QList<int> failedSlots_;     // and which slot it was
    bool slotAnswered_ = false;  // one of them answered, not as the service
    void SlotFailed(const QString& trouble, bool answered = false);
    // The service took the login on a slot after others failed: she learns, once a day for
    // each, which slot failed and how.
    void TellFailOver();
};

}  // namespace MSMS

Q_DECLARE_METATYPE(MSMS::Outcome)
