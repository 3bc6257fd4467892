// The peer answers every request code the way the client reads it.
#include <gtest/gtest.h>

#include "testpeers/smsservice/smsservicepeer.h"
#include "testpeers/smsservice/tests/wire.h"

using namespace testpeers::smsservice;

namespace {

class Conversation : public ::testing::Test {
protected:
    void SetUp() override {
        // With port 0 the peer picks a free pair of ports. The first slot opened is numbered 1, so
        // port(1) is P and port(1) + 1 is the second port.
        ASSERT_EQ(peer.addSlot(), 1);
        peer.addAccount({1234567, "secret", 0, {}});
        // This is the same account number and main password, with sub-account 7 and its own
        // password. The login cases below try both the main account and this sub-account.
        peer.addAccount({1234567, "secret", 7, "subpw"});
        // The day is fixed so the card expiry checks below do not depend on the real date. On
        // 2024-03-15 a card ending 04/24 is still valid and one ending 01/24 has expired.
        peer.setToday(QDate(2024, 3, 15));
    }
    // A client on P (or P + 1) that has logged in.
    void openLoggedIn(wire::Client& c, bool secondPort, int sub = 0) {
        ASSERT_TRUE(c.open(peer.port(1) + (secondPort ? 1 : 0)));
        // No sub-password is passed here. The login cases show that sub-account 7 logs in with an
        // empty sub-password.
        ASSERT_EQ(c.exchange(wire::login(1234567, "secret", sub)), "02 Ok Logged in");
    }
    SmsServicePeer peer;
};

}  // namespace

TEST_F(Conversation, LoginIsCheckedAgainstTheAccounts) {
    struct Case {
        int account;
        QString password;
        int sub;
        QString subPassword;
        QString answer;
    };
    // A password in the wrong case fails, and so does an unknown account. An empty sub-password
    // passes, but a wrong non-empty one is refused with its own error.
    const std::vector<Case> cases{
        {1234567, "secret", 0, "", "02 Ok Logged in"},
        {1234567, "secret", 7, "subpw", "02 Ok Logged in"},
        {1234567, "secret", 7, "", "02 Ok Logged in"},
        {1234567, "Secret", 0, "", "02 Error Invalid account or password"},
        {7654321, "secret", 0, "", "02 Error Invalid account or password"},
        {1234567, "secret", 8, "", "02 Error Unknown sub-account"},
        {1234567, "secret", 7, "wrong", "02 Error Invalid sub-account password"},
    };
    for (const Case& k : cases) {
        // Every case is tried on P and on P + 1, each on a fresh connection, so no earlier login
        // carries over.
        for (bool second : {false, true}) {
            wire::Client c;
            ASSERT_TRUE(c.open(peer.port(1) + (second ? 1 : 0)));
            EXPECT_EQ(c.exchange(wire::login(k.account, k.password, k.sub, k.subPassword)),
                      k.answer)
                << k.account << " " << k.sub << " " << k.subPassword.toStdString();
        }
    }
}

TEST_F(Conversation, MessagesAreAcknowledgedOneByOneAndRecorded) {
    wire::Client c;
    openLoggedIn(c, false);
    EXPECT_EQ(c.exchange(wire::message(11, "61412345678", QString::fromUtf8("Caf\u00e9 at 5"))),
              "01 Ok Message accepted");
    // The "||" inside the text comes back unchanged in messages()[1].
    EXPECT_EQ(c.exchange(wire::message(12, "61400000000", "Two||lines")), "01 Ok Message accepted");
    // Refused messages get an error answer under code 01. They are left out of messages() but
    // still recorded as requests.
    EXPECT_EQ(c.exchange(wire::message(13, "", "no phone")), "01 Error No phone number");
    EXPECT_EQ(c.exchange(wire::message(14, "61400000000", "")), "01 Error No message text");

    ASSERT_EQ(peer.messages().size(), 2);
    EXPECT_EQ(peer.messages()[0].line.msgId, 11);
    EXPECT_EQ(peer.messages()[0].line.message, QString::fromUtf8("Caf\u00e9 at 5"));
    // messages() keeps the whole parsed line, including the name that wire::message puts in it.
    EXPECT_EQ(peer.messages()[0].line.name, "Ann");
    EXPECT_EQ(peer.messages()[1].line.message, "Two||lines");

    const QList<Request>& r = peer.requests();
    // The five requests are the login plus the four 01s, the refused ones included.
    // requestTexts(1) counts only the four 01s.
    ASSERT_EQ(r.size(), 5);
    EXPECT_EQ(r[0].text, wire::login());
    EXPECT_EQ(r[1].text, wire::message(11, "61412345678", QString::fromUtf8("Caf\u00e9 at 5")));
    EXPECT_EQ(r[1].slot, 1);
    EXPECT_FALSE(r[1].secondPort);
    // Every request here came over one client connection, so they all share its connection number.
    EXPECT_EQ(r[1].connection, r[0].connection);
    EXPECT_EQ(peer.requestTexts(1).size(), 4);
}

TEST_F(Conversation, RequestsNeedALoginTheRightAccountAndTheirOwnPort) {
    wire::Client first;
    ASSERT_TRUE(first.open(peer.port(1)));
    EXPECT_EQ(first.exchange(wire::message(1, "614", "x")), "01 Error Not logged in");
    EXPECT_EQ(first.exchange("05"), "05 Error Not logged in");
    // Request 10 belongs on P + 1, so on P it is refused for the port before any login check. A 01
    // on P, its own port, gets "Not logged in" instead.
    EXPECT_EQ(first.exchange(wire::forMessage(10, 0)), "10 Error Wrong port");
    // A known code with a body that does not parse is answered under its own code. Text that does
    // not start with a code is answered under 00.
    EXPECT_EQ(first.exchange("17abc"), "17 Error Unknown request");
    EXPECT_EQ(first.exchange("garbage"), "00 Error Unknown request");

    wire::Client second;
    openLoggedIn(second, true);
    // 01 belongs on P, so on P + 1 it is refused even after a login.
    EXPECT_EQ(second.exchange(wire::message(1, "614", "x")), "01 Error Wrong port");
    // The fields are 06, 00005, 0001234 and 007, so this asks for account 1234, sub-account 7. The
    // login was for 1234567, so it is refused.
    EXPECT_EQ(second.exchange("06000050001234007"), "06 Error Not logged in as that account");
    // This line names sub-account 7, while the client below logged in to the main account.
    wire::Line other;
    other.code = 1;
    other.account = 1234567;
    other.subAccount = 7;
    other.phone = "614";
    other.message = "x";
    wire::Client third;
    openLoggedIn(third, false);
    EXPECT_EQ(third.exchange(other.text()), "01 Error Account does not match the login");
}

TEST_F(Conversation, RepliesAreHandedOutInOrderThenNinetyNine) {
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
    peer.queueReply(1234567, 7, {"0412345678", "Ann", 11, when, "First", {}});
    peer.queueReply(1234567, 7, {"0412345679", "", 0, when, "Second", {}});
    // Only the last field is set, and the peer hands that text out as it stands.
    peer.queueReply(1234567, 7, {{}, {}, 0, {}, {}, "06 Ok no markers at all"});
    // This reply is queued for the main account, so sub-account 7's requests never take it. It is
    // still waiting at the end.
    peer.queueReply(1234567, 0, {"0400", "Main", 0, when, "For the main account", {}});
    EXPECT_EQ(peer.waitingReplies(1234567, 7), 3);

    wire::Client c;
    openLoggedIn(c, true, 7);
    const QString ask = "06000050001234567007";
    // The 20 characters are 2 for the code, 5 for the 00005 field, 7 for the account and 3 for the
    // sub-account.
    ASSERT_EQ(ask.size(), 20);
    const QString request06 =
        "06"
        "00005"
        "1234567"
        "007";
    const QString a1 = c.exchange(request06);
    EXPECT_TRUE(a1.startsWith("06 Ok From: 0412345678 - Ann MessageID:")) << a1.toStdString();
    EXPECT_TRUE(a1.endsWith("Message:First"));
    EXPECT_TRUE(c.exchange(request06).endsWith("Message:Second"));
    EXPECT_EQ(c.exchange(request06), "06 Ok no markers at all");
    // Once the queue is empty, every further 06 is answered "99", as many times as it is asked.
    EXPECT_EQ(c.exchange(request06), "99");
    EXPECT_EQ(c.exchange(request06), "99");
    EXPECT_EQ(peer.waitingReplies(1234567, 7), 0);
    EXPECT_EQ(peer.waitingReplies(1234567, 0), 1);
    // Five 06 requests were recorded, including the two answered with 99.
    EXPECT_EQ(peer.requestTexts(6).size(), 5);
    EXPECT_EQ(peer.requestTexts(6).front(), request06);
}

TEST_F(Conversation, BalanceServerListAndPaymentReference) {
    peer.setBalance(1234567, "25.50");
    wire::Client second;
    openLoggedIn(second, true);
    const QString balance = second.exchange(wire::forMessage(10, 0));
    EXPECT_EQ(balance.left(5), "10 Ok");
    // Only the first five characters and the amount from character 15 onward are checked.
    EXPECT_EQ(balance.mid(15), "25.50");

    wire::Client first;
    openLoggedIn(first, false);
    EXPECT_EQ(first.exchange("05"), QStringLiteral("05 Ok IP1 127.0.0.1 PRT1 %1 IP2 0.0.0.0 PRT2 0 "
                                                   "IP3 0.0.0.0 PRT3 0")
                                        .arg(peer.port(1)));
    // The new list is used from the next 05, even on a connection that is already open.
    peer.setServerList({{"sms1.example.org", 5950}, {"10.0.0.2", 5950}, {"10.0.0.3", 6950}});
    EXPECT_EQ(first.exchange("05"),
              "05 Ok IP1 sms1.example.org PRT1 5950 IP2 10.0.0.2 PRT2 5950 "
              "IP3 10.0.0.3 PRT3 6950");

    // 58 needs no login: the header carries the account.
    wire::Client bpay;
    ASSERT_TRUE(bpay.open(peer.port(1) + 1));
    wire::Line h;
    h.code = 58;
    const QString answer = bpay.exchange(h.header());
    // The biller code is padded with spaces to ten characters. With no reference set, the account
    // number is sent zero-padded to ten digits.
    EXPECT_EQ(answer, "58 123456    0001234567");
    peer.setPaymentReference("654321", "REF-77");
    EXPECT_EQ(bpay.exchange(h.header()), "58 654321    REF-77");
    h.password = "wrong";
    // Once the header's password is wrong, the error comes under code 00, not 58.
    EXPECT_EQ(bpay.exchange(h.header()), "00 Error Invalid account or password");
}

TEST_F(Conversation, StatusAndCancelFollowWhatWasSent) {
    wire::Client first;
    openLoggedIn(first, false);
    ASSERT_EQ(first.exchange(wire::message(21, "614", "now")), "01 Ok Message accepted");
    // The extra field makes message 22 a scheduled one: 31 reports it as Scheduled, and 21 can
    // still cancel it.
    ASSERT_EQ(first.exchange(wire::message(22, "614", "later", "0503202414074")),
              "01 Ok Message accepted");

    wire::Client c;
    openLoggedIn(c, true);
    struct Step {
        int code;
        int msgId;
        QString answer;
    };
    // The steps run in order and depend on one another. Message 21 was already sent and cannot be
    // cancelled. Message 22 cancels once, a second cancel fails, and afterwards its status reads
    // Cancelled.
    const std::vector<Step> steps{
        {31, 21, "31 OK STATUS reported as :Delivered to 614"},
        {31, 22, "31 OK STATUS reported as :Scheduled for 614"},
        {21, 21, "21 Error Message already sent"},
        {21, 22, "21 Ok Message 22 cancelled"},
        {21, 22, "21 Error Message already cancelled"},
        {31, 22, "31 OK STATUS reported as :Cancelled to 614"},
        {31, 99, "31 Error Message not found"},
        {21, 99, "21 Error Message not found"},
    };
    for (const Step& s : steps)
        EXPECT_EQ(c.exchange(wire::forMessage(s.code, s.msgId)), s.answer)
            << s.code << " " << s.msgId;
    // The text set here follows the colon exactly, its leading space included.
    peer.setStatus(21, " Delivered to handset");
    EXPECT_EQ(c.exchange(wire::forMessage(31, 21)),
              "31 OK STATUS reported as : Delivered to handset");
    // Index 1 is message 22, which the cancel marked.
    EXPECT_TRUE(peer.messages()[1].cancelled);
}

TEST_F(Conversation, UploadsSignUpAndCardPayment) {
    wire::Client first;
    openLoggedIn(first, false);
    const QString settings =
        "07 0000" + QString(20, ' ') + "11" + "05960" + "0" + QString("0").leftJustified(15) + "0";
    EXPECT_EQ(first.exchange(settings), "07 Ok Reply settings saved");
    ASSERT_EQ(peer.replySettingsUploads().size(), 1);
    // The "05960" field of the upload is read as reply port 5960.
    EXPECT_EQ(peer.replySettingsUploads()[0].replyPort, 5960);

    wire::Client quick;
    ASSERT_TRUE(quick.open(peer.port(1) + 1));
    wire::Line h;
    h.code = 41;
    // 41 needs no login on P + 1, and the text after the header is recorded verbatim.
    EXPECT_EQ(quick.exchange(h.header() + "1 0412345678"), "41 Ok Forwarding settings saved");
    EXPECT_EQ(peer.forwardingUploads(), QList<QString>{"1 0412345678"});

    peer.setNextAccountNumber(555000);
    wire::Client signUp;
    ASSERT_TRUE(signUp.open(peer.port(1)));
    // A sign-up is "51", two spaces, then the name and the contact, each padded to 100 characters.
    const QString a = signUp.exchange("51  " + QString("Ann Lee").leftJustified(100) +
                                      QString("ann@example.org").leftJustified(100));
    ASSERT_EQ(a.left(5), "51 Ok");
    // The account is read from characters 6 to 14 and the password from 18 to 26. Passing the
    // password through toInt drops its padding.
    const int account = a.mid(6, 9).trimmed().toInt();
    const QString password = QString::number(a.mid(18, 9).trimmed().toInt());
    EXPECT_EQ(account, 555000);
    ASSERT_EQ(peer.signUps().size(), 1);
    EXPECT_EQ(peer.signUps()[0].password, password);
    // Both fields blank gets an error, and no second sign-up is recorded.
    EXPECT_EQ(signUp.exchange("51  " + QString(200, ' ')),
              "51 Error Both a name and a contact are needed");
    wire::Client newcomer;
    ASSERT_TRUE(newcomer.open(peer.port(1)));
    // The new account can log in at once on a new connection.
    EXPECT_EQ(newcomer.exchange(wire::login(account, password)), "02 Ok Logged in");

    wire::Client card;
    openLoggedIn(card, true);
    // The payment is taken as $5 and gets receipt 700001.
    EXPECT_EQ(card.exchange("57 1234-5678-9012-3456 1 04/24 05 Ann Lee"),
              "57 Ok Payment of $5 accepted. Receipt 700001");
    EXPECT_EQ(card.exchange("57 1234-5678-9012-3456 1 01/24 05 Ann Lee"),
              "57 Error Payment declined: Card expired");
    // The declined payment is not recorded, so only one payment is listed.
    EXPECT_EQ(peer.payments().size(), 1);
}

TEST_F(Conversation, RequestsAreCutAtTheirLengthAndCompletedFromLaterReads) {
    wire::Client c;
    ASSERT_TRUE(c.open(peer.port(1) + 1));
    const QString login = wire::login();
    // The first 50 characters are not a whole login, so nothing is answered within 200 ms. The
    // rest completes the request, and then the answer comes.
    c.send(login.left(50));
    EXPECT_TRUE(c.answer(200).isEmpty());
    c.send(login.mid(50));
    EXPECT_EQ(c.answer(), "02 Ok Logged in");

    // Two fixed-length requests in one write get two answers.
    peer.queueReply(1234567, 0, {"0400", "A", 0, QDateTime::currentDateTime(), "x", {}});
    const QString ask =
        "06"
        "00005"
        "1234567"
        "000";
    // Two requests arrive in one write. The first takes the queued reply, and the second finds the
    // queue empty and gets 99.
    c.send(ask + ask);
    QString both = c.answer();
    platform::waitUntil([&] { return both.contains("99"); }, wire::Deadline);
    // The second answer may come in a later read, so whatever follows within 100 ms is added.
    both += c.answer(100);
    EXPECT_TRUE(both.startsWith("06 Ok From: 0400 - A")) << both.toStdString();
    EXPECT_TRUE(both.endsWith("99"));
    // Each request is recorded as its own 17-character text.
    EXPECT_EQ(peer.requestTexts(6), (QStringList{ask, ask}));
}

TEST_F(Conversation, SlotsTakeFreePairsOfPorts) {
    ASSERT_EQ(peer.addSlot(), 2);
    ASSERT_EQ(peer.addSlot(), 3);
    // A fourth slot is refused and gets 0.
    EXPECT_EQ(peer.addSlot(), 0) << "three slots at most";
    for (int slot : {1, 2, 3}) {
        for (int offset : {0, 1}) {
            wire::Client c;
            ASSERT_TRUE(c.open(peer.port(slot) + offset)) << slot << "+" << offset;
            EXPECT_EQ(c.exchange(wire::login()), "02 Ok Logged in");
        }
    }
    // The last login went to slot 3 on its second port, so the last request records that.
    EXPECT_EQ(peer.requests().back().slot, 3);
    EXPECT_TRUE(peer.requests().back().secondPort);
    // Each of the six clients made one connection.
    EXPECT_EQ(peer.connectionsAccepted(), 6);
}
