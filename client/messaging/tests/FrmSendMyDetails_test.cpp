/*
 * Drives the reply-settings upload of FrmSendMyDetails against the recording service peer and
 * checks the code-7 line it sends. The fixture sets the account's reply flags and port and writes
 * four SMS settings to the store; upload() opens the window, calls AAASendMySettings for one
 * server and waits for the window to unload. Each test then reads the peer's kept requests and
 * connection count, the shown boxes and the service-contacted flag.
 */
#include "client/messaging/FrmSendMyDetails.h"

#include "accountpeer.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
namespace ui = platform::ui;

namespace {

class ReplySettingsUpload : public AccountRequestTest {
protected:
    // Reply2Computer and ReplyDirectly each become a "1" and port 5960 becomes "05960", so every
    // record starts "11" then "05960"; store() then clears forwarding and email.
    ReplySettingsUpload() {
        auto& a = account;
        a.Reply2Computer = true;
        a.ReplyDirectly = true;
        a.ReplyPort = 5960;
        store("0", "0", "0", "");
    }
    // These four values feed the forwarding and email fields, so a store() between two uploads
    // changes what the second one sends.
    static void store(const char* forward, const char* phone, const char* email,
                      const char* address) {
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("Forward2Phone"),
                             QString::fromLatin1(forward));
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("Forward2PhoneNo"),
                             QString::fromLatin1(phone));
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("Reply2Email"),
                             QString::fromLatin1(email));
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("ReplyEmailAddress"),
                             QString::fromLatin1(address));
    }
    void upload(qint16 server) {
        requestWindow<FrmSendMyDetails>()->AAASendMySettings(true, server);
        ASSERT_TRUE(waitUnloaded<FrmSendMyDetails>());
    }
};

TEST_F(ReplySettingsUpload, LineIsByteExactAndTheAnswerMarksTheServiceContacted) {
    openSlots(1);
    upload(0);
    const auto requests = requestsOf(7);
    ASSERT_EQ(requests.size(), 1);
    // The 51 characters are "07 ", the sub-account padded to "0007", 20 blanks, the two reply
    // flags, the five-digit port, the forward flag, the phone "0" padded to 15 columns with 14
    // blanks, then the email flag and an empty address.
    const QString expected = QStringLiteral("07 0007") + QString(20, QLatin1Char(' ')) +
                             QStringLiteral("11") + QStringLiteral("05960") + QStringLiteral("0") +
                             QStringLiteral("0") + QString(14, QLatin1Char(' ')) +
                             QStringLiteral("0");
    EXPECT_EQ(expected.size(), 51);
    EXPECT_EQ(requests[0].text, expected);
    EXPECT_FALSE(requests[0].secondPort);
    EXPECT_TRUE(messaging::ServiceContacted());
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{true});
    EXPECT_TRUE(boxes.shown().empty());
    // The login before it leaves the sub-account password out.
    ASSERT_EQ(requestsOf(2).size(), 1);
    EXPECT_TRUE(testpeers::smsservice::parseHeader(requestsOf(2)[0].text).subPassword.isEmpty());
}

TEST_F(ReplySettingsUpload, RecordFieldsFromTheAccountAndTheStore) {
    struct Case {
        qint16 subAccount;
        const char* forward;
        const char* phone;
        const char* email;
        const char* address;
        QString record;
    };
    const QString blanks20(20, QLatin1Char(' '));
    // First case: forward "-1" still gives "1", the phone is trimmed and cut to 15 characters,
    // "041234567890123", and the address is trimmed. Second case: 12345 fills five columns, where
    // 7 was padded to "0007".
    const Case cases[] = {
        {7, "-1", "  0412345678901234567890 ", "1", "  a@b.example  ",
         QStringLiteral("0007") + blanks20 + QStringLiteral("11059601041234567890123") +
             QStringLiteral("1a@b.example")},
        {12345, "0", "0", "0", "",
         QStringLiteral("12345") + blanks20 + QStringLiteral("110596000") +
             QString(14, QLatin1Char(' ')) + QStringLiteral("0")},
    };
    for (const Case& c : cases) {
        account.SubAcNo = c.subAccount;
        store(c.forward, c.phone, c.email, c.address);
        EXPECT_EQ(MMessageBuild::BuildReplySettingsRecord(account), c.record) << c.subAccount;
    }
}

TEST_F(ReplySettingsUpload, ServerFourIsOutOfRangeAndNothingIsSent) {
    openSlots(3);
    // With three slots open, server 4 leads to no accepted connection and the flag stays clear.
    upload(4);
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    EXPECT_FALSE(messaging::ServiceContacted());
}

TEST_F(ReplySettingsUpload, ChosenServerRefusingEndsSilentlyWithoutTryingTheOthers) {
    openSlots(3);
    // Only slot 2 refuses, so no accepted connection at all shows that slots 1 and 3 are not tried
    // after the chosen one.
    peer.setRefusing(2, true);
    upload(2);
    EXPECT_EQ(peer.connectionsAccepted(), 0);
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_FALSE(messaging::ServiceContacted());
}

TEST_F(ReplySettingsUpload, AnswerWithoutOkLeavesTheServiceNotContacted) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 7, .text = QStringLiteral("07 Error Not saved")});
    upload(0);
    EXPECT_EQ(requestsOf(7).size(), 1);
    EXPECT_FALSE(messaging::ServiceContacted());
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(ReplySettingsUpload, SaveWhileAnUploadIsOutIsUploadedAgainAfterIt) {
    openSlots(1);
    // The first code-7 answer is held back 300 ms, so the second AAASendMySettings call arrives
    // while the first upload still waits for it.
    peer.addRule(AnswerRule{.code = 7, .uses = 1, .delayMs = 300});
    requestWindow<FrmSendMyDetails>()->AAASendMySettings(true, 0);
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(7).size() == 1; }, 10000));
    store("1", "0499888777", "0", "");
    requestWindow<FrmSendMyDetails>()->AAASendMySettings(true, 0);
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(7).size() == 2; }, 10000));
    ASSERT_TRUE(waitUnloaded<FrmSendMyDetails>());
    // Columns 34 to 44 are the forward flag and the first ten phone columns, so the second line
    // carries the settings stored between the calls.
    EXPECT_EQ(requestsOf(7)[1].text.mid(34, 11), QStringLiteral("10499888777"));
    EXPECT_EQ(peer.replySettingsUploads().last().forwardPhone, QStringLiteral("0499888777"));
}

TEST_F(ReplySettingsUpload, SaveWhileAnUploadIsConnectingIsUploadedAgainAfterIt) {
    openSlots(1);
    // Here the second call follows at once, before the first connection is made; both uploads
    // still reach the service on slot 1.
    requestWindow<FrmSendMyDetails>()->AAASendMySettings(true, 0);
    store("1", "0499888777", "0", "");
    requestWindow<FrmSendMyDetails>()->AAASendMySettings(true, 0);
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(7).size() == 2; }, 10000));
    ASSERT_TRUE(waitUnloaded<FrmSendMyDetails>());
    for (const auto& request : requestsOf(7)) EXPECT_EQ(request.slot, 1);
    EXPECT_EQ(peer.replySettingsUploads().last().forwardPhone, QStringLiteral("0499888777"));
}

}  // namespace
