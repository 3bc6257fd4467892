#include "client/messaging/requestframe.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <utility>

#include "platform/ui/enterkey.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/titlebar.h"

namespace MSMS {

namespace ui = platform::ui;

RequestWindow::RequestWindow(FrameProfile profile, WatchOnly, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      profile_(std::move(profile)) {
    build();
}

RequestWindow::~RequestWindow() = default;

void RequestWindow::build() {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowTitle(profile_.caption);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 4);
    ProgressBar1->setValue(0);
    // A percentage of four steps tells nothing, and drawn on the bar it cannot be read: the
    // step itself is said below it.
    ProgressBar1->setTextVisible(false);
    LblStep = new QLabel(this);
    LblStep->setObjectName(QStringLiteral("LblStep"));
    LblStep->setAlignment(Qt::AlignCenter);
    LblStep->setText(windowTitle());
    MyButton1 = new QPushButton(QStringLiteral("Cancel"), this);
    MyButton1->setObjectName(QStringLiteral("MyButton1"));
    FitCaption();
    platform::ui::EnterPressesFocusedButton(this);
    platform::ui::SetWindowButtons(this, nullptr, MyButton1);
    connect(MyButton1, &QPushButton::clicked, this, [this] {
        if (conv_) conv_->Cancel();
        Unload();
    });
}

// The captions tell the user where the request is ("Connection established and User Credentials
// accepted."): the window widens to show the whole of the longest one it has had, up to the
// screen's width, and never narrows while it is loaded, so it does not jump about.
void RequestWindow::FitCaption() {
    constexpr int baseWidth = 312;   // 4680 twips
    constexpr int height = 84 + 22;  // 1260 twips and the step's line
    int wanted = qMax(qMax(baseWidth, fittedWidth_), ui::TitleBarWidth(windowTitle()));
    wanted = qMax(wanted, LblStep->fontMetrics().horizontalAdvance(windowTitle()) + 24);
    if (const QScreen* s = screen() ? screen() : QApplication::primaryScreen())
        wanted = qMin(wanted, s->availableGeometry().width());
    fittedWidth_ = wanted;
    setFixedSize(wanted, height);
    ProgressBar1->setGeometry(8, 8, wanted - 16, 24);
    LblStep->setGeometry(8, 36, wanted - 16, 20);
    MyButton1->setGeometry((wanted - 80) / 2, 66, 80, 28);
}

void RequestWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowTitleChange && LblStep) {
        LblStep->setText(windowTitle());
        FitCaption();
    }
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
    // The user's window is the one in front as the request starts (request windows never take
    // the keyboard); one started later by a queue keeps the owner of the one before.
    if (QWidget* active = QApplication::activeWindow();
        active && !qobject_cast<RequestWindow*>(active))
        owner_ = active;
    // The progress stands above the window it belongs to, as a dialog does, not behind it.
    if (owner_ && owner_->isVisible()) {
        winId();
        if (QWindow* own = owner_->window()->windowHandle())
            windowHandle()->setTransientParent(own);
    }
    connect(c, &Conversation::boxRequested, this, [this](const BoxRequest& box, int* answer) {
        // A window in the tray is hidden: the box then stands on its own, in front.
        QWidget* owner = owner_ && owner_->isVisible() ? owner_.data() : nullptr;
        *answer = ui::MsgBox(box.prompt, box.flags, box.title, owner);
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

void RequestWindow::UseContext(const ConversationContext& context) { context_ = context; }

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

void RequestWindow::Colour() {
    if (profile_.colour) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(32, 112, 175));
        pal.setColor(QPalette::WindowText, Qt::white);  // the step reads on the dark blue
        setPalette(pal);
        setAutoFillBackground(true);
    }
}

// The conversation's end unloads the window (onFinished); a window without a running one goes
// at once.
void RequestWindow::Unload() {
    if (unloaded_) return;
    if (conv_ && !conv_->isOver() && unloadAtEnd_) {
        // Unloaded before its work began, the request was stopped rather than failed.
        conv_->End(conv_->state() >= ConversationState::Working ? Outcome::Done
                                                                : Outcome::Cancelled);
        return;
    }
    if (conv_ && !conv_->isOver()) conv_->Cancel();
    unloaded_ = true;
    Unloading();
    ui::Forms::unload(this);
}

}  // namespace MSMS
