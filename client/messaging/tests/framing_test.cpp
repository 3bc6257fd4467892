// The service ends no answer with a terminator: every kind of answer must be read whole however
// the network cuts it, and an acknowledgement's late rest must never pass for the next answer.
#include <QElapsedTimer>

#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/clientlogs.h"
#include "client/records/clsSentItem.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::Reply;
namespace ui = platform::ui;

namespace {

enum class Kind {
    Login,
    Acknowledgement,
    Reply,
    EndOfReplies,
    Balance,
    Status,
    ServerList,
    SignUp
};

// A gap the quiet period must never close: the answer lacks what its kind needs. Beyond twice
// the program's quiet period, as a service's Nagle wait for a delayed acknowledgement is.
constexpr int kLongGapMs = 150;
// A gap inside an answer's open-ended text, which the quiet period closes: well within it.
constexpr int kShortGapMs = 3;
// An answer limit no test waits out: a conversation that waited for it would not end in time.
constexpr int kNeverWaitedOutMs = 600000;

struct SplitCase {
    const char* name;
    Kind kind;
    int code;     // the request whose answer the peer splits
    int splitAt;  // characters in the first piece
    int gapMs = kLongGapMs;
};

struct Wizard : messaging::StartWizardHost {
    void SetClientAcNo(const QString& n) override { account = n; }
    void SetPassword(const QString& p) override { password = p; }
    QString account = QStringLiteral("0");
    QString password = QStringLiteral("0");
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

// The program's own limits, but an answer limit that a test waiting for it would fail on.
class ProgramLimits : public AccountRequestTest {
protected:
    ProgramLimits() {
        limits.quietMs = MSMS::ConversationLimits{}.quietMs;
        limits.answerMs = 600000;
        hosts.startWizard = &wizard;
    }
    Wizard wizard;
};

class Framing : public ProgramLimits, public ::testing::WithParamInterface<SplitCase> {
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
            case Kind::SignUp:
                return signUp();
        }
        return {};
    }

    QString signUp() {
        peer.setNextAccountNumber(7654321);
        requestWindow<FrmSendGetAccount>()->AAASendMessage(
            0, 0, false, true,
            FrmSendGetAccount::ApplicantDetails(QStringLiteral("Ann Lee"),
                                                QStringLiteral("0412345678")));
        EXPECT_TRUE(waitUnloaded<FrmSendGetAccount>());
        return QStringLiteral("%1/%2 boxes %3")
            .arg(wizard.account, wizard.password, boxes.prompts().join(u'|'));
    }

    QString batch() {
        auto records = requesttest::BatchRecords(3, 501);
        const auto before = peer.messages().size();
        sendBatch(std::move(records));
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

    // Again, in a fresh folder and with the answer in two pieces.
    ui::Forms::unloadAll();
    // The first run's connections are gone before the folder changes under them.
    ASSERT_TRUE(platform::waitUntil([&] { return peer.openConnections() == 0; }, 10000));
    platform::doEvents();
    testsupport::TempCurrentFolder again;
    boxes.clear();
    window.balances.clear();
    for (int s = 1; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
    servers[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    peer.setNextAccountNumber(7654321);
    AnswerRule rule{.code = c.code, .splitAt = c.splitAt, .splitGapMs = c.gapMs};
    if (c.kind == Kind::EndOfReplies) rule.text = QStringLiteral("99");
    if (c.kind == Kind::EndOfReplies) rule.skip = 2;
    peer.addRule(rule);
    EXPECT_EQ(run(c.kind), whole);
}

const SplitCase kSplits[] = {
    {"LoginInsideItsCode", Kind::Login, 2, 1},
    {"LoginAfterItsCode", Kind::Login, 2, 2},
    {"LoginAfterItsSeparator", Kind::Login, 2, 3},
    {"LoginInsideOk", Kind::Login, 2, 4},
    {"LoginAfterOk", Kind::Login, 2, 5},
    {"LoginInsideItsRest", Kind::Login, 2, 9},
    {"AcknowledgementInsideItsCode", Kind::Acknowledgement, 1, 1},
    {"AcknowledgementAfterItsCode", Kind::Acknowledgement, 1, 2},
    {"AcknowledgementAfterItsSeparator", Kind::Acknowledgement, 1, 3},
    {"AcknowledgementInsideOk", Kind::Acknowledgement, 1, 4},
    {"AcknowledgementAfterOk", Kind::Acknowledgement, 1, 5},
    {"AcknowledgementInsideItsRest", Kind::Acknowledgement, 1, 12},
    {"ReplyInsideItsCode", Kind::Reply, 6, 1},
    {"ReplyAfterItsCode", Kind::Reply, 6, 2},
    {"ReplyInsideOk", Kind::Reply, 6, 4},
    {"ReplyAfterOk", Kind::Reply, 6, 5},
    {"ReplyInsideTheSender", Kind::Reply, 6, 14},
    {"ReplyInsideItsTime", Kind::Reply, 6, 70},
    {"ReplyInsideMessageMarker", Kind::Reply, 6, 87},
    {"ReplyInsideItsText", Kind::Reply, 6, 93, kShortGapMs},
    {"EndOfRepliesInsideItsCode", Kind::EndOfReplies, 6, 1},
    {"BalanceAfterItsCode", Kind::Balance, 10, 2},
    {"BalanceAfterOk", Kind::Balance, 10, 5},
    {"BalanceBeforeTheAmount", Kind::Balance, 10, 15},
    {"BalanceInsideTheAmount", Kind::Balance, 10, 17, kShortGapMs},
    {"StatusInsideItsCode", Kind::Status, 31, 1},
    {"StatusAfterOk", Kind::Status, 31, 5},
    {"StatusInsideTheStatus", Kind::Status, 31, 30, kShortGapMs},
    {"ServerListAfterOk", Kind::ServerList, 5, 5},
    {"ServerListInsideASlot", Kind::ServerList, 5, 20},
    {"ServerListInsideTheLastLabel", Kind::ServerList, 5, 52},
    {"SignUpInsideItsCode", Kind::SignUp, 51, 1},
    {"SignUpInsideTheAccount", Kind::SignUp, 51, 10},
    {"SignUpInsideThePassword", Kind::SignUp, 51, 22},
};

INSTANTIATE_TEST_SUITE_P(Splits, Framing, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

class BareAnswers : public ProgramLimits {
protected:
    static constexpr int kFirstId = 801;
    // Sends a batch of `count` lines, one of whose answers the peer garbles; the boxes shown.
    QStringList garbledBatch(int count) {
        sendLaidOut(requesttest::BatchRecords(count, kFirstId));
        EXPECT_TRUE(waitUnloaded<FrmSendMessageArray>());
        return boxes.prompts();
    }
    // The box of such a batch whose line `line` (from 0) may have reached the service: `what`
    // befell it (%1 its number, %2 its phone), after the box's `head`.
    static QStringList inDoubt(int count, int line, const QString& head, const QString& what) {
        const QString phone = requesttest::BatchRecords(count, kFirstId)[line].ToPhone;
        return {head +
                QStringLiteral("The batch was not completed: %1 of %2 messages were sent. ")
                    .arg(line)
                    .arg(count) +
                what.arg(line + 1).arg(phone) +
                QStringLiteral(": it may have reached the service, check before sending it "
                               "again. The other one was not sent.")};
    }
    // Its answer was not understood.
    static QStringList notUnderstood(int count, int garbled) {
        return inDoubt(count, garbled, QStringLiteral("Communication Error\r\n"),
                       QStringLiteral("The service's answer to message %1 (to %2) was not "
                                      "understood"));
    }
    // No answer came within the limit: the connection never broke.
    QStringList unanswered(int count, int line) const {
        return inDoubt(count, line, QString(),
                       QStringLiteral("No acknowledgement of message %1 (to %2) came (server 1 "
                                      "(127.0.0.1:") +
                           QString::number(peer.port(1)) +
                           QStringLiteral(") did not answer within ") +
                           QString::number(limits.answerMs / 1000.0) + QStringLiteral(" seconds)"));
    }
};

TEST_F(BareAnswers, TheBareEndOfRepliesEndsTheCollectionAtOnce) {
    openSlots(1);
    limits.answerMs = kNeverWaitedOutMs;
    QElapsedTimer clock;
    clock.start();
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>(60000));
    EXPECT_LT(clock.elapsed(), limits.answerMs);
    EXPECT_EQ(peer.requestTexts(6).size(), 1);
}

TEST_F(BareAnswers, TheRestOfAnAcknowledgementIsNotTheNextAnswer) {
    // The rest arrives after the next line went out: the service took that line too and its
    // own acknowledgement follows.
    openSlots(1);
    peer.addRule(AnswerRule{.code = 1, .uses = 1, .splitAt = 5, .splitGapMs = 30});
    limits.answerMs = kNeverWaitedOutMs;
    auto records = requesttest::BatchRecords(2, 601);
    QElapsedTimer clock;
    clock.start();
    sendBatch(std::move(records));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>(60000));
    EXPECT_LT(clock.elapsed(), limits.answerMs);
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{QStringLiteral("601"), QStringLiteral("602")}));
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("Rest of the answer before:  Message accepted")));
}

// Answers dripped one character at a time, each gap longer than the quiet period: every answer
// whose kind has a least length is read whole.
TEST_F(BareAnswers, AnswersThatDripInCharacterByCharacterAreReadWhole) {
    openSlots(1);
    constexpr int kDripMs =
        60;  // beyond the program's quiet period; one a second makes no other point
    peer.addRule(AnswerRule{.code = 2, .dripMs = kDripMs});
    peer.addRule(AnswerRule{.code = 1, .dripMs = kDripMs});
    auto records = requesttest::BatchRecords(2, 701);
    sendBatch(std::move(records));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>(30000));
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{QStringLiteral("701"), QStringLiteral("702")}));
    EXPECT_EQ(peer.messages().size(), 2);

    // The end of the replies and a sign-up, dripped the same way.
    peer.clearFaults();
    peer.addRule(AnswerRule{.code = 6, .dripMs = kDripMs});
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>(30000));
    EXPECT_EQ(peer.requestTexts(6).size(), 1);
    EXPECT_TRUE(
        rows(QStringLiteral("SMSReply"), {QStringLiteral("ReplyID")}, QStringLiteral("ReplyID"))
            .isEmpty());

    peer.clearFaults();
    peer.addRule(AnswerRule{.code = 51, .dripMs = kDripMs});
    peer.setNextAccountNumber(7654321);
    requestWindow<FrmSendGetAccount>()->AAASendMessage(
        0, 0, false, true,
        FrmSendGetAccount::ApplicantDetails(QStringLiteral("Ann Lee"), QStringLiteral("0412")));
    ASSERT_TRUE(waitUnloaded<FrmSendGetAccount>(30000));
    EXPECT_EQ(wizard.account, QStringLiteral("7654321"));
    EXPECT_EQ(wizard.password, peer.signUps().first().password);
}

// The end of the replies in pieces is that end, not an answer of code 9: the collection ends
// as done, with no error to tell of (the window is shown, so one would be).
TEST_F(BareAnswers, TheEndOfRepliesInPiecesEndsTheCollectionWithoutAnError) {
    struct Case {
        const char* name;
        AnswerRule rule;
    };
    openSlots(1);
    for (const Case& c : {Case{"split", AnswerRule{.code = 6, .splitAt = 1, .splitGapMs = 150}},
                          Case{"dripped", AnswerRule{.code = 6, .dripMs = 60}}}) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        boxes.clear();
        const auto before = peer.requestTexts(6).size();
        peer.addRule(c.rule);
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        EXPECT_EQ(boxes.prompts(), QStringList{});
        EXPECT_EQ(peer.requestTexts(6).size(), before + 1);
    }
}

// A reply followed at once by a reset: the reply that arrived is kept, and the next
// collection fetches the one after it.
TEST_F(BareAnswers, AReplyFollowedByAResetIsStored) {
    openSlots(1);
    for (const int resetMs : {0, 5}) {
        SCOPED_TRACE(resetMs);
        peer.clearFaults();
        for (const char* text : {"First", "Second"})
            peer.queueReply(requesttest::Account, requesttest::SubAccount,
                            Reply{QStringLiteral("0412000001"),
                                  QStringLiteral("Ann"),
                                  0,
                                  QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                  QLatin1String(text),
                                  {}});
        peer.addRule(AnswerRule{.code = 6, .uses = 1, .resetAfterMs = resetMs});
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        EXPECT_EQ(peer.waitingReplies(requesttest::Account, requesttest::SubAccount), 0);
    }
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              (QStringList{QStringLiteral("First"), QStringLiteral("Second"),
                           QStringLiteral("First"), QStringLiteral("Second")}));
}

// A reply's text has no length and no end of its own: only the next answer shows it whole. A
// reset drops what the service had not sent yet, a close never does: a reply a reset ended is
// kept as it came and marked as one whose text may be cut (a whole one too, which nothing tells
// from it); one a close or the end of the replies ended is not marked.
TEST_F(BareAnswers, AReplyEndedByAResetIsKeptAndMarkedCut) {
    struct Case {
        const char* name;
        int into;  // characters of the text written; -1 all of it
        AnswerRule::End end;
        bool ends;  // the connection ends behind it (else the end of the replies follows)
        bool marked;
    };
    openSlots(1);
    const Reply reply{QStringLiteral("0412000001"),
                      QStringLiteral("Ann"),
                      0,
                      QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                      QStringLiteral("Yes please, see you at ten"),
                      {}};
    const QString whole = testpeers::smsservice::replyAnswer(reply);
    const int text = static_cast<int>(whole.indexOf(QLatin1String("Message:")) + 8);
    for (const Case c : {Case{"cut, reset", 5, AnswerRule::End::Reset, true, true},
                         Case{"cut, closed", 5, AnswerRule::End::Close, true, false},
                         Case{"whole, reset", -1, AnswerRule::End::Reset, true, true},
                         Case{"whole, closed", -1, AnswerRule::End::Close, true, false},
                         Case{"whole, the end follows", -1, AnswerRule::End::Close, false, false}}) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        boxes.clear();
        peer.queueReply(requesttest::Account, requesttest::SubAccount, reply);
        AnswerRule rule{.code = 6, .uses = 1};
        if (c.ends && c.into >= 0) {
            rule.endAt = text + c.into;
            rule.endHow = c.end;
        } else if (c.ends && c.end == AnswerRule::End::Reset) {
            rule.resetAfterMs = 0;
        } else if (c.ends) {
            rule.closeAfterMs = 0;
        }
        peer.addRule(rule);
        const auto before = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                 QStringLiteral("ReplyID"))
                                .size();
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        const QStringList kept =
            rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply"), QStringLiteral("Info")},
                 QStringLiteral("ReplyID"))
                .mid(before);
        ASSERT_EQ(kept.size(), 1) << kept.join(u'\n').toStdString();
        EXPECT_EQ(kept[0].section(u'|', 0, 0),
                  c.into < 0 ? reply.text : reply.text.left(c.into));
        EXPECT_EQ(kept[0].section(u'|', 1).contains(QLatin1String("may be incomplete")), c.marked)
            << kept[0].toStdString();
        // A reply the connection's end left at the service is collected again later.
        peer.clearFaults();
        for (int round = 0;
             round < 3 && peer.waitingReplies(requesttest::Account, requesttest::SubAccount) > 0;
             ++round) {
            requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
            ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        }
    }
}

// After the login's answer (bare or with its words), which has no open text, text that cannot
// begin the awaited answer and that nothing follows is the answer, not understood, once it has
// been held for the rest's time, never only at the answer limit: with a limit of ten minutes
// the box still comes, and says the answer was not understood, not that none came. So is
// another code with an answer's first word. The login's answer written again is no answer to
// the line: the answer limit ends the conversation, the line sent named as one that may have
// reached the service.
TEST_F(BareAnswers, TextThatCannotBeginTheAwaitedAnswerIsNotUnderstood) {
    struct Case {
        const char* login;  // the login's answer; nullptr the service's own, which has a rest
        int code;           // the request it answers: 1 a batch's line, 6 a collection's
        const char* garbage;
        bool atOnce;  // not understood before any answer limit
    };
    openSlots(1);
    for (const Case c :
         {Case{"02 Ok", 1, "garbage", true}, Case{"02 Ok", 1, "?? nothing", true},
          Case{"02 Ok", 1, "O1 Ok Message accepted", true},
          Case{nullptr, 1, "\x01\xff\xe9zz", true},
          Case{nullptr, 1, "00 Error Unknown request", true},
          Case{nullptr, 1, "02 Ok Logged in", false}, Case{"02 Ok", 6, "garbage", true},
          Case{nullptr, 6, "\x01garbage", true}}) {
        SCOPED_TRACE(testing::Message() << c.code << " " << c.garbage);
        peer.clearFaults();
        boxes.clear();
        // A limit the wait for the box cannot reach, where the answer must not wait for it.
        limits.answerMs = c.atOnce ? 600000 : 4000;
        if (c.login) peer.addRule(AnswerRule{.code = 2, .text = QString::fromLatin1(c.login)});
        peer.addRule(AnswerRule{.code = c.code, .text = QString::fromLatin1(c.garbage)});
        const qsizetype logged = fileText(MSMS::SendErrorLogFile).size();
        if (c.code == 6) {
            requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
            ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
            EXPECT_EQ(boxes.prompts().value(0),
                      QStringLiteral("Communication Error checking for replies."));
        } else {
            EXPECT_EQ(garbledBatch(2), c.atOnce ? notUnderstood(2, 0) : unanswered(2, 0));
        }
        EXPECT_EQ(fileText(MSMS::SendErrorLogFile)
                      .mid(logged)
                      .contains(QLatin1String("no answer from the service within")),
                  !c.atOnce);
    }
}

// After an acknowledgement (or the login's answer), which has no open text, text that cannot
// begin the awaited answer is told by what follows it: the awaited answer (it was the rest of
// the answer before, and is logged with it) or nothing (it was a garbled answer, which ends the
// batch at once, not at the answer limit, naming the line that may have reached the service).
TEST_F(BareAnswers, TextThatCannotBeginTheAwaitedAnswerIsToldByWhatFollowsIt) {
    openSlots(1);
    for (const char* garbage : {"garbage", "Server busy, try later", "?? nothing",
                                "O1 Ok Message accepted", " Ok Message accepted", "12 zz"}) {
        SCOPED_TRACE(garbage);
        const QString text = QString::fromLatin1(garbage);
        peer.clearFaults();
        boxes.clear();
        limits.answerMs = 600000;
        // Followed by the acknowledgement.
        peer.addRule(AnswerRule{.code = 1,
                                .uses = 1,
                                .text = text + QStringLiteral("01 Ok Message accepted"),
                                .splitAt = static_cast<int>(text.size()),
                                .splitGapMs = 60});
        sendBatch(requesttest::BatchRecords(2, 801));
        ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
        EXPECT_EQ(boxes.prompts(),
                  QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
        EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                        .contains(QStringLiteral("Rest of the answer before: ") + text));

        // Alone.
        peer.clearFaults();
        boxes.clear();
        limits.answerMs = kNeverWaitedOutMs;
        peer.addRule(AnswerRule{.code = 1, .skip = 1, .uses = 1, .text = text});
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(garbledBatch(3), notUnderstood(3, 1));
        EXPECT_LT(clock.elapsed(), limits.answerMs);
    }
}

// Junk the service writes behind an acknowledgement (bytes it never writes in its own words,
// with no words behind them) may reach us after the next line went, and that line's
// acknowledgement later than any hold: it answers nothing, so the line is acknowledged and logged
// however late its answer comes after the junk. Junk with words behind it is told above.
TEST_F(BareAnswers, JunkWithoutWordsBehindAnAcknowledgementAnswersNothing) {
    openSlots(1);
    limits.answerMs = 20000;
    int first = 861;
    for (const QString& junk :
         {QString::fromUtf16(u"\x01\u00ff") + QStringLiteral("21 Ok") + QChar(2),
          QString(QChar(5)), QString::fromUtf16(u"\x01\u00ff\u00e9zz\x00\x02", 7),
          QString(QChar(0xFF)) + QStringLiteral("\r\n")})
        for (const int late : {700, 2500}) {
            SCOPED_TRACE(testing::Message() << MSMS::ServiceTextForLog(junk).toStdString() << " " << late);
            peer.clearFaults();
            boxes.clear();
            // The junk a moment behind the first acknowledgement, when the next line went.
            peer.addRule(
                AnswerRule{.code = 1, .uses = 1, .splitGapMs = 60, .suffix = junk});
            peer.addRule(AnswerRule{.code = 1, .skip = 1, .uses = 1, .delayMs = late});
            sendBatch(requesttest::BatchRecords(2, first));
            ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
            EXPECT_EQ(boxes.prompts(),
                      QStringList{QStringLiteral("SMS Send completed. All messages sent.")})
                << boxes.prompts().join(u'\n').toStdString();
            QStringList logged;
            for (const QString& id : rows(QStringLiteral("SentSMSMessage"),
                                          {QStringLiteral("MsgID")},
                                          QStringLiteral("SentItemRecordNo")))
                if (id.toInt() >= first) logged << id;
            EXPECT_EQ(logged, (QStringList{QString::number(first), QString::number(first + 1)}));
            first += 2;
        }
}

// Junk written right after the login's answer is not the answer to what follows: the batch's
// first message and the collection's first reply, which the service answers after it, are
// both kept.
TEST_F(BareAnswers, JunkAfterTheLoginsAnswerLosesNothing) {
    openSlots(1);
    const AnswerRule login{
        .code = 2,
        .text = QStringLiteral("02 Ok Logged in") + QChar(0) + QStringLiteral("\u00ff\u0007ga"),
        .splitAt = 15,
        .splitGapMs = 60};
    peer.addRule(login);
    sendBatch(requesttest::BatchRecords(2, 851));
    ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("SMS Send completed. All messages sent.")});
    EXPECT_EQ(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                   QStringLiteral("SentItemRecordNo")),
              (QStringList{QStringLiteral("851"), QStringLiteral("852")}));

    peer.clearFaults();
    peer.addRule(login);
    boxes.clear();
    peer.queueReply(requesttest::Account, requesttest::SubAccount,
                    Reply{QStringLiteral("0412000001"),
                          QStringLiteral("Ann"),
                          0,
                          QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                          QStringLiteral("Yes please"),
                          {}});
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_EQ(boxes.prompts(), QStringList{});
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              QStringList{QStringLiteral("Yes please")});
    EXPECT_EQ(peer.waitingReplies(requesttest::Account, requesttest::SubAccount), 0);
}

// The quiet period that closes a reply's text is at least twice the login's round trip: on a
// slow link the second piece of a reply comes later than the program's own quiet period.
TEST_F(BareAnswers, TheQuietPeriodFollowsTheRoundTripOfTheLogin) {
    openSlots(1);
    peer.setAnswerDelay(80);  // every answer comes a round trip of at least 80 ms later
    peer.queueReply(requesttest::Account, requesttest::SubAccount,
                    Reply{QStringLiteral("0412000001"),
                          QStringLiteral("Ann"),
                          0,
                          QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                          QStringLiteral("Yes please, Tuesday"),
                          {}});
    // Cut inside the reply's text, 70 ms apart: longer than 40 ms, shorter than 160 ms.
    peer.addRule(AnswerRule{.code = 6, .uses = 1, .splitAt = 95, .splitGapMs = 70});
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_EQ(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                   QStringLiteral("ReplyID")),
              QStringList{QStringLiteral("Yes please, Tuesday")});
    EXPECT_EQ(peer.requestTexts(6).size(), 2);
}

// A sign-up answer that ends short of its password column gives no account.
TEST_F(BareAnswers, ASignUpAnswerShortOfItsColumnsIsACommunicationError) {
    openSlots(1);
    peer.addRule(
        AnswerRule{.code = 51, .text = QStringLiteral("51 Ok   7654321   00"), .resetAfterMs = 0});
    requestWindow<FrmSendGetAccount>()->AAASendMessage(
        0, 0, false, true,
        FrmSendGetAccount::ApplicantDetails(QStringLiteral("Ann Lee"), QStringLiteral("0412")));
    ASSERT_TRUE(waitUnloaded<FrmSendGetAccount>());
    EXPECT_EQ(wizard.account, QStringLiteral("0"));
    EXPECT_EQ(wizard.password, QStringLiteral("0"));
    EXPECT_EQ(boxes.prompts(), QStringList{QStringLiteral("Communication Error")});
}

}  // namespace
