#include "platform/ui/enterkey.h"

#include <QApplication>
#include <QKeyEvent>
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

}  // namespace

void EnterPressesFocusedButton(QWidget* window) {
    static auto* filter = new EnterFilter(qApp);
    window->installEventFilter(filter);
}

}  // namespace platform::ui
