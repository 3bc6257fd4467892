#include "client/messaging/requestframe.h"

#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "platform/base/events.h"
#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace MSMS {

namespace ui = platform::ui;

// The conversation of a window whose steps are its own: each step goes back to the window.
class WindowDriven final : public Conversation {
public:
    WindowDriven(RequestWindow* window, const FrameProfile& profile)
        : Conversation(profile, ConversationContext::Program(), window), w_(window) {}

    using Conversation::AnswerTimedOut;
    using Conversation::Begin;
    using Conversation::Connected;
    using Conversation::HandlerFailed;
    using Conversation::LoginAccepted;
    using Conversation::LoginAnswer;
    using Conversation::LoginNotAccepted;
    using Conversation::NoSlotLeft;
    using Conversation::SendAuthenticate;
    using Conversation::SocketError;
    using Conversation::StateChanged;

protected:
    void Begin() override { w_->Loaded(); }
    void SendAuthenticate() override { w_->SendAuthenticate(); }
    void Connected() override { w_->Connected(); }
    void LoginAnswer(const QString& a) override { w_->LoginAnswer(a); }
    void LoginAccepted() override { w_->LoginAccepted(); }
    void LoginNotAccepted(qint16 code, const QString& a) override { w_->LoginNotAccepted(code, a); }
    void JobAnswer(const QString& a) override { w_->JobAnswer(a); }
    void StateChanged(int state) override { w_->Tcp1_StateChanged(state); }
    void SocketError(int code, const QString& text) override { w_->Tcp1_Error(code, text); }
    void NoSlotLeft() override { w_->NoSlotLeft(); }
    void AnswerTimedOut() override { w_->AnswerTimedOut(); }
    void Ending() override {
        w_->unloaded_ = true;
        w_->Unloading();
    }
    void HandlerFailed(const char* where, long number, const QString& description) override {
        w_->HandlerFailed(where, number, description);
    }
    QString kindName() const override { return QLatin1String(w_->metaObject()->className()); }

private:
    RequestWindow* w_;
};

RequestWindow::RequestWindow(FrameProfile profile, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      profile_(std::move(profile)) {
    build();
    driven_ = true;
    Watch(new WindowDriven(this, profile_));
}

RequestWindow::RequestWindow(FrameProfile profile, WatchOnly, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      profile_(std::move(profile)) {
    build();
}

RequestWindow::~RequestWindow() = default;

void RequestWindow::build() {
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
    connect(MyButton1, &QPushButton::clicked, this, [this] {
        if (conv_) conv_->Cancel();
        Unload();
    });
}

void RequestWindow::Watch(Conversation* c, bool unloadAtEnd) {
    if (conv_) disconnect(conv_, nullptr, this, nullptr);
    pendingCaption_.reset();
    pendingProgress_.reset();
    conv_ = c;
    unloadAtEnd_ = unloadAtEnd;
    Tcp1 = c ? c->socket() : nullptr;
    if (!c) return;
    connect(c, &Conversation::captionChanged, this, &RequestWindow::ShowCaption);
    connect(c, &Conversation::progressChanged, this, &RequestWindow::ShowProgress);
    connect(c, &Conversation::boxRequested, this, [](const BoxRequest& box, int* answer) {
        *answer = ui::MsgBox(box.prompt, box.flags, box.title);
    });
    connect(c, &Conversation::hideRequested, this, &QWidget::hide);
    connect(c, &Conversation::finished, this, &RequestWindow::onFinished);
}

void RequestWindow::ThrottleWhileWorking(int ms) {
    throttleMs_ = ms;
    if (!viewTimer_) {
        viewTimer_ = new QTimer(this);
        viewTimer_->setSingleShot(true);
        connect(viewTimer_, &QTimer::timeout, this, &RequestWindow::ShowPending);
    }
}

// The first change of a period shows at once and opens the period; later ones wait for its end.
bool RequestWindow::Throttled() {
    if (throttleMs_ <= 0 || !conv_ || !conv_->IsWorking()) return false;
    if (viewTimer_->isActive()) return true;
    viewTimer_->start(throttleMs_);
    return false;
}

void RequestWindow::ShowCaption(const QString& text) {
    if (Throttled()) {
        pendingCaption_ = text;
        return;
    }
    pendingCaption_.reset();
    setWindowTitle(text);
}

void RequestWindow::ShowProgress(int value) {
    if (Throttled()) {
        pendingProgress_ = value;
        return;
    }
    pendingProgress_.reset();
    ProgressBar1->setValue(value);
}

void RequestWindow::ShowPending() {
    if (pendingCaption_) setWindowTitle(*std::exchange(pendingCaption_, std::nullopt));
    if (pendingProgress_) ProgressBar1->setValue(*std::exchange(pendingProgress_, std::nullopt));
}

void RequestWindow::onFinished() {
    if (!unloadAtEnd_) return;
    if (!unloaded_) {
        unloaded_ = true;
        Unloading();
    }
    ui::Forms::unload(this);
}

void RequestWindow::UseContext(const ConversationContext& context) {
    context_ = context;
    // A window whose steps are its own has its conversation from the start: it takes the
    // context as long as it has not begun.
    if (driven_ && conv_ && conv_->state() == ConversationState::Idle && !conv_->begun_)
        conv_->context_ = context;
}

ConversationState RequestWindow::state() const {
    return conv_ ? conv_->state() : ConversationState::Idle;
}

qint16 RequestWindow::slotCounter() const { return conv_ ? conv_->slotCounter : 0; }

bool RequestWindow::Pump() {
    QPointer<RequestWindow> self(this);
    bool running = true;
    if (conv_)
        running = conv_->Pump();
    else
        platform::doEvents();
    return self && !self->unloaded_ && running;
}

void RequestWindow::SetCaption(const QString& text) {
    if (conv_)
        conv_->SetCaption(text);
    else
        setWindowTitle(text);
}

void RequestWindow::SetProgress(int value) {
    if (conv_)
        conv_->SetProgress(value);
    else
        ProgressBar1->setValue(value);
}

void RequestWindow::RaiseProgress(int value) {
    if (ProgressBar1->value() < value) SetProgress(value);
}

int RequestWindow::Box(const QString& prompt, int flags, const QString& title, bool always) {
    if (!conv_) return always ? ui::MsgBox(prompt, flags, title) : 0;
    return conv_->Box(prompt, flags, title, always);
}

void RequestWindow::EnsureLoaded() {
    if (loaded_) return;
    loaded_ = true;
    if (driven_)
        conv_->EnsureBegun();
    else
        ShowLoaded();
}

bool RequestWindow::ShowsFor(const Conversation& c) const {
    return profile_.show == FrameProfile::Show::Always ||
           (profile_.show == FrameProfile::Show::WhenFlag && c.showBoxes);
}

void RequestWindow::FollowQueue(ConversationQueue& queue) {
    const auto watchQueued = [this](Conversation* c) {
        if (unloaded_) return;
        Watch(c, false);
        if (!loaded_) {
            loaded_ = true;
            Colour();
        }
        if (ShowsFor(*c)) show();
    };
    connect(&queue, &ConversationQueue::started, this, watchQueued);
    connect(&queue, &ConversationQueue::idle, this, [this] { Unload(); });
    if (Conversation* running = queue.running()) watchQueued(running);
}

void RequestWindow::ShowLoaded() {
    if (conv_ ? ShowsFor(*conv_) : profile_.show == FrameProfile::Show::Always) this->show();
    Colour();
}

void RequestWindow::Colour() {
    if (profile_.colour) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(32, 112, 175));
        setPalette(pal);
        setAutoFillBackground(true);
    }
}

void RequestWindow::Loaded() {
    loaded_ = true;
    static_cast<WindowDriven*>(conv_.data())->Conversation::Begin();
    ShowLoaded();
}

void RequestWindow::AAAConnectMe() {
    loaded_ = true;
    conv_->ConnectNext();
}

// The default steps are the conversation's own.
#define DRIVEN static_cast<WindowDriven*>(conv_.data())
void RequestWindow::SendAuthenticate() { DRIVEN->Conversation::SendAuthenticate(); }
void RequestWindow::Connected() { DRIVEN->Conversation::Connected(); }
void RequestWindow::LoginAnswer(const QString& a) { DRIVEN->Conversation::LoginAnswer(a); }
void RequestWindow::LoginAccepted() { DRIVEN->Conversation::LoginAccepted(); }
void RequestWindow::LoginNotAccepted(qint16 code, const QString& a) {
    DRIVEN->Conversation::LoginNotAccepted(code, a);
}
void RequestWindow::Tcp1_StateChanged(int state) { DRIVEN->Conversation::StateChanged(state); }
void RequestWindow::Tcp1_Error(int code, const QString& text) {
    DRIVEN->Conversation::SocketError(code, text);
}
void RequestWindow::NoSlotLeft() { DRIVEN->Conversation::NoSlotLeft(); }
void RequestWindow::AnswerTimedOut() { DRIVEN->Conversation::AnswerTimedOut(); }
void RequestWindow::HandlerFailed(const char* where, long number, const QString& description) {
    DRIVEN->Conversation::HandlerFailed(where, number, description);
}
#undef DRIVEN

// The conversation's end unloads the window (onFinished); a window without a running one goes
// at once.
void RequestWindow::Unload() {
    if (unloaded_) return;
    if (conv_ && !conv_->isOver() && unloadAtEnd_) {
        conv_->End(conv_->state() >= ConversationState::Working ? Outcome::Done : Outcome::Failed);
        return;
    }
    if (conv_ && !conv_->isOver()) conv_->Cancel();
    unloaded_ = true;
    Unloading();
    ui::Forms::unload(this);
}

}  // namespace MSMS
