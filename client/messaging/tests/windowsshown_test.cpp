// The request windows and the listener as their user sees them: every control shown whole,
// and Enter on the focused Cancel button pressing it.
#include <QFontMetrics>
#include <QPushButton>
#include <QTest>

#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmListen.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendCreditCard.h"
#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/FrmSendGetBPayDetails.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendMyDetails.h"
#include "client/messaging/FrmSendQuick.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/tests/requestpeer.h"
#include "platform/testsupport/shownwindow.h"

using platform::ui::Forms;

namespace {

class WindowsShownTest : public requesttest::PeerTest {};

template <typename T>
QWidget* load() {
    return Forms::instance<T>();
}

const struct RequestWindowCase {
    const char* name;
    QWidget* (*open)();
} requestWindows[] = {
    {"FrmCurrentBalance", load<FrmCurrentBalance>},
    {"FrmListen", load<FrmListen>},
    {"FrmQueryServerIP", load<FrmQueryServerIP>},
    {"FrmRepliesGet", load<FrmRepliesGet>},
    {"FrmSendCancelMessage", load<FrmSendCancelMessage>},
    {"FrmSendCreditCard", load<FrmSendCreditCard>},
    {"FrmSendGetAccount", load<FrmSendGetAccount>},
    {"FrmSendGetBPayDetails", load<FrmSendGetBPayDetails>},
    {"FrmSendMessageArray", load<FrmSendMessageArray>},
    {"FrmSendMyDetails", load<FrmSendMyDetails>},
    {"FrmSendQuick", load<FrmSendQuick>},
    {"FrmSendStatusRequest", load<FrmSendStatusRequest>},
    {"FrmTestConnection", load<FrmTestConnection>},
};

TEST_F(WindowsShownTest, EveryControlOfEachWindowIsShownWhole) {
    for (const auto& c : requestWindows) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.open();
        w->setObjectName(QString::fromLatin1(c.name));
        testsupport::expectControlsShown(w);
        Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A caption that tells where a request is stands whole in the title bar: the window is wider
// than the caption drawn bold, with room for the frame's icon and buttons, and its controls
// still fit. A short caption keeps the window's own width.
TEST_F(WindowsShownTest, EachWindowIsWideEnoughForItsWholeCaption) {
    const QString captions[] = {
        QStringLiteral("Connection established and User Credentials accepted."),
        QStringLiteral("Connection 10  State = Connecting"),
        QStringLiteral("Closed"),
    };
    QFont bold = QApplication::font();
    bold.setBold(true);
    for (const auto& c : requestWindows) {
        if (!qobject_cast<MSMS::RequestWindow*>(c.open())) {
            Forms::unloadAll();
            continue;  // the listener's caption never changes
        }
        for (const QString& caption : captions) {
            SCOPED_TRACE(std::string(c.name) + ": " + caption.toStdString());
            QWidget* w = c.open();
            const int before = w->width();
            w->setWindowTitle(caption);
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
            EXPECT_GE(w->width(), QFontMetrics(bold).horizontalAdvance(caption) + 64);
            if (caption == QStringLiteral("Closed")) {
                EXPECT_EQ(w->width(), before);
            }
            testsupport::expectControlsShown(w);
            Forms::unloadAll();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
}

// On this desktop Enter presses the button that has the focus.
TEST_F(WindowsShownTest, EnterOnTheFocusedCancelEndsTheRequest) {
    auto* w = Forms::instance<FrmTestConnection>();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    w->activateWindow();
    w->MyButton1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->MyButton1);
    QTest::keyClick(w->MyButton1, Qt::Key_Return);
    EXPECT_FALSE(Forms::isLoaded<FrmTestConnection>());
}

}  // namespace
