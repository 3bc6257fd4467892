#pragma once
// Shared pieces of the window tests: a current folder of their own, boxes answered from a
// script, and acting on a modal window once its loop runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "client/messaging/tests/runsatwork.h"
#include "platform/testsupport/qtprint.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace windowstest {

// Runs `act` on the modal window of type T once it is up (inside its own loop), then returns.
// A window that never comes up within the deadline fails the test and closes every modal.
template <typename T>
void whenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer(qApp);
    QElapsedTimer started;
    started.start();
    QObject::connect(timer, &QTimer::timeout, [timer, started, act] {
        auto* t = qobject_cast<T*>(QApplication::activeModalWidget());
        if (t && t->isVisible()) {
            timer->stop();
            timer->deleteLater();
            act(t);
            return;
        }
        if (started.elapsed() > 60000) {
            timer->stop();
            timer->deleteLater();
            ADD_FAILURE() << "modal window never came up";
            if (QWidget* w = QApplication::activeModalWidget()) w->hide();
        }
    });
    timer->start(5);
}

class WindowsTest : public ::testing::Test {
protected:
    ~WindowsTest() override {
        EXPECT_TRUE(requesttest::EndRunsAtWork()) << "a batch was still at work when the test ended";
        platform::ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
};

}  // namespace windowstest
