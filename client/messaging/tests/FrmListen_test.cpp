#include "client/messaging/FrmListen.h"

#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTcpServer>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/clientlogs.h"
#include "requestpeer.h"

using namespace requesttest;
namespace ui = platform::ui;

namespace {

class PushListener : public PeerTest {
protected:
    PushListener() {
        FrmListen::setIdleLimitMs(400);
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        MSMS::CurrentAccount().ReplyPort = probe.serverPort();  // free once the probe closes
    }
    ~PushListener() override { FrmListen::setIdleLimitMs(10000); }

    FrmListen* listen() {
        auto* w = ui::Forms::instance<FrmListen>();
        w->AAAListen();
        return w;
    }
    // The service's answer to a notice, once the exchange ended.
    QString announce(const QString& notice) {
        QSignalSpy spy(&peer, &testpeers::smsservice::SmsServicePeer::announced);
        peer.announce(static_cast<quint16>(MSMS::CurrentAccount().ReplyPort), notice);
        EXPECT_TRUE(spy.wait(8000));
        return spy.isEmpty() ? QString() : spy.first().at(1).toString();
    }
};

}  // namespace

TEST_F(PushListener, ANoticeIsAnsweredAndCollectsFromServersOneToThree) {
    openSlots(3);
    FrmListen* w = listen();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(announce(QStringLiteral("Reply Received")), QStringLiteral("Ok Reply"));
    ASSERT_TRUE(platform::waitUntil(
        [&] { return loginSlots().size() == 3 && !ui::Forms::isLoaded<FrmRepliesGet>(); }, 15000));
    EXPECT_EQ(loginSlots(), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(w->TxtLog->toPlainText().contains(QLatin1String(" - Reply Received")));
    EXPECT_TRUE(w->TxtLog->toPlainText().endsWith(QLatin1String("Text1")));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(PushListener, AnyOtherTextIsOnlyLoggedAndTheIdleConnectionClosed) {
    openSlots(3);
    FrmListen* w = listen();
    for (const QString& notice : {QStringLiteral("reply received"), QStringLiteral("Reply Received\r\n")}) {
        EXPECT_EQ(announce(notice), QString());
        EXPECT_TRUE(w->TxtLog->toPlainText().contains(notice.trimmed()));
    }
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    EXPECT_EQ(peer.openConnections(), 0);
    EXPECT_FALSE(ui::Forms::isLoaded<FrmRepliesGet>());
}

TEST_F(PushListener, OnlyTheServiceHostsAreAnswered) {
    openSlots(3);
    for (int s = 1; s <= 3; ++s) MSMS::ServerTable()[s].Host = QStringLiteral("192.0.2.%1").arg(s);
    FrmListen* w = listen();
    QSignalSpy refused(w, &FrmListen::refused);
    EXPECT_EQ(announce(QStringLiteral("Reply Received")), QString());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.first().at(0).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(w->TxtLog->toPlainText().contains(QLatin1String("Reply Received")));
    EXPECT_FALSE(ui::Forms::isLoaded<FrmRepliesGet>());
}

TEST_F(PushListener, APortInUseIsReportedAndTheListenerUnloads) {
    QTcpServer other;
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    MSMS::CurrentAccount().ReplyPort = other.serverPort();
    listen();
    EXPECT_FALSE(ui::Forms::isLoaded<FrmListen>());
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown()[0].prompt.endsWith(QStringLiteral("Port Number = %1").arg(other.serverPort())));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("SMS Listen"));
    EXPECT_TRUE(fileText(MSMS::SendLogFile).contains(QLatin1String("Listen UnLoad")));
}
