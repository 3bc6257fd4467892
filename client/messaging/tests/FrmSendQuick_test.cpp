/*
 * Checks one-shot sends through FrmSendQuick: AAASend with server 0 takes the first usable slot,
 * while a chosen unusable slot ends the send with no connection.
 */
#include "client/messaging/FrmSendQuick.h"

#include "requestpeer.h"

using namespace requesttest;
namespace ui = platform::ui;

namespace {
class OneShot : public PeerTest {};
}  // namespace

TEST_F(OneShot, TheHeaderAndPayloadGoToTheFirstSlotThatConnectsOnItsSecondPort) {
    openSlots(2);
    // Port 0 makes slot 1 unusable, so the send must pass it over and land on slot 2.
    servers[1].Port = 0;  // not usable
    const qint16 any = 0;
    auto* w = requestWindow<FrmSendQuick>();
    w->AAASend(QStringLiteral("002 0412"), 41, false, 1, any);
    ASSERT_TRUE(platform::waitUntil([&] { return !peer.requests().isEmpty(); }, 10000));
    EXPECT_TRUE(waitUnloaded<FrmSendQuick>());
    const auto r = peer.requests().first();
    EXPECT_EQ(r.slot, 2);
    EXPECT_TRUE(r.secondPort);
    EXPECT_EQ(r.text, MSMS::RequestHeader(41, account) + QStringLiteral("002 0412"));
    EXPECT_TRUE(r.text.startsWith(QLatin1String("4100005")));
    EXPECT_EQ(peer.forwardingUploads(), QList<QString>{"002 0412"});
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(OneShot, AnUnusableChosenSlotEndsWithoutAConnection) {
    openSlots(3);
    // A host of three parts makes the chosen slot 2 unusable; the main window then records one
    // failed connection status.
    servers[2].Host = QStringLiteral("0.0.0");
    hosts.mainWindowLoaded = true;
    const qint16 second = 2;
    requestWindow<FrmSendQuick>()->AAASend(QStringLiteral("x"), 41, false, 1, second);
    EXPECT_TRUE(waitUnloaded<FrmSendQuick>());
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    EXPECT_EQ(main.connectionStatus, std::vector<bool>{false});
}
