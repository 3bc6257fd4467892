/*
 * Places each top-level window once, as it is first shown. For the life of a WindowPlacement, a
 * Placer filter on the application catches Show events and marks each window with a property so
 * later shows leave it alone. It then sets the window's client geometry. OpeningGeometry centres
 * the framed size on the visible owner or on the screen, and placedWithin shifts any frame
 * rectangle back onto the screen's available area.
 */
#include "platform/ui/placement.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "platform/ui/titlebar.h"

namespace platform::ui {

namespace {

// Before a window is first mapped its frame is unknown: room for a common title bar and border.
constexpr QMargins UsualFrame(4, 30, 4, 4);

const char* const PlacedProperty = "_orlimar_placed";

QRect placedWithin(const QRect& wanted, const QMargins& frame, const QRect& screen) {
    const QRect outer = wanted.marginsAdded(frame);
    QPoint shift;
    // Right and bottom are pulled in before left and top are pushed out, so an oversized frame
    // keeps its top-left corner and title bar on screen. Example: screen right 1919, outer
    // 1800..2099 gives shift -180, so 1620..1919.
    if (outer.right() > screen.right()) shift.rx() = screen.right() - outer.right();
    if (outer.bottom() > screen.bottom()) shift.ry() = screen.bottom() - outer.bottom();
    QRect moved = outer.translated(shift);
    if (moved.left() < screen.left()) moved.moveLeft(screen.left());
    if (moved.top() < screen.top()) moved.moveTop(screen.top());
    return moved.marginsRemoved(frame);
}

class Placer : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && !w->property(PlacedProperty).toBool() && placeable(w)) place(w);
        }
        // Returning false lets every Show event go on to the window.
        return false;
    }

private:
    static bool placeable(const QWidget* w) {
        switch (w->windowType()) {
            case Qt::Window:
            case Qt::Dialog:
            case Qt::Sheet:
            case Qt::Tool:
                return true;
            default:
                return false;
        }
    }

    static void place(QWidget* w) {
        // Marked before any early return, so a window is tried only once, even when no screen is
        // found.
        w->setProperty(PlacedProperty, true);
        const QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : nullptr;
        // A hidden owner counts as none, so the window centres on the screen under the pointer or
        // the primary screen instead.
        if (owner && !owner->isVisible()) owner = nullptr;
        QScreen* screen = owner ? owner->screen() : nullptr;
        if (!screen) screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (!screen) return;
        const bool framed = !(w->windowFlags() & Qt::FramelessWindowHint);
        const QMargins known(w->geometry().left() - w->frameGeometry().left(),
                             w->geometry().top() - w->frameGeometry().top(),
                             w->frameGeometry().right() - w->geometry().right(),
                             w->frameGeometry().bottom() - w->geometry().bottom());
        // A window not yet framed measures zero margins, so UsualFrame is used for it instead.
        const QMargins frame = !framed ? QMargins() : known.isNull() ? UsualFrame : known;
        const QRect available = screen->availableGeometry();
        // Wide enough for the whole title: a window sized to small contents would cut it.
        QSize size = w->size();
        if (framed && !w->windowTitle().isEmpty())
            size.setWidth(std::max(size.width(),
                                   std::min(TitleBarWidth(w->windowTitle()), w->maximumWidth())));
        QRect target;
        // WA_Moved means the code already chose a position, which is kept and only pulled onto the
        // screen.
        if (w->testAttribute(Qt::WA_Moved))
            target = placedWithin(QRect(w->geometry().topLeft(), size), frame, available);
        else
            target =
                OpeningGeometry(size, frame, owner ? owner->frameGeometry() : QRect(), available);
        // The window's own area, not its frame's corner: a window manager that reads a position
        // as the window's own (static gravity) would otherwise put the title bar above the
        // screen by the frame's height.
        w->setGeometry(target);
    }
};

}  // namespace

QRect OpeningGeometry(const QSize& size, const QMargins& frame, const QRect& owner,
                      const QRect& screen) {
    const QSize limit = screen.size().shrunkBy(frame);
    // Capped to the screen less the frame, but never below 1x1. Example: a 1920x1040 area with
    // frame (4,30,4,4) allows at most 1912x1006.
    const QSize fitted = size.boundedTo(limit.expandedTo(QSize(1, 1)));
    const QRect around = owner.isEmpty() ? screen : owner;
    QRect outer(QPoint(), fitted.grownBy(frame));
    outer.moveCenter(around.center());
    return placedWithin(outer.marginsRemoved(frame), frame, screen);
}

WindowPlacement::WindowPlacement() : placer_(new Placer) { qApp->installEventFilter(placer_); }

WindowPlacement::~WindowPlacement() {
    qApp->removeEventFilter(placer_);
    delete placer_;
}

}  // namespace platform::ui
