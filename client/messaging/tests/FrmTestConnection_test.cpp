/*
 * Runs FrmTestConnection against the service peer: testAll() tests the configured slots in turn
 * through AAATestConnection(-1, true), and AAASpecificSettingsTest tests a typed host and port.
 * The outcome is read from the message boxes shown, together with the logins the peer received and
 * the status the main window recorded.
 */
#include "client/messaging/FrmTestConnection.h"

#include "accountpeer.h"

using namespace accounttest;
namespace ui = platform::ui;

namespace {

class ConnectionTest : public AccountRequestTest {
protected:
    void testAll() {
        requestWindow<FrmTestConnection>()->AAATestConnection(-1, true);
        ASSERT_TRUE(waitUnloaded<FrmTestConnection>());
    }
    static QString passed() {
        return QStringLiteral("Connection established and User Credentials accepted.");
    }
};

TEST_F(ConnectionTest, AcceptedLoginPassesWithTheSubAccountPassword) {
    openSlots(1);
    testAll();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt, passed());
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Connection Test Passed"));
    EXPECT_EQ(boxes.shown()[0].flags, ui::Information);
    const auto logins = requestsOf(2);
    // Unlike the settings upload, the test's login goes on the first port and carries the
    // sub-account password.
    ASSERT_EQ(logins.size(), 1);
    EXPECT_FALSE(logins[0].secondPort);
    EXPECT_EQ(testpeers::smsservice::parseHeader(logins[0].text).subPassword,
              QStringLiteral("subpw"));
    // The test tells its outcome in boxes; the accepted login also shows in the status bar.
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{true});
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("FrmTestConnection UnLoad")));
}

TEST_F(ConnectionTest, RefusedFirstSlotThenTheSecondPasses) {
    openSlots(2);
    // Slot 1's refusal shows no box of its own; only the pass on slot 2 is shown.
    peer.setRefusing(1, true);
    testAll();
    EXPECT_EQ(boxes.prompts(), QStringList{passed()});
    EXPECT_EQ(loginSlots(), QList<int>{2});
}

TEST_F(ConnectionTest, RejectedCredentialsShowTheServiceAnswer) {
    openSlots(1);
    account.Password = QStringLiteral("wrong");
    testAll();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt,
              QStringLiteral("Connection established BUT the User Credentials were rejected.\r\n"
                             "Response was :- 02 Error Invalid account or password"));
    // A rejected login is an Exclamation box, where a pass is Information.
    EXPECT_EQ(boxes.shown()[0].flags, ui::Exclamation);
}

// The refusals are the failure the user meets: the unusable third slot is passed over and the
// question asked once every slot was tried. With no usable slot at all, the settings are named.
TEST_F(ConnectionTest, TwoRefusalsThenAnUnusableThirdSlotAskOnceWhetherToTryAgain) {
    openSlots(2);
    peer.setRefusing(1, true);
    peer.setRefusing(2, true);
    testAll();
    ASSERT_EQ(boxes.shown().size(), 1u);
    // TryAgainQuestion is built from one line per refusing slot, each naming its host and the
    // peer's port.
    EXPECT_EQ(boxes.shown()[0].prompt,
              MSMS::TryAgainQuestion(
                  {QStringLiteral("Server 1 (127.0.0.1:%1) refused the connection.").arg(peer.port(1)),
                   QStringLiteral("Server 2 (127.0.0.1:%1) refused the connection.").arg(peer.port(2))}));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Send Error"));

    boxes.clear();
    for (int s = 1; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
    testAll();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt,
              QStringLiteral("No valid connection settings to test connection to server 1"));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("SMS Test"));
}

TEST_F(ConnectionTest, TypedHostWhereNothingListensFailsOnce) {
    openSlots(1);
    const quint16 port = peer.port(1);
    peer.setRefusing(1, true);
    auto* w = requestWindow<FrmTestConnection>();
    QStringList captions;
    // The titles are gathered as they change, so the first two show the connection attempt before
    // the failure.
    QObject::connect(w, &QWidget::windowTitleChanged, [&](const QString& t) { captions << t; });
    w->AAASpecificSettingsTest(QStringLiteral("127.0.0.1"), port, true);
    ASSERT_TRUE(waitUnloaded<FrmTestConnection>());
    EXPECT_EQ(captions.mid(0, 2),
              (QStringList{QStringLiteral("Connecting 11"),
                           QStringLiteral("Connection 10  State = Connecting")}));
    ASSERT_EQ(boxes.shown().size(), 1u);
    // A refused typed host gives a single 10061 box, with no retry and no try-again question.
    EXPECT_EQ(boxes.shown()[0].prompt,
              QStringLiteral("Error No. 10061\r\nServer Not Present or No Response "
                             "from Server\r\nor Server not at that address."));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Connection Test Failure"));
}

TEST_F(ConnectionTest, TypedHostAndPortAreTestedInsteadOfTheSlots) {
    openSlots(2);
    // Slot 1 is unusable, yet the typed host with slot 2's port passes, and the peer records the
    // login under slot 2.
    servers[1] = {QStringLiteral("0.0.0.0"), 0};
    requestWindow<FrmTestConnection>()->AAASpecificSettingsTest(QStringLiteral("127.0.0.1"),
                                                                peer.port(2), true);
    ASSERT_TRUE(waitUnloaded<FrmTestConnection>());
    EXPECT_EQ(boxes.prompts(), QStringList{passed()});
    EXPECT_EQ(loginSlots(), QList<int>{2});
}

TEST_F(ConnectionTest, RefusalOfTheThirdSlotEndsWithItsBoxNotTheQuestion) {
    openSlots(3);
    for (int s = 1; s <= 3; ++s) peer.setRefusing(s, true);
    // Slot 3's refusal is final: the test ends there with its box, not with the question.
    testAll();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Connection Test Failure"));
}

}  // namespace
