/*
 * Runs a table of key cases against real windows. Each case opens its window, shows and activates
 * it, and puts the focus where the case asks. It then sends the case's key to whichever control
 * holds the focus and checks the outcome: one named button pressed, the window left open with no
 * button pressed, or the window closed. The caller's clean-up runs after each case, before the
 * next opens.
 */
#include "platform/testsupport/windowkeys.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace testsupport {

void expectKeysPress(const std::vector<KeyCase>& cases, const std::function<void()>& cleanUp) {
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Opened o = c.open();
        ASSERT_NE(o.window, nullptr);
        o.window->show();
        o.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(o.window));
        if (o.focus) {
            o.focus->setFocus();
            ASSERT_EQ(QApplication::focusWidget(), o.focus);
        }
        QList<QAbstractButton*> watched;
        if (o.pressed) {
            // What the button does is its own window's test: here only that the key pressed it.
            QObject::disconnect(o.pressed, SIGNAL(clicked(bool)), nullptr, nullptr);
            watched = {o.pressed};
        } else if (o.staysOpen) {
            // With staysOpen every button of the window is watched, so a key that presses any of
            // them fails the case.
            watched = o.window->findChildren<QAbstractButton*>();
        }
        std::vector<std::unique_ptr<QSignalSpy>> clicks;
        for (QAbstractButton* b : watched)
            clicks.push_back(std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
        // With no focused control the key goes to the window itself.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : o.window;
        QTest::keyClick(target, c.key);
        if (o.pressed) {
            EXPECT_EQ(clicks[0]->count(), 1);
        } else if (o.staysOpen) {
            EXPECT_TRUE(o.window->isVisible());
            for (qsizetype i = 0; i < watched.size(); ++i)
                EXPECT_EQ(clicks[i]->count(), 0) << qPrintable(watched[i]->text());
        } else {
            EXPECT_FALSE(o.window->isVisible());
        }
        cleanUp();
    }
}

}  // namespace testsupport
