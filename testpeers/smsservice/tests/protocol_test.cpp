/*
 * Checks the peer's fixed-column protocol helpers directly, with no sockets involved. Request
 * lines built by wire::Line are parsed back field by field. The answer builders are checked at the
 * column offsets a client reads. Card payments are parsed and checked against a fixed date, so the
 * expiry results do not depend on the day the test runs.
 */
#include "testpeers/smsservice/protocol.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include "testpeers/smsservice/tests/wire.h"

using namespace testpeers::smsservice;

TEST(PeerProtocol, ReadsEveryFieldOfARequestLine) {
    wire::Line l;
    l.account = 42;
    l.subAccount = 7;
    l.password = "pw";
    l.subPassword = "sub pw";
    l.schedule = "0503202414074";
    l.msgId = 9876543;
    l.phone = "61412345678";
    l.callBack = "0299998888";
    l.programCode = 1357;
    l.name = "Ann Lee";
    l.message = " Hi||there ";
    const QString text = l.text();
    // The 144 columns break down as a 37-column header (2+5+7+3+10+10), schedule 13, id 9, phone
    // 25, call-back 25, program code 10 and name 25. The 11-character message follows.
    ASSERT_EQ(text.size(), 144 + 11);

    const RequestLine r = parseRequestLine(text);
    EXPECT_EQ(r.header.code, 1);
    // The version is not a Line field; wire::Line::header always writes 00005.
    EXPECT_EQ(r.header.version, "00005");
    EXPECT_EQ(r.header.account, 42);
    EXPECT_EQ(r.header.subAccount, 7);
    EXPECT_EQ(r.header.password, "pw");
    EXPECT_EQ(r.header.subPassword, "sub pw");
    EXPECT_EQ(r.schedule, "0503202414074");
    EXPECT_EQ(r.msgId, 9876543);
    EXPECT_EQ(r.phone, "61412345678");
    EXPECT_EQ(r.callBack, "0299998888");
    EXPECT_EQ(r.programCode, 1357);
    EXPECT_EQ(r.name, "Ann Lee");
    // The message is the unpadded tail, so its leading and trailing spaces and the "||" come back
    // exactly as sent.
    EXPECT_EQ(r.message, " Hi||there ");
}

TEST(PeerProtocol, RequestCodeAndLeadingNumbers) {
    // The code comes from the first two columns. "x6" has a non-digit and "1" is too short, so
    // both give -1.
    EXPECT_EQ(requestCode("06000050001234007"), 6);
    EXPECT_EQ(requestCode("x6"), -1);
    EXPECT_EQ(requestCode("1"), -1);
    // Leading spaces are skipped and a sign is taken. A text with no leading digits gives 0.
    EXPECT_EQ(leadingNumber("  123abc"), 123);
    EXPECT_EQ(leadingNumber("abc"), 0);
    EXPECT_EQ(leadingNumber("-4"), -4);
    // The start counts from 1: start 3, length 2 of "abcdef" is "cd". A start past the end gives
    // an empty string rather than failing.
    EXPECT_EQ(columns("abcdef", 3, 2), "cd");
    EXPECT_EQ(columns("abc", 5, 2), "");
}

TEST(PeerProtocol, ReplyAnswerPutsEachPartAtItsOffsetFromTheMarkers) {
    // The time is written by the service's clock, in Sydney.
    const Reply r{"0412345678",
                  "Ann Lee",
                  4711,
                  QDateTime(QDate(2024, 3, 5), QTime(14, 7), QTimeZone("Australia/Sydney")),
                  " Yes, see you||then",
                  {}};
    // Parts are found by offsets from the markers. After "MessageID:" come a 10-column id, then 17
    // columns whose content is not checked, then an 18-column "dd/MM/yyyy HH:mm" time. The text
    // after "Message:" is untouched.
    const QString a = replyAnswer(r);
    EXPECT_TRUE(a.startsWith("06 Ok"));
    const int f = a.indexOf("From:");
    const int i = a.indexOf("MessageID:");
    const int m = a.indexOf("Message:");
    ASSERT_GT(f, 0);
    ASSERT_GT(i, f);
    ASSERT_GT(m, i);
    EXPECT_EQ(a.mid(f + 5, i - f - 5).trimmed(), "0412345678 - Ann Lee");
    EXPECT_EQ(a.mid(i + 10, 10).trimmed(), "4711");
    EXPECT_EQ(a.mid(i + 20, 17).size(), 17);
    EXPECT_EQ(a.mid(i + 37, 18).trimmed(), "05/03/2024 14:07");
    EXPECT_EQ(a.mid(m + 8), " Yes, see you||then");

    // When only the last field is set, it is returned as the whole answer.
    const Reply raw{{}, {}, 0, {}, {}, "06 Ok garbled"};
    EXPECT_EQ(replyAnswer(raw), "06 Ok garbled");
    // With no name, the From part holds only the phone. This time is built without a zone.
    const Reply noName{"0412", {}, 0, QDateTime(QDate(2024, 1, 2), QTime(3, 4)), "x", {}};
    const QString b = replyAnswer(noName);
    EXPECT_EQ(
        b.mid(b.indexOf("From:") + 5, b.indexOf("MessageID:") - b.indexOf("From:") - 5).trimmed(),
        "0412");
}

TEST(PeerProtocol, FixedAnswersKeepTheirColumns) {
    EXPECT_EQ(serverListAnswer({{"127.0.0.1", 5950}, {"10.1.2.3", 6000}}),
              "05 Ok IP1 127.0.0.1 PRT1 5950 IP2 10.1.2.3 PRT2 6000 IP3 0.0.0.0 PRT3 0");

    const QString balance = balanceAnswer("25.5");
    EXPECT_EQ(balance.mid(3, 2), "Ok");
    EXPECT_EQ(balance.mid(15), "25.5");

    const QString signUp = signUpAnswer(123456, 45678);
    EXPECT_EQ(signUp.mid(3, 2), "Ok");
    // Indexes count from 0. The first number is right-aligned in 9 columns from index 6. The
    // second is zero-padded to 9 from index 18.
    EXPECT_EQ(signUp.mid(6, 9), "   123456");
    EXPECT_EQ(signUp.mid(18, 9), "000045678");

    const QString bpay = paymentReferenceAnswer("654321", "  REF 99 ");
    EXPECT_EQ(bpay.left(2), "58");
    // The reference is left-justified in 10 columns from index 3. The text after it is kept as
    // given, spaces included.
    EXPECT_EQ(bpay.mid(3, 10), "654321    ");
    EXPECT_EQ(bpay.mid(13), "  REF 99 ");
}

TEST(PeerProtocol, ReadsTheUploadedReplySettings) {
    // The layout is: code and a space, a 4-digit sub-account, 20 blank columns, two one-column
    // flags (to computer, pushed), a 5-digit reply port, a forward flag, a 15-column forward
    // phone, an email flag, and then the email to the end.
    const QString line = "07 0007" + QString(20, ' ') + "11" + "05960" + "0" +
                         QString("0").leftJustified(15) + "1" + "me@example.org";
    const ReplySettings s = parseReplySettings(line);
    EXPECT_EQ(s.subAccount, 7);
    EXPECT_TRUE(s.toComputer);
    EXPECT_TRUE(s.pushed);
    EXPECT_EQ(s.replyPort, 5960);
    EXPECT_EQ(s.forwardToPhone, 0);
    EXPECT_EQ(s.forwardPhone, "0");
    EXPECT_EQ(s.toEmail, 1);
    EXPECT_EQ(s.email, "me@example.org");
}

TEST(PeerProtocol, CardPaymentsAreCheckedBeforeTheyAreTaken) {
    // With the fixed date, a card expiring 03/24 is still good on 2024-03-15, while one expiring
    // 02/24 has expired.
    const QDate today(2024, 3, 15);
    struct Case {
        QString line;
        QString why;
    };
    // An empty reason means the payment is accepted. Card types 0 and 1 pass and 2 is unknown.
    // Month 13 is invalid, and an amount of 00 is refused.
    const std::vector<Case> cases{
        {"57 1234-5678-9012-3456 1 04/24 05 Ann Lee", ""},
        {"57 1234-5678-9012-3456 0 03/24 99 Ann", ""},
        {"57 1234-5678-9012-345_ 1 04/24 05 Ann", "Invalid card number"},
        {"57 1234-5678-9012-3456 2 04/24 05 Ann", "Unknown card type"},
        {"57 1234-5678-9012-3456 1 13/24 05 Ann", "Invalid expiry date"},
        {"57 1234-5678-9012-3456 1 02/24 05 Ann", "Card expired"},
        {"57 1234-5678-9012-3456 1 04/24 00 Ann", "No amount"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkCardPayment(parseCardPayment(c.line), today), c.why) << c.line.toStdString();
    }
    // One space after the amount is the separator. Everything after it, extra spaces included,
    // becomes the name.
    const CardPayment p = parseCardPayment("57 1234-5678-9012-3456 1 04/24 05   Ann Lee");
    EXPECT_EQ(p.amount, 5);
    EXPECT_EQ(p.name, "  Ann Lee");
}
