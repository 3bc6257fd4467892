#pragma once
// The window side of a conversation with the SMS service (conversation.h): caption, progress
// bar, Cancel and boxes. The window only shows conversations that run without it; their steps
// are the conversation's own.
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

class QLabel;

namespace MSMS {

class RequestWindow : public QWidget {
    Q_OBJECT
public:
    // The window's controls, by the names the program gives them. Tcp1 is the socket of the
    // conversation shown.
    QProgressBar* ProgressBar1 = nullptr;
    // The step the request is at (the caption), where the eye is: on the window, under the bar.
    QLabel* LblStep = nullptr;
    QPushButton* MyButton1 = nullptr;
    platform::net::ClientSocket* Tcp1 = nullptr;

    bool isUnloaded() const { return unloaded_; }
    const FrameProfile& profile() const { return profile_; }
    // The conversation shown; nullptr for a watching window between conversations.
    Conversation* conversation() const { return conv_; }

    // What the window's requests read of the program: the account, the server slots, the
    // limits and the clock. The program's own tables unless given another (an unattended run,
    // a test); a conversation already started keeps the one it was started with.
    void UseContext(const ConversationContext& context);
    const ConversationContext& requestContext() const { return context_; }

    // Unloads now: the window is forgotten and goes away once control is back in the event loop;
    // its conversation ends with it.
    void Unload();

    // The window the user worked in when the request was made: the boxes of the request belong
    // to it. nullptr when none was in front.
    QWidget* boxOwner() const { return owner_; }

protected:
    // A window that watches conversations run elsewhere (Watch(), FollowQueue()).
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

    virtual void Unloading() {}  // before the window goes
    void changeEvent(QEvent* event) override;

private:
    void build();
    void FitCaption();
    void Colour();
    void onFinished();
    void ShowCaption(const QString& text);
    void ShowProgress(int value);
    bool Throttled();
    void ShowPending();

    FrameProfile profile_;
    ConversationContext context_ = ConversationContext::Program();
    QPointer<Conversation> conv_;
    QPointer<QWidget> owner_;
    bool unloadAtEnd_ = true;
    bool loaded_ = false;
    bool unloaded_ = false;
    int throttleMs_ = 0;
    int fittedWidth_ = 0;
    QTimer* viewTimer_ = nullptr;
    std::optional<QString> pendingCaption_;
    std::optional<int> pendingProgress_;
};

}  // namespace MSMS
