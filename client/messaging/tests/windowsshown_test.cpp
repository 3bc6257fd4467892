// The request windows and the listener as their user sees them: every control shown whole,
// and Enter on the focused Cancel button pressing it.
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

TEST_F(WindowsShownTest, EveryControlOfEachWindowIsShownWhole) {
    const struct {
        const char* name;
        QWidget* (*open)();
    } cases[] = {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* w = c.open();
        w->setObjectName(QString::fromLatin1(c.name));
        testsupport::expectControlsShown(w);
        Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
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
