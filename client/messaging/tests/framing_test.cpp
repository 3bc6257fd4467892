// The service ends no answer with a terminator: every kind of answer must be read whole however
// the network cuts it, and an acknowledgement's late rest must never pass for the next answer.
#include <QElapsedTimer>

#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/records/clsSentItem.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::Reply;
namespace ui = platform::ui;

namespace {

enum class Kind { Login, Acknowledgement, Reply, EndOfReplies, Balance, Status, ServerList };

struct SplitCase {
    const char* name;
    Kind kind;
    int code;     // the request whose answer the peer splits
    int splitAt;  // characters in the first piece
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Framing : public AccountRequestTest, public ::testing::WithParamInterface<SplitCase> {
protected:
    // Each kind's conversation, told as what it left behind, so that a split answer can be
    // compared with the whole one.
    QString run(Kind kind) {
        switch (kind) {
            case Kind::Login:
            case Kind::Acknowledgement:
                return batch();
            case Kind::Reply:
            case Kind::EndOfReplies:
                return replies();
            case Kind::Balance:
                return balance();
            case Kind::Status:
                return statusOf();
            case Kind::ServerList:
                return serverList();
        }
        return {};
    }

    QString batch() {
        const QStringList lines = requesttest::QueueBatch(3, 501);
        const auto before = peer.messages().size();
        requestWindow<FrmSendMessageArray>()->AAASendMessage(lines, 3, true, true, true);
        EXPECT_TRUE(waitUnloaded<FrmSendMessageArray>());
        const QStringList logged = rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                                        QStringLiteral("SentItemRecordNo"));
        return QStringLiteral("taken %1, logged %2, boxes %3")
            .arg(peer.messages().size() - before)
            .arg(logged.join(u','), boxes.prompts().join(u'|'));
    }

    QString replies() {
        for (const char* text : {"Yes please", "No thanks, call me"})
            peer.queueReply(requesttest::Account, requesttest::SubAccount,
                            Reply{QStringLiteral("0412000001"),
                                  QStringLiteral("Ann"),
                                  0,
                                  QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                  QLatin1String(text),
                                  {}});
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        EXPECT_TRUE(waitUnloaded<FrmRepliesGet>());
        return QStringLiteral("stored %1, boxes %2")
            .arg(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                      QStringLiteral("ReplyID"))
                     .join(u'|'),
                 boxes.prompts().join(u'|'));
    }

    QString balance() {
        peer.setBalance(requesttest::Account, QStringLiteral("25.5"));
        requestWindow<FrmCurrentBalance>()->AAACurrentBalance(false);
        EXPECT_TRUE(waitUnloaded<FrmCurrentBalance>());
        return window.balances.join(u'|');
    }

    QString statusOf() {
        clsSentItem item;
        item.MsgID(777);
        item.ToPhone(QStringLiteral("0412000777"));
        item.MessageSent(QStringLiteral("Hello"));
        item.DateSent(QDateTime::currentDateTime());
        item.Save();
        peer.setStatus(777, QStringLiteral("Delivered to handset"));
        MSMS::MessageRecord r;
        r.AcNo = requesttest::Account;
        r.SubAcNo = requesttest::SubAccount;
        r.Password = QStringLiteral("secret");
        r.SubAcPassword = QStringLiteral("subpw");
        r.MsgID = 777;
        r.ProgramCode = MSMS::ProgramCode;
        QString line;
        MSMS::BuildRequestRecord(31, r, line);
        QPointer<FrmSendStatusRequest> w = new FrmSendStatusRequest();
        w->AAASendStatusRequest(false, line, 777, 0, QStringLiteral("Name"));
        EXPECT_TRUE(platform::waitUntil([&] { return !w || w->isUnloaded(); }, 15000));
        clsSentItem stored;
        EXPECT_TRUE(stored.LoadEntry(0, 777));
        return stored.Status();
    }

    QString serverList() {
        peer.setServerList({{QStringLiteral("127.0.0.1"), peer.port(1)},
                            {QStringLiteral("192.0.2.10"), 6001},
                            {QStringLiteral("192.0.2.11"), 6002}});
        requestWindow<FrmQueryServerIP>()->AAAGetServerIPs(false);
        EXPECT_TRUE(waitUnloaded<FrmQueryServerIP>());
        QStringList table;
        for (int s = 1; s <= 3; ++s)
            table << QStringLiteral("%1:%2")
                         .arg(MSMS::ServerTable()[s].Host)
                         .arg(MSMS::ServerTable()[s].Port);
        return table.join(u' ');
    }
};

TEST_P(Framing, AnAnswerCutAnywhereIsReadWhole) {
    const SplitCase c = GetParam();
    openSlots(1);
    const QString whole = run(c.kind);
    ASSERT_FALSE(whole.isEmpty());

    // Again, in a fresh folder and with the answer in two pieces 30 ms apart.
    ui::Forms::unloadAll();
    platform::pumpFor(50);
    testsupport::TempCurrentFolder again;
    boxes.clear();
    window.balances.clear();
    for (int s = 1; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
    servers[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    AnswerRule rule{.code = c.code, .splitAt = c.splitAt, .splitGapMs = 30};
    if (c.kind == Kind::EndOfReplies) rule.text = QStringLiteral("99");
    if (c.kind == Kind::EndOfReplies) rule.skip = 2;
    peer.addRule(rule);
    EXPECT_EQ(run(c.kind), whole);
}

const SplitCase kSplits[] = {
    {"LoginAfterItsCode", Kind::Login, 2, 2},
    {"LoginInsideOk", Kind::Login, 2, 4},
    {"LoginAfterOk", Kind::Login, 2, 5},
    {"LoginInsideItsRest", Kind::Login, 2, 9},
    {"AcknowledgementInsideItsCode", Kind::Acknowledgement, 1, 1},
    {"AcknowledgementAfterItsCode", Kind::Acknowledgement, 1, 2},
    {"AcknowledgementAfterOk", Kind::Acknowledgement, 1, 5},
    {"AcknowledgementInsideItsRest", Kind::Acknowledgement, 1, 12},
    {"ReplyAfterItsCode", Kind::Reply, 6, 2},
    {"ReplyAfterOk", Kind::Reply, 6, 5},
    {"ReplyInsideTheSender", Kind::Reply, 6, 14},
    {"ReplyInsideItsText", Kind::Reply, 6, 70},
    {"EndOfRepliesInsideItsCode", Kind::EndOfReplies, 6, 1},
    {"BalanceAfterItsCode", Kind::Balance, 10, 2},
    {"BalanceAfterOk", Kind::Balance, 10, 5},
    {"BalanceInsideTheAmount", Kind::Balance, 10, 17},
    {"StatusAfterOk", Kind::Status, 31, 5},
    {"StatusInsideTheStatus", Kind::Status, 31, 30},
    {"ServerListAfterOk", Kind::ServerList, 5, 5},
    {"ServerListInsideASlot", Kind::ServerList, 5, 20},
};

INSTANTIATE_TEST_SUITE_P(Splits, Framing, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

class BareAnswers : public AccountRequestTest {};

TEST_F(BareAnswers, TheBareEndOfRepliesEndsTheCollectionAtOnce) {
    openSlots(1);
    limits.answerMs = 20000;
    QElapsedTimer clock;
    clock.start();
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>(15000));
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(peer.requestTexts(6).size(), 1);
}

TEST_F(BareAnswers, TheRestOfAnAcknowledgementIsNotTheNextAnswer) {
    // The rest arrives after the next line went out: the service took that line too and its
    // own acknowledgement follows.
    openSlots(1);
    peer.addRule(AnswerRule{.code = 1, .uses = 1, .splitAt = 5, .splitGapMs = 30});
    limits.answerMs = 20000;
    const QStringList lines = requesttest::QueueBatch(2, 601);
    QElapsedTimer clock;
    clock.start();
    requestWindow<FrmSendMessageArray>()->AAASendMessage(lines, 3, true, true, true);
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{QStringLiteral("601"), QStringLiteral("602")}));
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("Rest of the answer before:  Message accepted")));
}

}  // namespace
