// Answers in every form the layout allows, not only the ones our own test service writes: the
// code in columns 1-2, column 3 any byte, words behind every code, a reply's markers wherever
// they first stand, line ends of either kind or none.
#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::Reply;

namespace {

// A reply as the layout lays it out behind its head: "From:", the sender, "MessageID:" with the
// id in ten columns, seventeen columns not read, the time in eighteen, "Message:" and the text.
QString replyBody(int n) {
    return QStringLiteral("From: 04120000%1 - Sender %2 MessageID:%3%4%5Message:Text %2")
        .arg(n, 2, 10, QLatin1Char('0'))
        .arg(n)
        .arg(QString::number(n).rightJustified(10))
        .arg(QStringLiteral(" Time Received : "))
        .arg(QStringLiteral("05/03/2024 14:07:00"), -18);
}

class LayoutForms : public AccountRequestTest {
protected:
    QStringList storedTexts() {
        return rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                    QStringLiteral("ReplyID"));
    }
    QString junkLogged() {
        const QString log = fileText(MSMS::SendErrorLogFile);
        return log.contains(QLatin1String("junk")) ? log : QString();
    }
};

// Whatever stands between a reply's "Ok" and its "From:", and whatever byte column 3 holds,
// every reply handed out is stored once with its text, and nothing is logged as junk.
TEST_F(LayoutForms, EveryReplyIsStoredOnceWhateverStandsBetweenItsOkAndItsFrom) {
    struct Case {
        const char* name;
        QString head;  // in front of the reply's "From:"
        QString end;   // behind its text
    };
    const Case cases[] = {
        {"words", QStringLiteral("06 Ok Reply %1 "), QString()},
        {"colon", QStringLiteral("06:Ok "), QString()},
        {"tab", QStringLiteral("06\tOk "), QString()},
        {"line end", QStringLiteral("06 Ok\r\n"), QString()},
        {"no blank", QStringLiteral("06 Ok"), QString()},
        {"plain, CR LF", QStringLiteral("06 Ok "), QStringLiteral("\r\n")},
    };
    openSlots(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = static_cast<int>(storedTexts().size());
        for (int n = 1; n <= 5; ++n) {
            Reply r;
            r.rawAnswer = QString(c.head).replace(QLatin1String("%1"), QString::number(n)) +
                          replyBody(n) + c.end;
            peer.queueReply(requesttest::Account, requesttest::SubAccount, r);
        }
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        QStringList want;
        for (int n = 1; n <= 5; ++n) want << QStringLiteral("Text %1").arg(n) + c.end;
        EXPECT_EQ(storedTexts().mid(before), want);
        EXPECT_EQ(peer.waitingReplies(requesttest::Account, requesttest::SubAccount), 0);
        EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();
        EXPECT_EQ(junkLogged(), QString());
        boxes.clear();
    }
}

// The end of the replies with the service's words behind it is the end, no junk.
TEST_F(LayoutForms, TheEndOfTheRepliesWithWordsIsTheEnd) {
    const QString ends[] = {QStringLiteral("99 No more replies"), QStringLiteral("99:No replies\r\n"),
                            QStringLiteral("99\tnone\n"), QStringLiteral("99\r\n")};
    openSlots(1);
    int rule = 0;
    for (const QString& end : ends) {
        SCOPED_TRACE(end.toStdString());
        peer.clearFaults();
        peer.queueReply(requesttest::Account, requesttest::SubAccount,
                        Reply{QStringLiteral("0412000001"), QStringLiteral("Ann"), 0,
                              QDateTime(QDate(2024, 3, 5), QTime(14, 7)), QStringLiteral("Yes"),
                              {}});
        // The answer after the one reply is the end.
        peer.addRule(AnswerRule{.code = 6, .skip = 1, .uses = 1, .text = end});
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        ++rule;
        EXPECT_EQ(storedTexts().size(), rule);
        EXPECT_EQ(storedTexts().last(), QStringLiteral("Yes"));
        EXPECT_TRUE(boxes.shown().empty()) << boxes.prompts().join(u'|').toStdString();
        EXPECT_EQ(junkLogged(), QString());
        boxes.clear();
    }
}

// Column 3 is not examined: a login answer with any byte there, and words behind it, is
// accepted by every request.
TEST_F(LayoutForms, ALoginAnswerWithAnyByteInColumnThreeIsAccepted) {
    const QString logins[] = {QStringLiteral("02\tOk Logged in"), QStringLiteral("02:Ok"),
                              QStringLiteral("02 Ok Logged in\r\n"), QStringLiteral("02-Ok\n")};
    openSlots(1);
    peer.setBalance(requesttest::Account, QStringLiteral("12.50"));
    for (const QString& login : logins) {
        SCOPED_TRACE(login.toStdString());
        peer.clearFaults();
        peer.addRule(AnswerRule{.code = 2, .text = login});
        window.balances.clear();
        requestWindow<FrmTestConnection>()->AAATestConnection(-1, true);
        ASSERT_TRUE(waitUnloaded<FrmTestConnection>());
        EXPECT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral(
                      "Connection established and User Credentials accepted.")});
        boxes.clear();
        requestWindow<FrmCurrentBalance>()->AAACurrentBalance(true);
        ASSERT_TRUE(waitUnloaded<FrmCurrentBalance>());
        EXPECT_EQ(window.balances, QStringList{QStringLiteral("$12.50")});
        EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("Available Credit $12.50")});
        boxes.clear();
        const int before = static_cast<int>(peer.messages().size());
        sendBatch(requesttest::BatchRecords(2, 700 + before));
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
        EXPECT_EQ(peer.messages().size(), before + 2);
        boxes.clear();
    }
}

}  // namespace
