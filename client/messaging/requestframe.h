#pragma once
// The conversation every request window holds with the SMS service: take the server slots in
// turn, log in with request 02, send, read the two-digit answers, close. One engine serves all
// request windows; what differs between them is a FrameProfile, plus the few virtual steps a
// window gives itself (its login answer, its own request, its answers).
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>

#include "client/messaging/messagerecord.h"
#include "platform/base/error.h"
#include "platform/net/clientsocket.h"

class QProgressBar;
class QPushButton;

namespace MSMS {

// Time limits of every conversation. Tests shorten them; the program keeps the defaults.
struct ConversationLimits {
    int connectMs = 20000;  // then the attempt counts as 10060
    int answerMs = 60000;   // then the conversation ends as for a dropped connection
    // An answer that carries data has no terminator: it is whole once nothing more arrived
    // for this long.
    int quietMs = 40;
};
ConversationLimits& RequestLimits();

// The answer code of columns 1-2: their leading digits as a number, 0 when none.
qint16 ResponseCode(const QString& answer);
// Columns 4-5 read "Ok", exactly.
bool AnswerOk(const QString& answer);
// The answer from column 4 on.
QString AnswerRest(const QString& answer);

// The question asked once every slot has been tried.
QString TryAgainQuestion();

// What a window does with one socket error.
struct ErrorRule {
    enum Action { NextSlot, Unload, Hide, Stay };
    Action action = Stay;
    QString caption;      // set first (then the event pump runs) when not empty
    QString message;      // box text; "%1" the error number, "%2" the socket's text; "" none
    QString title;        // box title; "" the program's
    int flags = 0;        // box buttons and icon
    bool always = false;  // shown whatever the window's show flag says
};

struct FrameProfile {
    // Load and unload.
    QString loadLog;    // send-log line at load, item 2; "" none
    QString unloadLog;  // send-log line at unload, item 2; "" none
    QString traceTag;   // socket trace tag; "" no trace
    QString caption = QStringLiteral("SENDING");
    bool colour = true;  // the frame's blue background
    enum class Show { WhenFlag, Always, Never } show = Show::WhenFlag;

    // The connection.
    int portOffset = 0;  // added to the slot's port (P or P + 1)
    enum class Login { None, Plain, WithSubPassword } login = Login::Plain;
    QString captionPrefix;  // in front of the frame's captions ("Replies ")
    QString connectingCaption = QStringLiteral("Connecting %1 Please Wait...");  // %1 slot
    QString stateConnectingCaption =
        QStringLiteral("Connection %1  State = Connecting Please Wait...");
    QString authenticatingCaption = QStringLiteral("Send Authenticating");
    bool progressOnConnected = true;  // raise the bar to 2 on state 2

    // A slot without a plausible host or port.
    enum class Unusable { Skip, End, ReportAndEnd } unusable = Unusable::Skip;
    bool unusableSetsProgress = false;  // the bar shows 2 for a slot passed over

    // Every slot tried.
    enum class Ask { WhenShown, Always, Never } ask = Ask::WhenShown;
    // The main window's status set to not connected when giving up: never, always, or (replies)
    // when hidden and, after No, only when every slot was wanted.
    enum class GiveUpStatus { Never, Always, HiddenOrAllSlots } giveUpStatus = GiveUpStatus::Always;

    // Socket state 0: unload never, in the job's mode, or always.
    enum class OnClosed { Stay, UnloadInJob, UnloadAlways } onClosed = OnClosed::UnloadInJob;

    // Socket errors. 10060 is "early" while connecting to slot 1 or 2.
    ErrorRule aborted;       // 10053
    ErrorRule timeoutEarly;  // 10060, mode 1, slot counter below 3
    ErrorRule timeoutLate;   // 10060 otherwise
    ErrorRule refused;       // 10061
    ErrorRule other;         // every other number

    // The frame's own values, told on the batch send.
    static FrameProfile Frame();
};

class RequestWindow : public QWidget {
    Q_OBJECT
public:
    // The window's controls, by the names the program gives them.
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* MyButton1 = nullptr;
    platform::net::ClientSocket* Tcp1 = nullptr;

    qint16 mode() const { return mode_; }
    qint16 slotCounter() const { return slotCounter_; }
    bool isUnloaded() const { return unloaded_; }
    const FrameProfile& profile() const { return profile_; }

    // The connect step: the next usable slot in the range, or the question once all were tried.
    void AAAConnectMe();
    // Unloads now: the window is forgotten and goes away once control is back in the event loop.
    void Unload();

protected:
    explicit RequestWindow(FrameProfile profile, QWidget* parent = nullptr);
    ~RequestWindow() override;

    // The window's state, as the frame and each window use it.
    qint16 mode_ = 0;
    qint16 slotCounter_ = 0;
    int lastSlot_ = 3;            // highest slot number the range may reach
    bool allSlotsWanted_ = true;  // the range was not narrowed to a server by the caller
    bool bShowForm = false;
    qint16 iJobtoPerform = 3;
    int portOffset_ = 0;  // from the profile unless the entry member gives one

    // Lets pending events run; false when the window was unloaded meanwhile, and then the
    // caller returns at once without touching the window.
    bool Pump();
    void SetCaption(const QString& text);  // the profile's prefix is not added
    void RaiseProgress(int value);
    // Shows a box when the show flag (or `always`) allows; returns the button, 0 when not shown.
    int Box(const QString& prompt, int flags = 0, const QString& title = QString(),
            bool always = false);

    // Sends a request whose answer is awaited (the answer limit starts), or one that is not.
    bool SendAwaited(const QString& text);
    bool SendUnanswered(const QString& text);
    // (Re)starts the answer limit without sending: a further answer is awaited.
    void AwaitAnswer();

    // The frame's login request 02, built from CurrentAccount.
    QString LoginLine() const;

    // Steps a window may change. Each runs with errors trapped: a platform::RuntimeError or
    // another exception goes to HandlerFailed.
    virtual void Loaded();                            // first use: log line, colour, show, trace
    virtual void SendAuthenticate();                  // state 2 in mode 1
    virtual void Connected();                         // state 2 in mode 1 of a window without login
    virtual void LoginAnswer(const QString& answer);  // mode 2
    virtual void LoginAccepted();  // the frame: mode := job, send the first request
    // A login answer of another code, or 02 without "Ok": the frame's window stays in mode 2.
    virtual void LoginNotAccepted(qint16 code, const QString& answer);
    virtual void JobAnswer(const QString& answer) { Q_UNUSED(answer); }  // mode = job
    virtual void Tcp1_StateChanged(int state);
    virtual void Tcp1_Error(int code, const QString& text);
    virtual void NoSlotLeft();      // every slot in the range tried
    virtual void AnswerTimedOut();  // nothing answered within the limit
    virtual void Unloading() {}     // before the window goes
    virtual void HandlerFailed(const char* where, long number, const QString& description);

    // Runs a rule of the profile for a socket error.
    void ApplyErrorRule(const ErrorRule& rule, int code, const QString& text);
    bool IsJobMode() const { return mode_ >= 3 && mode_ == iJobtoPerform; }
    // Slot counter when the last connect step began, and whether it was giving up (every slot
    // tried) when it failed: a handler of its failure repeats or skips that step.
    qint16 connectStepSlot() const { return connectStepSlot_; }
    bool connectStepGivingUp() const { return givingUp_; }
    void EnsureLoaded();

private:
    void onStateChanged(int state);
    void onError(int code, const QString& text);
    void EndAfterClosingError(int code, const QString& text);
    void onDataArrived();
    void onAnswerLimit();
    void onQuiet();
    void takePendingAnswer();
    bool pendingComplete() const;
    void takeAnswer(bool restMayFollow);
    void dropTail();
    void dispatchAnswer(const QString& answer);
    template <typename F>
    void trapped(const char* where, F&& step);

    FrameProfile profile_;
    QTimer answerTimer_;
    QTimer quietTimer_;
    QString pending_;       // what arrived of the awaited answer
    QString expectedCode_;  // the code the awaited answer begins with; "" not known
    bool tailPossible_ = false;
    bool wrote_ = false;  // something was sent on this connection
    qint16 connectStepSlot_ = 0;
    bool givingUp_ = false;  // an answer was taken at its "Ok": the rest of it may follow
    bool loaded_ = false;
    bool unloaded_ = false;
    bool dispatching_ = false;  // an answer handler runs
    bool deferred_ = false;     // an answer arrived meanwhile
};

}  // namespace MSMS
