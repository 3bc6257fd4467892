// Conversations with no window at all: the tray's background replies poll and the hidden
// one-shot send, each with a context of its own, against the SMS service peer.
#include "client/messaging/conversation.h"

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendQuick.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/quicksend.h"
#include "client/messaging/repliescollection.h"
#include "requestpeer.h"

using namespace requesttest;
using testpeers::smsservice::Reply;
namespace ui = platform::ui;

namespace {

// The fixture's context of its own: the program's tables point elsewhere, so a conversation
// that read them instead would reach no service or log in as nobody.
class WindowLess : public PeerTest {
protected:
    WindowLess() {
        openSlots(1);
        for (int s = 1; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        MSMS::CurrentAccount() = MSMS::CurrentAccountValues();
        MSMS::CurrentAccount().AcNoText = QStringLiteral("42");
    }
    bool waitIdle(MSMS::ConversationQueue& q) {
        return platform::waitUntil([&] { return !q.busy() && q.waiting() == 0; }, 15000);
    }
    // True when any request window was loaded while `run` went on.
    template <typename Run>
    bool windowLoadedDuring(Run run, MSMS::ConversationQueue& q) {
        bool loaded = false;
        run();
        platform::waitUntil(
            [&] {
                loaded = loaded || ui::Forms::isLoaded<FrmRepliesGet>() ||
                         ui::Forms::isLoaded<FrmSendQuick>();
                return !q.busy() && q.waiting() == 0;
            },
            15000);
        return loaded;
    }
};

}  // namespace

TEST_F(WindowLess, ABackgroundRepliesPollStoresEveryReplyWithNoWindow) {
    for (int i = 1; i <= 3; ++i)
        peer.queueReply(Account, SubAccount,
                        Reply{QStringLiteral("041234567%1").arg(i),
                              QStringLiteral("Sender %1").arg(i),
                              0,
                              QDateTime(QDate(2024, 3, 5), QTime(14, i)),
                              QStringLiteral("Reply %1").arg(i),
                              {}});
    // Logs in with the account number rounded as every request rounds it.
    account.AcNoText = QString::number(Account - 1) + QStringLiteral(".5");
    std::vector<MSMS::Outcome> outcomes;
    auto c = QObject::connect(&MSMS::ReplyCollections(), &MSMS::ConversationQueue::started,
                              [&](MSMS::Conversation* conv) {
                                  QObject::connect(conv, &MSMS::Conversation::finished,
                                                   [&](MSMS::Outcome o) { outcomes.push_back(o); });
                              });
    EXPECT_FALSE(windowLoadedDuring([&] { MSMS::CollectReplies(false, 0, 1, context); },
                                    MSMS::ReplyCollections()));
    QObject::disconnect(c);
    EXPECT_EQ(outcomes, std::vector<MSMS::Outcome>{MSMS::Outcome::Done});
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              (QStringList{"Reply 1", "Reply 2", "Reply 3"}));
    // Stored under the account it logged in as, not the one the program has signed in.
    EXPECT_EQ(
        rows(QStringLiteral("SMSReply"), {QStringLiteral("SMSAcNo"), QStringLiteral("SMSSubAcNo")},
             QStringLiteral("ReplyID")),
        QStringList(3, QStringLiteral("%1|%2").arg(Account).arg(SubAccount)));
    EXPECT_EQ(peer.waitingReplies(Account, SubAccount), 0);
    // It logged in as the context's account, on the reply port, and asked until "99".
    ASSERT_FALSE(peer.requests().isEmpty());
    EXPECT_TRUE(peer.requests().first().secondPort);
    EXPECT_EQ(peer.requestTexts(6).size(), 4);
    EXPECT_EQ(peer.requestTexts(6).first(), MSMS::RepliesCollection::ReplyRequest(account));
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(WindowLess, AHiddenOneShotSendReachesTheServiceWithNoWindow) {
    EXPECT_FALSE(windowLoadedDuring(
        [&] { MSMS::SendQuick(QStringLiteral("002 0412"), 41, false, 1, 0, context); },
        MSMS::QuickSends()));
    ASSERT_TRUE(platform::waitUntil([&] { return !peer.requests().isEmpty(); }, 10000));
    const auto r = peer.requests().first();
    EXPECT_TRUE(r.secondPort);
    EXPECT_EQ(r.text, MSMS::RequestHeader(41, account) + QStringLiteral("002 0412"));
    EXPECT_EQ(peer.forwardingUploads(), QList<QString>{"002 0412"});
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(WindowLess, AOneShotWhoseHeaderCannotBeBuiltIsDroppedAndTheNextStillGoes) {
    account.Password = QString(11, u'p');  // wider than its column
    MSMS::SendQuick(QStringLiteral("first"), 41, false, 1, 0, context);
    ASSERT_TRUE(waitIdle(MSMS::QuickSends()));
    account.Password = QStringLiteral("secret");
    MSMS::SendQuick(QStringLiteral("second"), 41, false, 1, 0, context);
    ASSERT_TRUE(platform::waitUntil([&] { return !peer.forwardingUploads().isEmpty(); }, 10000));
    ASSERT_TRUE(waitIdle(MSMS::QuickSends()));
    EXPECT_EQ(peer.forwardingUploads(), QList<QString>{"second"});
}

// Each policy, for three one-shots made one after another while the first is still connecting.
TEST_F(WindowLess, ARequestMadeWhileOneIsUnderWayFollowsItsKindsPolicy) {
    struct Case {
        MSMS::Reentry policy;
        QStringList keys;       // of the three requests, "a", "b", "b"
        QStringList delivered;  // payloads the service received, in order
    };
    const std::vector<Case> cases = {
        {MSMS::Reentry::Queue, {"a", "b", "b"}, {"a", "b"}},
        {MSMS::Reentry::Follow, {"a", "b", "b"}, {"a", "b", "b"}},
        {MSMS::Reentry::Join, {"a", "b", "b"}, {"a"}},
        {MSMS::Reentry::Restart, {"a", "b", "c"}, {"c"}},
    };
    for (const Case& c : cases) {
        MSMS::ConversationQueue queue(c.policy);
        const int before = static_cast<int>(peer.forwardingUploads().size());
        for (const QString& key : c.keys)
            queue.submit(
                [&, key]() -> MSMS::Conversation* {
                    return new MSMS::QuickSend(MSMS::RequestHeader(41, account) + key, 1, 0, false,
                                               context);
                },
                key);
        ASSERT_TRUE(waitIdle(queue));
        // Nothing more arrives once the queue is idle: what was sent has reached the peer.
        platform::waitUntil(
            [&] { return peer.forwardingUploads().size() - before >= c.delivered.size(); }, 5000);
        ASSERT_TRUE(platform::waitUntil([&] { return peer.openConnections() == 0; }, 5000));
        EXPECT_EQ(QStringList(peer.forwardingUploads().mid(before)), c.delivered)
            << static_cast<int>(c.policy);
    }
}

TEST(AccountNumber, IsReadWithOneRoundingRuleForEveryRequest) {
    struct Case {
        const char* text;
        qint64 value;
    };
    for (const Case& c : {Case{" 1234", 1234}, Case{"1234.5", 1235}, Case{"1233.5", 1234},
                          Case{"12x", 12}, Case{"", 0}, Case{"-2.5", -3}}) {
        EXPECT_EQ(MSMS::AccountNumber::FromText(QString::fromLatin1(c.text)).value(), c.value)
            << c.text;
    }
    EXPECT_THROW(MSMS::AccountNumber::FromText(QStringLiteral("99999999999")).toInt32(),
                 platform::RuntimeError);
    EXPECT_EQ(MSMS::AccountNumber::FromText(QStringLiteral("100000000000000000000")).value(), -1);

    MSMS::CurrentAccountValues a;
    a.AcNoText = QStringLiteral("1234.5");
    a.SubAcNo = 7;
    // The header and request 06 carry the same number.
    EXPECT_EQ(MSMS::RequestHeader(41, a).mid(7, 7), QStringLiteral("0001235"));
    EXPECT_EQ(MSMS::ShortRequestHeader(6, a), QStringLiteral("06000050001235007"));
    a.AcNoText = QStringLiteral("12345678");
    EXPECT_THROW(MSMS::ShortRequestHeader(6, a), platform::RuntimeError);
}
