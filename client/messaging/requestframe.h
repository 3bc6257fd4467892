#pragma once
// The window side of a conversation with the SMS service (conversation.h): caption, progress
// bar, Cancel and boxes. A window either drives a conversation whose steps come back to it
// (the window's own virtual steps below), or only watches one that runs without it.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QtGlobal>
#include <optional>

#include "client/messaging/conversation.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/messagerecord.h"
#include "platform/base/error.h"
#include "platform/net/clientsocket.h"

class QProgressBar;
class QTimer;
class QPushButton;

namespace MSMS {

class RequestWindow : public QWidget {
    Q_OBJECT
public:
    // The window's controls, by the names the program gives them. Tcp1 is the socket of the
    // conversation shown.
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* MyButton1 = nullptr;
    platform::net::ClientSocket* Tcp1 = nullptr;

    ConversationState state() const;
    qint16 slotCounter() const;
    bool isUnloaded() const { return unloaded_; }
    const FrameProfile& profile() const { return profile_; }
    // The conversation shown; nullptr for a watching window between conversations.
    Conversation* conversation() const { return conv_; }

    // What the window's requests read of the program: the account, the server slots, the
    // limits and the clock. The program's own tables unless given another (an unattended run,
    // a test); a conversation already started keeps the one it was started with.
    void UseContext(const ConversationContext& context);
    const ConversationContext& requestContext() const { return context_; }

    // The connect step: the next usable slot in the range, or the question once all were tried.
    void AAAConnectMe();
    // Unloads now: the window is forgotten and goes away once control is back in the event loop;
    // its conversation ends with it.
    void Unload();

protected:
    // A window that drives a conversation of its own, whose steps are the window's.
    explicit RequestWindow(FrameProfile profile, QWidget* parent = nullptr);
    // A window that only watches conversations run elsewhere (Watch()).
    struct WatchOnly {};
    RequestWindow(FrameProfile profile, WatchOnly, QWidget* parent = nullptr);
    ~RequestWindow() override;

    // Shows this conversation: caption, progress, boxes, and unloads when it ends unless
    // `unloadAtEnd` is false.
    void Watch(Conversation* conversation, bool unloadAtEnd = true);
    // Shows each conversation `queue` runs, from the one under way on, and unloads once none
    // runs or waits.
    void FollowQueue(ConversationQueue& queue);
    // Whether the window is shown for this conversation; by default as the profile says.
    virtual bool ShowsFor(const Conversation& conversation) const;
    // While a conversation is at work, its captions and progress reach the window at most once
    // per `ms`, the latest value winning; before and after its work at once.
    void ThrottleWhileWorking(int ms);

    // The conversation's values as the window's steps use them.
    Conversation& conv() const { return *conv_; }
    const ConversationLimits& limits() const { return *conv_->context().limits; }
    const CurrentAccountValues& account() const { return *conv_->context().account; }
    const ServerTableSlots& servers() const { return *conv_->context().servers; }
    void setState(ConversationState s) { conv_->setState(s); }
    bool IsJobMode() const { return conv_->IsWorking(); }

    // Lets pending events run; false when the window was unloaded meanwhile, and then the
    // caller returns at once without touching the window.
    bool Pump();
    void SetCaption(const QString& text);  // the profile's prefix is not added
    void SetProgress(int value);
    void RaiseProgress(int value);
    // Shows a box when the show flag (or `always`) allows; returns the button, 0 when not shown.
    int Box(const QString& prompt, int flags = 0, const QString& title = QString(),
            bool always = false);
    bool SendAwaited(const QString& text) { return conv_->SendAwaited(text); }
    bool SendUnanswered(const QString& text) { return conv_->SendUnanswered(text); }
    void AwaitAnswer() { conv_->AwaitAnswer(); }
    QString LoginLine() const { return conv_->LoginLine(); }
    void ApplyErrorRule(const ErrorRule& rule, int code, const QString& text) {
        conv_->ApplyErrorRule(rule, code, text);
    }
    qint16 connectStepSlot() const { return conv_->connectStepSlot(); }
    bool connectStepGivingUp() const { return conv_->connectStepGivingUp(); }
    void EnsureLoaded();

    // Steps a window may change; the defaults are the conversation's own. Each runs with errors
    // trapped: a platform::RuntimeError or another exception goes to HandlerFailed.
    virtual void Loaded();  // first use: log line, colour, show, trace
    virtual void SendAuthenticate();
    virtual void Connected();
    virtual void LoginAnswer(const QString& answer);
    virtual void LoginAccepted();
    virtual void LoginNotAccepted(qint16 code, const QString& answer);
    virtual void JobAnswer(const QString& answer) { Q_UNUSED(answer); }
    virtual void Tcp1_StateChanged(int state);
    virtual void Tcp1_Error(int code, const QString& text);
    virtual void NoSlotLeft();
    virtual void AnswerTimedOut();
    virtual void Unloading() {}  // before the window goes
    virtual void HandlerFailed(const char* where, long number, const QString& description);

private:
    friend class WindowDriven;
    void build();
    void ShowLoaded();
    void Colour();
    void onFinished();
    void ShowCaption(const QString& text);
    void ShowProgress(int value);
    bool Throttled();
    void ShowPending();

    FrameProfile profile_;
    ConversationContext context_ = ConversationContext::Program();
    QPointer<Conversation> conv_;
    bool unloadAtEnd_ = true;
    bool driven_ = false;
    bool loaded_ = false;
    bool unloaded_ = false;
    int throttleMs_ = 0;
    QTimer* viewTimer_ = nullptr;
    std::optional<QString> pendingCaption_;
    std::optional<int> pendingProgress_;
};

}  // namespace MSMS
