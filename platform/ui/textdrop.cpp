/*
 * Installs an event filter that accepts drags carrying text and passes the dropped text to a
 * callback, while other drags go on to the target's own handlers.
 */
#include "platform/ui/textdrop.h"

#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QWidget>

namespace platform::ui {

namespace {

class TextDropFilter : public QObject {
public:
    TextDropFilter(QWidget* target, std::function<void(const QString&)> onDrop)
        : QObject(target), onDrop_(std::move(onDrop)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop: {
                // Enter and move events derive from QDropEvent, so one cast serves all three.
                auto* e = static_cast<QDropEvent*>(event);
                if (!e->mimeData() || !e->mimeData()->hasText()) break;
                e->acceptProposedAction();
                if (event->type() == QEvent::Drop && onDrop_) onDrop_(e->mimeData()->text());
                // Returning true keeps the target from handling the drag itself, so a box does not
                // paste the text.
                return true;
            }
            default:
                break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void(const QString&)> onDrop_;
};

}  // namespace

void AcceptTextDrops(QWidget* target, std::function<void(const QString&)> onDrop) {
    target->setAcceptDrops(true);
    target->installEventFilter(new TextDropFilter(target, std::move(onDrop)));
}

}  // namespace platform::ui
