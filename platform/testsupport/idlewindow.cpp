/*
 * Counts layout requests over one idle second with an application-wide event filter that keeps
 * only those aimed at the window or its descendants.
 */
#include "platform/testsupport/idlewindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

namespace testsupport {

namespace {

class LayoutRequestCounter : public QObject {
public:
    explicit LayoutRequestCounter(QWidget* window) : window_(window) {}
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() && window_) {
            auto* w = static_cast<QWidget*>(watched);
            // The QPointer turns null if the window is deleted, and counting then stops.
            if (w == window_ || window_->isAncestorOf(w)) ++count;
        }
        // Returning false lets every event go on to its receiver unchanged.
        return false;
    }

private:
    QPointer<QWidget> window_;
};

}  // namespace

int layoutRequestsOverIdleSecond(QWidget* window) {
    window->show();
    if (!QTest::qWaitForWindowExposed(window, 60000)) ADD_FAILURE() << "the window never came on screen";
    // What the showing itself posted is no idling.
    QApplication::processEvents();
    LayoutRequestCounter counter(window);
    // Installed on the application, because each child widget gets its own layout requests and a
    // filter on the window alone would miss them.
    qApp->installEventFilter(&counter);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    qApp->removeEventFilter(&counter);
    return counter.count;
}

}  // namespace testsupport
