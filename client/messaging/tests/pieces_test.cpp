// A service that writes one answer in two writes, with Nagle's algorithm on, may send the second
// piece at once, after the client's acknowledgement, or much later when it is busy: nothing it
// hands out may be lost, cut or misread, whatever the pause between the pieces.
#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/records/clsSentItem.h"
#include "client/records/keeprows.h"
#include "writelock.h"
#include "testpeers/smsservice/protocol.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::Reply;

namespace {

enum class PieceKind { BatchLogin, Acknowledgement, RepliesLogin, Reply, Balance, Status, Cancel };

struct PieceCase {
    const char* name;
    PieceKind kind;
    int code;     // the request whose answers the peer cuts
    int splitAt;  // characters in the first piece; < 0 counted from the reply's text (-1 at it)
    const char* replyText = nullptr;  // the first reply's text; nullptr the usual one
    const char* suffix = nullptr;     // written after each answer in a write of its own
};

constexpr int kPausesMs[] = {0, 60, 150, 400};

struct PausedCase {
    PieceCase piece;
    int pauseMs;
};

void PrintTo(const PausedCase& c, std::ostream* os) { *os << c.piece.name << "/" << c.pauseMs; }

const Reply kReplies[] = {
    {QStringLiteral("0412000001"),
     QStringLiteral("Ann"),
     0,
     QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
     QStringLiteral("Yes please"),
     {}},
    {QStringLiteral("0412000001"),
     QStringLiteral("Ann"),
     0,
     QDateTime(QDate(2024, 3, 5), QTime(14, 9)),
     QStringLiteral("No thanks, call me"),
     {}},
};

// Where the first reply's text begins in its answer.
int replyTextAt() {
    const QString answer = testpeers::smsservice::replyAnswer(kReplies[0]);
    return static_cast<int>(answer.indexOf(QLatin1String("Message:")) + 8);
}

// The program's own limits, but an answer limit that a test waiting for it would fail on.
class Pieces : public AccountRequestTest {
protected:
    Pieces() {
        limits.quietMs = MSMS::ConversationLimits{}.quietMs;
        limits.lastRestMs = MSMS::ConversationLimits{}.lastRestMs;
        limits.answerMs = 600000;
        peer.setNagle(true);
    }

    QString batch() {
        sendBatch(requesttest::BatchRecords(2, 501));
        EXPECT_TRUE(waitUnloaded<FrmSendMessageArray>());
        return QStringLiteral("taken %1, logged %2, boxes %3")
            .arg(peer.messages().size())
            .arg(rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                      QStringLiteral("SentItemRecordNo"))
                     .join(u','),
                 boxes.prompts().join(u'|'));
    }

    QString replies(const char* firstText = nullptr) {
        for (Reply r : kReplies) {
            if (firstText && r.text == kReplies[0].text) r.text = QString::fromUtf8(firstText);
            peer.queueReply(requesttest::Account, requesttest::SubAccount, r);
        }
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
        EXPECT_TRUE(waitUnloaded<FrmRepliesGet>());
        return QStringLiteral("stored %1, waiting %2, boxes %3")
            .arg(rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                      QStringLiteral("ReplyID"))
                     .join(u'|'))
            .arg(peer.waitingReplies(requesttest::Account, requesttest::SubAccount))
            .arg(boxes.prompts().join(u'|'));
    }

    QString balance() {
        peer.setBalance(requesttest::Account, QStringLiteral("25.50"));
        requestWindow<FrmCurrentBalance>()->AAACurrentBalance(false);
        EXPECT_TRUE(waitUnloaded<FrmCurrentBalance>());
        return window.balances.join(u'|');
    }

    static qint32 sentRow(qint32 msgId) {
        clsSentItem item;
        item.MsgID(msgId);
        item.ToPhone(QStringLiteral("0412000777"));
        item.MessageSent(QStringLiteral("Hello"));
        item.DateSent(QDateTime::currentDateTime());
        item.Save();
        clsSentItem stored;
        EXPECT_TRUE(stored.LoadEntry(0, msgId));
        return stored.SentItemRecordNo();
    }

    static QString line(int code, qint32 msgId) {
        return requesttest::MessageRequestLine(code, msgId);
    }

    QString statusOf() {
        const qint32 key = sentRow(777);
        peer.setStatus(777, QStringLiteral("Delivered to handset"));
        QPointer<FrmSendStatusRequest> w = new FrmSendStatusRequest();
        w->UseContext(context);
        w->AAASendStatusRequest(false, line(31, 777), key, 0, QStringLiteral("Name"));
        EXPECT_TRUE(platform::waitUntil([&] { return !w || w->isUnloaded(); }, 15000));
        clsSentItem stored;
        EXPECT_TRUE(stored.LoadEntry(key, 0));
        return stored.Status();
    }

    QString cancel() {
        sentRow(900);
        requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, line(21, 900), 900, 0);
        EXPECT_TRUE(waitUnloaded<FrmSendCancelMessage>());
        return boxes.prompts().join(u'|');
    }

    QString run(PieceKind kind, const char* replyText = nullptr) {
        switch (kind) {
            case PieceKind::BatchLogin:
            case PieceKind::Acknowledgement:
                return batch();
            case PieceKind::RepliesLogin:
            case PieceKind::Reply:
                return replies(replyText);
            case PieceKind::Balance:
                return balance();
            case PieceKind::Status:
                return statusOf();
            case PieceKind::Cancel:
                return cancel();
        }
        return {};
    }
};

class PiecesAtEveryPause : public Pieces, public ::testing::WithParamInterface<PausedCase> {};

TEST_P(PiecesAtEveryPause, AnAnswerInTwoPiecesIsReadWhole) {
    const PausedCase c = GetParam();
    openSlots(1);
    const QString expected = [&] {
        switch (c.piece.kind) {
            case PieceKind::BatchLogin:
            case PieceKind::Acknowledgement:
                return QStringLiteral(
                    "taken 2, logged 501,502, boxes SMS Send completed. All "
                    "messages sent.");
            case PieceKind::RepliesLogin:
            case PieceKind::Reply:
                return QStringLiteral("stored %1|No thanks, call me, waiting 0, boxes ")
                    .arg(c.piece.replyText ? QString::fromUtf8(c.piece.replyText)
                                           : kReplies[0].text);
            case PieceKind::Balance:
                return QStringLiteral("$25.50");
            case PieceKind::Status:
                return QStringLiteral(" Delivered to handset");
            case PieceKind::Cancel:
                return QStringLiteral("Ok Message 900 cancelled");
        }
        return QString();
    }();
    const int at = c.piece.splitAt < 0 ? replyTextAt() - c.piece.splitAt - 1 : c.piece.splitAt;
    AnswerRule rule{.code = c.piece.code, .splitAt = at, .splitGapMs = c.pauseMs};
    if (c.piece.suffix) rule.suffix = QString::fromLatin1(c.piece.suffix);
    if (c.piece.kind == PieceKind::Cancel) {
        rule.text = QStringLiteral("21 Ok Message 900 cancelled");
        rule.uses = 1;
    }
    peer.addRule(rule);
    EXPECT_EQ(run(c.piece.kind, c.piece.replyText), expected);
}

// Each distinct boundary of each kind: inside and after its fixed parts, inside its free text.
const PieceCase kPieces[] = {
    {"LoginAfterOk", PieceKind::BatchLogin, 2, 6},
    {"LoginInsideItsText", PieceKind::BatchLogin, 2, 10},
    {"LoginBeforeItsLastCharacter", PieceKind::BatchLogin, 2, 14},
    {"AcknowledgementAfterOk", PieceKind::Acknowledgement, 1, 6},
    {"AcknowledgementInsideItsText", PieceKind::Acknowledgement, 1, 12},
    {"AcknowledgementBeforeItsLastCharacter", PieceKind::Acknowledgement, 1, 21},
    {"LoginOfTheRepliesInsideItsText", PieceKind::RepliesLogin, 2, 10},
    {"ReplyAtItsText", PieceKind::Reply, 6, -1},
    {"ReplyInsideItsText", PieceKind::Reply, 6, -4},
    {"ReplyBeforeItsLastCharacter", PieceKind::Reply, 6, -10},
    {"BalanceAtTheAmount", PieceKind::Balance, 10, 16},
    {"BalanceInsideTheAmount", PieceKind::Balance, 10, 17},
    {"BalanceBeforeTheDecimals", PieceKind::Balance, 10, 18},
    {"StatusAfterOk", PieceKind::Status, 31, 6},
    {"StatusInsideTheLabel", PieceKind::Status, 31, 15},
    {"StatusInsideItsText", PieceKind::Status, 31, 30},
    {"CancelAtOk", PieceKind::Cancel, 21, 5},
    {"CancelAfterOk", PieceKind::Cancel, 21, 6},
    {"CancelInsideItsText", PieceKind::Cancel, 21, 12},
    // A reply's text that goes on like another answer: only the awaited answers follow a reply.
    {"ReplyGoingOnLikeAnotherCode", PieceKind::Reply, 6, -12, "Call me at 12 OK thanks"},
    {"ReplyGoingOnLikeAnAcknowledgement", PieceKind::Reply, 6, -9, "Code is 01 Ok"},
    {"ReplyGoingOnLikeABalance", PieceKind::Reply, 6, -7, "Price 10 Ok"},
    {"ReplyGoingOnLikeACancel", PieceKind::Reply, 6, -4, "ok 21 Ok, cancel it"},
    {"ReplyGoingOnLikeTheEndOfReplies", PieceKind::Reply, 6, -4, "Hi 99 bottles"},
    // ... or, written apart from the reply's fields, begins like one.
    {"ReplyTextLikeAReply", PieceKind::Reply, 6, -1, "06 12 34 56 78"},
    {"ReplyTextLikeTheEndOfReplies", PieceKind::Reply, 6, -1, "99 red balloons"},
    {"ReplyTextOnANewLine", PieceKind::Reply, 6, -1, "\r\nSee you at 5"},
    // Line ends written after an answer end it.
    {"LoginThenALineEnd", PieceKind::BatchLogin, 2, 0, nullptr, "\r\n"},
    {"AcknowledgementThenALineEnd", PieceKind::Acknowledgement, 1, 0, nullptr, "\r\n"},
    {"AcknowledgementThenALineFeed", PieceKind::Acknowledgement, 1, 0, nullptr, "\n"},
};

std::vector<PausedCase> pausedCases() {
    std::vector<PausedCase> all;
    for (const PieceCase& p : kPieces)
        for (const int pause : kPausesMs) all.push_back({p, pause});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Pauses, PiecesAtEveryPause, ::testing::ValuesIn(pausedCases()),
                         [](const auto& info) {
                             return std::string(info.param.piece.name) + "_" +
                                    std::to_string(info.param.pauseMs) + "ms";
                         });

// An answer of two letters after its code ("21 Ok", a bare refusal "21 No") is whole at once:
// the cancel ends without waiting for the answer limit, which this fixture's is ten minutes,
// or for words that may be none (that wait made as long here).
TEST_F(Pieces, ABareAnswerEndsTheCancelAtOnce) {
    openSlots(1);
    sentRow(900);
    limits.unfinishedMs = 600000;
    for (const char* answer : {"21 Ok", "21 No", "21 Ok "}) {
        SCOPED_TRACE(answer);
        peer.clearFaults();
        boxes.clear();
        peer.addRule(AnswerRule{.code = 21, .text = QString::fromLatin1(answer)});
        requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, line(21, 900), 900, 0);
        ASSERT_TRUE(waitUnloaded<FrmSendCancelMessage>(15000));
        EXPECT_EQ(boxes.prompts(), QStringList{QString::fromLatin1(answer).mid(3)});
    }
}

// Printable garbage shortly after the login's answer is the end of that answer: the batch and
// the collection go on, and the garbage is logged with the answer it followed.
TEST_F(Pieces, GarbageAfterTheLoginsAnswerIsTheRestOfIt) {
    openSlots(1);
    const AnswerRule login{.code = 2,
                           .text = QStringLiteral("02 Ok Logged in#%&! 12 zz"),
                           .splitAt = 15,
                           .splitGapMs = 10};
    peer.addRule(login);
    EXPECT_EQ(batch(),
              QStringLiteral("taken 2, logged 501,502, boxes SMS Send completed. All messages "
                             "sent."));
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("Rest of the answer before: #%&! 12 zz")));

    peer.clearFaults();
    peer.addRule(login);
    boxes.clear();
    EXPECT_EQ(replies(), QStringLiteral("stored Yes please|No thanks, call me, waiting 0, boxes "));
}

// A reply that has not come whole by the answer limit is not stored: the user is told and no
// garbled row stands for it.
TEST_F(Pieces, AReplyIncompleteAtTheLimitIsNotStored) {
    openSlots(1);
    limits.answerMs = 1500;
    peer.addRule(AnswerRule{.code = 6, .uses = 1, .dripMs = 60});
    for (const Reply& r : kReplies)
        peer.queueReply(requesttest::Account, requesttest::SubAccount, r);
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_EQ(
        rows(QStringLiteral("SMSReply"), {QStringLiteral("ReplyID")}, QStringLiteral("ReplyID")),
        QStringList{});
    EXPECT_EQ(boxes.prompts(),
              QStringList{QStringLiteral("Communication Error checking for replies.")});
    EXPECT_EQ(peer.requestTexts(6).size(), 1);
}

}  // namespace

namespace {

// A reply in two pieces 1.5 s apart, and another program holds SMSLog.MDB once the first piece
// is stored: the rest of its text is not lost. Kept whole in the journal, it reaches the log
// once the other program lets go. Wrong before: a bare save logged one line and gave up, and the
// stored reply stayed cut.
TEST_F(Pieces, TheRestOfAStoredReplyIsKeptWhenTheLogIsHeld) {
    openSlots(1);
    peer.addRule(AnswerRule{.code = 6, .uses = 1, .splitAt = replyTextAt() + 3, .splitGapMs = 1500});
    requesttest::WriteLock lock;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!lock.held() && !rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                  QStringLiteral("ReplyID"))
                                 .isEmpty())
            lock.take(folder.file(QStringLiteral("SMSLog.MDB")));
    });
    watch.start(20);
    peer.queueReply(requesttest::Account, requesttest::SubAccount, kReplies[0]);
    requestWindow<FrmRepliesGet>()->AAAGetMyReplies(true, 0, 1);
    EXPECT_TRUE(waitUnloaded<FrmRepliesGet>());
    watch.stop();
    ASSERT_TRUE(lock.held());
    lock.release();
    records::ReplayOwnJournal();
    const QStringList stored =
        rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")}, QStringLiteral("ReplyID"));
    EXPECT_TRUE(stored.contains(kReplies[0].text)) << stored.join(u'|').toStdString();
}

}  // namespace

namespace {

// Every kind's answer cut at every byte: the head up to there, one character more a moment
// later, and the rest after a pause longer than the quiet period; and cut right behind its bare
// head, its words up to every byte a moment later, then the pause. Whatever the moment, the
// program has seen the words go on, so the pause is no end of them: a last answer's words end
// when the service closes, writes a line end or stays quiet as long as a late rest is waited
// for; the others' when the next answer comes.
struct CutKind {
    const char* name;
    PieceKind kind;
    int code;
    bool last;  // nothing is asked after its answer
};

const CutKind kCutKinds[] = {
    {"Login", PieceKind::BatchLogin, 2, false},
    {"Acknowledgement", PieceKind::Acknowledgement, 1, false},
    {"Reply", PieceKind::Reply, 6, false},
    {"Balance", PieceKind::Balance, 10, true},
    {"Status", PieceKind::Status, 31, true},
    {"Cancel", PieceKind::Cancel, 21, true},
};

// The answer the service gives each kind here, as written.
QString cutAnswer(PieceKind kind) {
    switch (kind) {
        case PieceKind::BatchLogin:
        case PieceKind::RepliesLogin:
            return QStringLiteral("02 Ok Logged in");
        case PieceKind::Acknowledgement:
            return QStringLiteral("01 Ok Message accepted");
        case PieceKind::Reply:
            return testpeers::smsservice::replyAnswer(kReplies[0]);
        case PieceKind::Balance:
            return QStringLiteral("10 Ok Balance: 25.50");
        case PieceKind::Status:
            return QStringLiteral("31 OK STATUS reported as :Delivered to handset");
        case PieceKind::Cancel:
            return QStringLiteral("21 Ok Message 900 cancelled");
    }
    return {};
}

enum class WordsEnd { Close, LineEnd, Quiet };

struct CutCase {
    CutKind kind;
    int at;      // characters in the first piece
    int then;    // and in the first two: the second comes `soonMs` after the first, the rest
    int soonMs;  // after the pause
    WordsEnd end;
};

void PrintTo(const CutCase& c, std::ostream* os) {
    *os << c.kind.name << "/" << c.at << "/" << c.then << "/" << c.soonMs << "ms/"
        << static_cast<int>(c.end);
}

constexpr int kSoonMs[] = {0, 1, 2, 4, 8};
constexpr int kPauseMs = 60;

std::vector<CutCase> cutCases() {
    std::vector<CutCase> all;
    for (const CutKind& k : kCutKinds) {
        const WordsEnd ends[] = {k.last ? WordsEnd::Close : WordsEnd::Quiet, WordsEnd::LineEnd,
                                 WordsEnd::Quiet};
        const int size = static_cast<int>(cutAnswer(k.kind).size());
        for (int at = 1; at < size; ++at) {
            const WordsEnd end = ends[at % 3];
            all.push_back({k, at, at + 1, kSoonMs[at % 5], end});
            // Right behind the bare head ("21 Ok") the answer is whole by its form: there the
            // next character comes at every moment, while the answer is handled or after.
            if (at == 5)
                for (const int soon : kSoonMs)
                    if (soon != kSoonMs[at % 5]) all.push_back({k, at, at + 1, soon, end});
        }
        // Behind the bare head, words of every length come soon, the rest after the pause. A
        // reply's text has tables of its own.
        if (k.kind != PieceKind::Reply)
            for (int then = 7; then < size; ++then)
                all.push_back({k, 5, then, kSoonMs[then % 5], ends[then % 3]});
    }
    return all;
}

class WordsAcrossPauses : public Pieces, public ::testing::WithParamInterface<CutCase> {
protected:
    // Its pieces and pauses keep to the rule however busy the program keeps the test's thread.
    WordsAcrossPauses() { peer.runOnThreadOfItsOwn(); }
};

TEST_P(WordsAcrossPauses, AnAnswerCutAnywhereAndPausedIsReadWhole) {
    const CutCase c = GetParam();
    openSlots(1);
    const QString answer = cutAnswer(c.kind.kind);
    AnswerRule rule{.code = c.kind.code, .uses = 1};
    if (c.kind.kind != PieceKind::Reply) rule.text = answer;
    if (c.end == WordsEnd::LineEnd) rule.suffix = QStringLiteral("\r\n");
    if (c.end == WordsEnd::Close) rule.closeAfterMs = 100;
    rule.pieces = {{c.at, c.soonMs}, {c.then, kPauseMs}};
    peer.addRule(rule);
    const QString expected = [&] {
        switch (c.kind.kind) {
            case PieceKind::BatchLogin:
            case PieceKind::Acknowledgement:
                return QStringLiteral(
                    "taken 2, logged 501,502, boxes SMS Send completed. All messages sent.");
            case PieceKind::RepliesLogin:
            case PieceKind::Reply:
                // A reply's text is the sender's: a line end written behind it is kept.
                return QStringLiteral("stored %1|No thanks, call me, waiting 0, boxes ")
                    .arg(kReplies[0].text + rule.suffix);
            case PieceKind::Balance:
                return QStringLiteral("$25.50");
            case PieceKind::Status:
                return QStringLiteral(" Delivered to handset");
            case PieceKind::Cancel:
                return QStringLiteral("Ok Message 900 cancelled");
        }
        return QString();
    }();
    EXPECT_EQ(run(c.kind.kind), expected) << answer.left(c.at).toStdString() << "|"
                                          << answer.mid(c.at, c.then - c.at).toStdString() << "|"
                                          << answer.mid(c.then).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cuts, WordsAcrossPauses, ::testing::ValuesIn(cutCases()),
                         [](const auto& info) {
                             return std::string(info.param.kind.name) + "_at" +
                                    std::to_string(info.param.at) + "_" +
                                    std::to_string(info.param.then) + "_" +
                                    std::to_string(info.param.soonMs) + "ms_" +
                                    (info.param.end == WordsEnd::Close     ? "close"
                                     : info.param.end == WordsEnd::LineEnd ? "lineend"
                                                                           : "quiet");
                         });

}  // namespace

namespace {

// A service that ends its answers with a line end ends the last one so too: a stall inside its
// words longer than a late rest is otherwise waited for is no end of them while the line end
// has not come.
TEST_F(Pieces, ALastAnswersWordsGoOnUpToTheLineEndTheServiceWrites) {
    peer.runOnThreadOfItsOwn();
    openSlots(1);
    struct Case {
        PieceKind kind;
        int code;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {PieceKind::Cancel, 21, "21 Ok Message 900 cancelled", "Ok Message 900 cancelled"},
        {PieceKind::Status, 31, "31 OK STATUS reported as :Delivered to handset",
         " Delivered to handset"},
        {PieceKind::Balance, 10, "10 Ok Balance: 25.50", "$25.50"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        peer.clearFaults();
        boxes.clear();
        window.balances.clear();
        peer.addRule(AnswerRule{.code = 2, .uses = 1, .suffix = QStringLiteral("\r\n")});
        const QString text = QString::fromLatin1(c.text);
        // Cut inside its words, two seconds apart.
        const int at = static_cast<int>(text.size()) - 4;
        peer.addRule(AnswerRule{.code = c.code,
                                .uses = 1,
                                .text = text,
                                .suffix = QStringLiteral("\r\n"),
                                .pieces = {{at, 2000}}});
        EXPECT_EQ(run(c.kind), QString::fromLatin1(c.expected));
    }
}

}  // namespace
