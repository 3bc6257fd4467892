#include "platform/ui/commandfocus.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>

namespace platform::ui {

CommandAtWork::CommandAtWork(std::initializer_list<QWidget*> buttons, QWidget* rest)
    : rest_(rest), before_(QApplication::focusWidget()) {
    for (QWidget* b : buttons) buttons_.emplace_back(b);
    const bool onAButton =
        std::find(buttons.begin(), buttons.end(), before_.data()) != buttons.end();
    if (onAButton && rest_) rest_->setFocus(Qt::OtherFocusReason);
    for (QWidget* b : buttons) b->setEnabled(false);
}

CommandAtWork::~CommandAtWork() {
    for (const QPointer<QWidget>& b : buttons_)
        if (b) b->setEnabled(true);
    if (!before_ || !before_->isVisible() || !before_->isEnabled()) return;
    // A box the command showed has closed by now and the window's focus is where it was left:
    // on the resting place, or on nothing when the window had not been active.
    QWidget* now = QApplication::focusWidget();
    QWidget* left = before_->window()->focusWidget();
    if (now == rest_ || left == rest_ || (!now && !left)) before_->setFocus(Qt::OtherFocusReason);
}

namespace {

constexpr char DestructiveProperty[] = "orlimarDestructive";

class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now && now->window() == window_) last_ = now;
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Sent before Qt gives the focus to the window it activates: where Qt would give it to
        // nothing or to a button that destroys, it goes back to where she was.
        if (watched == window_ && event->type() == QEvent::WindowActivate) {
            QWidget* now = window_->focusWidget();
            if ((!now || IsDestructive(now)) && last_ && last_ != now && last_->isVisible() &&
                last_->isEnabled() && last_->window() == window_ && !IsDestructive(last_))
                last_->setFocus(Qt::ActiveWindowFocusReason);
        }
        return false;
    }

private:
    QWidget* window_;
    QPointer<QWidget> last_;
};

}  // namespace

void GiveFocusBackOnReturn(QWidget* window) { new FocusKeeper(window); }

void MarkDestructive(QWidget* button) { button->setProperty(DestructiveProperty, true); }

bool IsDestructive(const QWidget* control) {
    return control->property(DestructiveProperty).toBool();
}

}  // namespace platform::ui
