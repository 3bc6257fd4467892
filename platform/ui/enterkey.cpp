#include "platform/ui/enterkey.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace platform::ui {

namespace {

// Sees the key after the focused button has passed it on: a button that is the default takes
// Enter itself, any other lets it go up to its window.
class EnterFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        if (k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
        auto* button = qobject_cast<QPushButton*>(static_cast<QWidget*>(watched)->focusWidget());
        if (!button || !button->isEnabled() || !button->isVisible()) return false;
        button->click();
        return true;
    }
};

bool pressable(const QAbstractButton* b) { return b && b->isEnabled() && b->isVisible(); }

// Sees Enter and Esc once the focused control has left them to the window. A multi-line box or
// a grid that takes Enter itself never passes it on.
class WindowButtonsFilter : public QObject {
public:
    explicit WindowButtonsFilter(QWidget* window) : QObject(window), window_(window) {}

    static WindowButtonsFilter* of(QWidget* window) {
        // A window that changes its buttons (one panel for another) keeps one filter.
        for (QObject* child : window->children())
            if (auto* f = dynamic_cast<WindowButtonsFilter*>(child)) return f;
        auto* f = new WindowButtonsFilter(window);
        window->installEventFilter(f);
        return f;
    }

    QPointer<QAbstractButton> defaultButton;
    QPointer<QAbstractButton> cancelButton;
    bool escapeCloses = false;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (watched != window_ || e->type() != QEvent::KeyPress) return false;
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier)) return false;
        QWidget* focus = window_->focusWidget();
        if (k->key() == Qt::Key_Escape) {
            if (pressable(cancelButton)) {
                cancelButton->click();
                return true;
            }
            if (!escapeCloses) return false;
            window_->close();
            return true;
        }
        if (k->key() != Qt::Key_Return && k->key() != Qt::Key_Enter) return false;
        if (auto* button = qobject_cast<QPushButton*>(focus)) {
            if (!pressable(button)) return false;
            button->click();
            return true;
        }
        const bool oneLine = qobject_cast<QLineEdit*>(focus) ||
                             qobject_cast<QAbstractSpinBox*>(focus) ||
                             qobject_cast<QComboBox*>(focus);
        if (!oneLine || !pressable(defaultButton)) return false;
        defaultButton->click();
        return true;
    }

private:
    QWidget* window_;
};

}  // namespace

void EnterPressesFocusedButton(QWidget* window) {
    static auto* filter = new EnterFilter(qApp);
    window->installEventFilter(filter);
}

void SetWindowButtons(QWidget* window, QAbstractButton* defaultButton,
                      QAbstractButton* cancelButton) {
    WindowButtonsFilter* f = WindowButtonsFilter::of(window);
    f->defaultButton = defaultButton;
    f->cancelButton = cancelButton;
}

void EscapeClosesWindow(QWidget* window) { WindowButtonsFilter::of(window)->escapeCloses = true; }

}  // namespace platform::ui
