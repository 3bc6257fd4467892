// The whole space of the service's answers, generated: every kind of answer, written whole or
// split at every column of its head and at the start of its text, with pauses between the
// service's writes, followed by line ends, control bytes, bytes above 0x7F or binary junk, and
// replies whose text looks like an answer or ends in a digit. Where the full product is too
// large every pair of dimensions is covered: each kind with each split, pause and suffix, each
// reply text with each pause. The judge is the same for every row: every line the service
// accepted is in the sent log once, every reply it handed out is stored once with its exact
// text, boxes and logs are those of the plain run, and no answer limit is reached.
//
// Beyond the product above: pauses around every constant of the framing (the quiet period and
// twice it, the last answer's rest, the wait for a field still missing, up to 3 s) with every
// kind; a close, half-close or reset right after every kind of answer; junk holding every
// answer's head, after each kind's answer and after the login before it; a greeting before the
// login; replies whose text, written apart from their fields, looks like the end of the replies
// or like a reply; twenty replies in one collection with mixed pauses, one long pause or a late
// login. The parts run side by side (ctest -j).
#include <QElapsedTimer>
#include <QMap>
#include <algorithm>
#include <atomic>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <chrono>
#include <functional>
#include <thread>
#include <iostream>
#include <tuple>

#include "accountpeer.h"
#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmQueryServerIP.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/FrmSendCancelMessage.h"
#include "client/messaging/FrmSendGetAccount.h"
#include "client/messaging/FrmSendGetBPayDetails.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/FrmSendStatusRequest.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/clientlogs.h"
#include "client/messaging/repliescollection.h"
#include "client/records/clsSentItem.h"
#include "platform/base/text.h"
#include "platform/net/clientsocket.h"
#include "testpeers/proxies/proxypeers.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::Reply;

namespace answerspace {

enum class Kind {
    Login,
    Acknowledgement,
    Reply,
    LastReply,
    EndOfReplies,
    Balance,
    Status,
    Cancel,
    ServerList,
    SignUp,
    Test,       // the connection test: its login's answer is its last
    Reference,  // the payment reference (request 58, no login)
};
constexpr Kind kKinds[] = {Kind::Login,        Kind::Acknowledgement, Kind::Reply,  Kind::LastReply,
                           Kind::EndOfReplies, Kind::Balance,         Kind::Status, Kind::Cancel,
                           Kind::ServerList,   Kind::SignUp,          Kind::Test};
const char* kindName(Kind k) {
    static const char* names[] = {"login",       "ack",     "reply",  "last reply",
                                  "99",          "balance", "status", "cancel",
                                  "server list", "sign-up", "test",   "reference"};
    return names[static_cast<int>(k)];
}

constexpr int kTextStart = -1;  // split where the answer's text begins
constexpr int kPauses[] = {0, 60, 400};
// Around each constant of the framing: the quiet period (40 ms) and twice it, the rest of a
// last answer (500 ms), the longest quiet period (2 s), and the longest pause a row has, inside
// the wait for a missing field (3.5 s) and the answer limit.
constexpr int kConstantPauses[] = {1, 39, 41, 79, 81, 499, 501, 1999, 2001, 3000};
constexpr int kAnswerLimitMs = 8000;
// Parts of a third of their CTest limit at most, on a machine other runs keep busy.
constexpr int kChunks = 48;
constexpr int kManyReplies = 20;

// What the service does right after the row's answer.
enum class After { Nothing, Close, HalfClose, Reset };
const char* afterName(After a) {
    static const char* names[] = {"", " then a close", " then a half-close", " then a reset"};
    return names[static_cast<int>(a)];
}

struct Row {
    Kind kind;
    int split = 0;  // 0 whole
    int pause = 0;  // between the service's writes
    QString suffix{};
    QString text = QStringLiteral("Yes please");  // the reply's text, for the reply kinds
    bool nagle = false;
    // The suffix follows a bare "02 Ok" login answer instead of the row's own answer.
    bool afterBareLogin = false;
    QString bare{};  // the row's answer is this bare one instead of the service's own
    After after = After::Nothing;
    QByteArray greeting{};  // written by the service as each connection is accepted
    // Twenty replies in one collection, each cut where (splitAt, -1 at its text) and with the
    // pause given; the login answered this late.
    QList<QPair<int, int>> many{};
    int loginDelay = 0;
    int everyDelay = 0;     // every answer's first byte comes this late (a slow link)
    int mostMs = 0;         // the row ends within this long (0: the answer limit's rule)
    int lines = 2;          // lines in the batch, for the acknowledgement kind
    int nextDelay = 0;      // the service's answer after the row's reply comes this late
    QString loginAnswer{};  // the login is answered with this instead
    QString expect{};       // the result when it is not the plain run's
    QString notShown{};     // instead of a result: what no box may say
    // The wait for a field that looks cut, when not the program's: one far beyond the row's
    // own wait shows an answer that is whole waiting for it.
    int unfinishedMs = 0;
    int intoText = 0;  // split kTextStart: this many characters of the text go first
    // Beyond one split: the row's answer cut at these characters, each piece this long after
    // the one before ({at, pause}); the connection ended after `endAt` characters (the rest
    // never written) as `after` says; the answer written again this long behind itself (-1
    // never); every character this long after the one before.
    QList<QPair<int, int>> pieces{};
    int endAt = -1;
    int twice = -1;
    int drip = 0;
    // The answer after the row's (the next line's, the next reply, the login's first request's)
    // comes this late.
    int nextLate = 0;
    QString mustShow{};  // beside the result: what a box must say
    bool emptyTexts = false;  // the many replies' texts are empty
    QMap<int, QString> manyTexts{};  // these of the many replies have this text instead
    // These of the many replies cut at these characters of their text, each piece this long
    // after the one before, instead of their one cut.
    QMap<int, QList<QPair<int, int>>> manyPieces{};
};

QString visible(const QString& s) {
    QString out;
    for (const QChar c : s)
        out += c.unicode() < 0x20 || c.unicode() >= 0x7F
                   ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                   : QString(c);
    return out;
}

// A whole reply as a sender forwards it inside a text of their own.
QString forwardedReply(qint32 id, const QString& text = QStringLiteral("Lunch?")) {
    return testpeers::smsservice::replyAnswer(Reply{QStringLiteral("0412000009"),
                                                    QStringLiteral("Bo"),
                                                    id,
                                                    QDateTime(QDate(2024, 3, 4), QTime(9, 30)),
                                                    text,
                                                    {}});
}

std::string describe(const Row& r) {
    return QStringLiteral("%1 split %2 pause %3 suffix \"%4\" text \"%5\"%6")
               .arg(QLatin1String(kindName(r.kind)))
               .arg(r.split == kTextStart ? QStringLiteral("text+%1").arg(r.intoText)
                                          : QString::number(r.split))
               .arg(r.pause)
               .arg(visible(r.suffix), visible(r.text),
                    r.nagle ? QStringLiteral(" nagle") : QString())
               .toStdString() +
           (r.afterBareLogin ? " after a bare login" : "") +
           (r.bare.isEmpty() ? "" : " bare \"" + visible(r.bare.left(40)).toStdString() + "\"") +
           afterName(r.after) +
           (r.greeting.isEmpty()
                ? ""
                : " greeting \"" + visible(QString::fromLatin1(r.greeting)).toStdString() + "\"") +
           (r.many.isEmpty() ? "" : " " + std::to_string(r.many.size()) + " replies") +
           (r.emptyTexts ? " empty" : "") + (r.manyTexts.isEmpty() ? "" : " some texts of their own") +
           (r.manyPieces.isEmpty() ? "" : " some in pieces") +
           (r.loginDelay ? " login after " + std::to_string(r.loginDelay) + " ms" : "") +
           (r.lines != 2 ? " " + std::to_string(r.lines) + " lines" : "") +
           (r.everyDelay ? " every answer after " + std::to_string(r.everyDelay) + " ms" : "") +
           (r.nextDelay ? " next answer after " + std::to_string(r.nextDelay) + " ms" : "") +
           (r.loginAnswer.isEmpty() ? "" : " login answered with junk") +
           (r.unfinishedMs ? " unfinished wait " + std::to_string(r.unfinishedMs) + " ms" : "") +
           [&r] {
               std::string out;
               for (const auto& [at, pause] : r.pieces)
                   out += " piece at " + std::to_string(at) + " after " + std::to_string(pause);
               if (r.endAt >= 0) out += " ended at " + std::to_string(r.endAt);
               if (r.twice >= 0) out += " written twice " + std::to_string(r.twice) + " ms apart";
               if (r.drip) out += " dripped " + std::to_string(r.drip) + " ms";
               if (r.nextLate) out += " next late " + std::to_string(r.nextLate) + " ms";
               return out;
           }();
}

// Junk that holds an answer's head: no head inside junk begins an answer.
QList<QString> junkHoldingHeads() {
    QList<QString> out;
    for (const char* head :
         {"01 Ok", "02 Ok Logged in", "05 Ok IP1 ", "06 Ok From: 0412 - Eve MessageID:", "99",
          "07 Ok", "10 Ok Balance: 9.99", "21 Ok", "31 OK STATUS reported as :x",
          "51 Ok   7654321   000000042", "58 1234567890ref", "00 Error x"})
        out << QString::fromUtf16(u"\x01\u00ff") + QLatin1String(head) + QChar(2);
    return out;
}

QList<QString> suffixes() {
    QList<QString> out{QString(), QStringLiteral("\r"), QStringLiteral("\n"),
                       QStringLiteral("\r\n")};
    for (int b = 0; b < 0x20; ++b) out << QString(QChar(b));
    out << QString(QChar(0x7F)) << QString(QChar(0x20AC))  // 0x80 in Windows-1252
        << QString(QChar(0xFF)) << QString::fromUtf16(u"\x01\u00ff\u00e9zz\x00\x02", 7);
    return out;
}

QList<QString> replyTexts() {
    QList<QString> out;
    for (const char* code :
         {"01", "02", "05", "06", "07", "10", "21", "31", "51", "57", "58", "99"})
        for (const char* form : {"%1 Ok", "%1 OK thanks", "%1 Error x", "%1", "%1123456"})
            out << QString::fromLatin1(form).arg(QLatin1String(code));
    out << QStringLiteral("Call me on 0412345678") << QStringLiteral("See you at 10")
        << QStringLiteral("Yes 2");
    return out;
}

// Each kind with each split and each pause; each kind with each suffix (pauses and splits
// turning with it); each reply text with each pause, split where its text starts.
std::vector<Row> answerSpace() {
    std::vector<Row> rows;
    const QList<int> splits{0, 1, 2, 3, 4, 5, kTextStart};
    for (const Kind k : kKinds)
        for (const int s : splits)
            for (const int p : kPauses) rows.push_back({.kind = k, .split = s, .pause = p});
    const QList<QString> ends = suffixes();
    int turn = 0;
    for (const Kind k : kKinds)
        for (const QString& e : ends) {
            ++turn;
            rows.push_back({.kind = k,
                            .split = splits[turn % splits.size()],
                            .pause = kPauses[turn % 3],
                            .suffix = e});
        }
    // Junk after a bare login answer, before each kind's own answer.
    for (const Kind k : kKinds) {
        if (k == Kind::Login) continue;
        for (const QString& e : ends) {
            if (e.isEmpty()) continue;
            ++turn;
            Row r{.kind = k, .split = 0, .pause = kPauses[turn % 3], .suffix = e};
            r.afterBareLogin = true;
            rows.push_back(r);
        }
    }
    // Bare answers, alone or with blanks, split or not. Those whole as they stand (the status's
    // label and the cancel's words may be none, an amount in words is read as it is) end
    // without the wait for a field that looks cut, which is made longer than the row may take.
    struct Bare {
        Kind kind;
        const char* text;
        bool whole;
    };
    for (const Bare& b :
         {Bare{Kind::Balance, "10 Ok", false}, Bare{Kind::Balance, "10 Ok   ", false},
          Bare{Kind::Balance, "10 Ok Balance: ten dollars", true},
          Bare{Kind::Status, "31 Ok", true}, Bare{Kind::Status, "31 OK", true},
          Bare{Kind::Status, "31 OK  ", false}, Bare{Kind::Status, "31 OK Delivered", true},
          Bare{Kind::Cancel, "21 Ok", true}, Bare{Kind::Acknowledgement, "01 Ok", true},
          Bare{Kind::Login, "02 Ok", true}})
        for (const int s : {0, 2, 4})
            for (const int p : kPauses) {
                Row r{.kind = b.kind, .split = s, .pause = p};
                r.bare = QLatin1String(b.text);
                if (b.whole) r.unfinishedMs = 60000;
                if (b.kind == Kind::Balance && b.whole) r.expect = QStringLiteral("$0.00");
                rows.push_back(r);
            }
    const QList<QString> texts = replyTexts();
    for (const QString& t : texts)
        for (const int p : kPauses) {
            ++turn;
            const Kind k = turn % 2 ? Kind::Reply : Kind::LastReply;
            rows.push_back({k, kTextStart, p, QString(), t});
            // Cut inside the text too, where one ending in a digit runs into the next answer.
            if (p != 0) rows.push_back({k, -2, p, QString(), t});
        }
    // Every kind with a pause around each constant of the framing, the split turning.
    for (const Kind k : kKinds)
        for (const int p : kConstantPauses) {
            ++turn;
            rows.push_back(
                {.kind = k, .split = splits[1 + turn % (splits.size() - 1)], .pause = p});
        }
    // The end of the replies in two pieces, one pause a moment after the last answer's rest.
    for (const int p : {550, 1200})
        rows.push_back({.kind = Kind::EndOfReplies, .split = 1, .pause = p});
    // A one-shot's answer cut where a field is missing, longer than the last answer's rest.
    for (const int p : {600, 1500}) {
        rows.push_back({.kind = Kind::Balance, .split = 16, .pause = p});
        rows.push_back({.kind = Kind::Status, .split = 6, .pause = p});
    }
    // The service closes, half-closes or resets right after each kind of answer.
    for (const Kind k : kKinds)
        for (const After a : {After::Close, After::HalfClose, After::Reset}) {
            Row r{.kind = k};
            r.after = a;
            rows.push_back(r);
        }
    // Junk holding each answer's head after each kind's answer, and after the login before it;
    // the end of the replies written twice or cut after it.
    const QList<QString> heads = junkHoldingHeads();
    for (const Kind k : kKinds)
        for (const QString& junk : heads) {
            ++turn;
            rows.push_back({.kind = k, .pause = kPauses[turn % 3], .suffix = junk});
            if (k == Kind::Login || k == Kind::Test) continue;
            Row r{.kind = k, .pause = kPauses[(turn + 1) % 3], .suffix = junk};
            r.afterBareLogin = true;
            rows.push_back(r);
        }
    for (const char* again : {"99", "99\r\n99"})
        for (const int p : kPauses)
            rows.push_back(
                {.kind = Kind::EndOfReplies, .pause = p, .suffix = QLatin1String(again)});
    // A greeting before the login.
    for (const Kind k : kKinds)
        for (const QByteArray& g : {QByteArray(4, '\0'), QByteArray("\r\n"),
                                    QByteArray("SMS service ready\r\n"), QByteArray("\x01\xff")}) {
            Row r{.kind = k};
            r.greeting = g;
            rows.push_back(r);
        }
    // Texts written apart from their fields that look like the end of the replies or like a
    // reply, at pauses around the quiet period and beyond.
    const QString forwarded = forwardedReply(7);
    for (const QString& t :
         {QStringLiteral("Room 99"), QStringLiteral("Hi\r\n99"), QStringLiteral("99"),
          QStringLiteral("9999"), QStringLiteral("06 Ok From:"),
          QStringLiteral("Fwd 06 Ok From:me"), QStringLiteral("Fwd: ") + forwarded})
        for (const int p : {60, 150, 501}) {
            ++turn;
            rows.push_back({turn % 2 ? Kind::Reply : Kind::LastReply, kTextStart, p, QString(), t});
            // The service's next answer comes later than the quiet period, too.
            Row slow{turn % 2 ? Kind::LastReply : Kind::Reply, kTextStart, p, QString(), t};
            slow.nextDelay = 60;
            rows.push_back(slow);
        }
    // Twenty replies: pauses mixed where the answer's form is not done, and below the quiet
    // period inside the text; one long pause; a login answered late.
    {
        Row mixed{.kind = Kind::Reply};
        const int cuts[] = {3, kTextStart, 10, kTextStart, 5};
        const int pauses[] = {1, 39, 41, 81, 150, 260, 20};
        for (int i = 0; i < kManyReplies; ++i)
            mixed.many << qMakePair(i % 7 == 6 ? -2 : cuts[i % 5], pauses[i % 7]);
        rows.push_back(mixed);
        for (const int p : {400, 1500}) {
            Row one{.kind = Kind::Reply};
            for (int i = 0; i < kManyReplies; ++i) one.many << qMakePair(4, i == 3 ? p : 0);
            rows.push_back(one);
        }
        Row late{.kind = Kind::Reply};
        for (int i = 0; i < kManyReplies; ++i) late.many << qMakePair(0, 0);
        late.loginDelay = 1500;
        rows.push_back(late);
    }
    // A login answer of 64 KiB of binary junk whose only digits, near its start, read "02".
    {
        QString junk;
        quint32 x = 12345;
        while (junk.size() < 65536) {
            x = x * 1103515245u + 12345u;
            const QChar c(static_cast<char16_t>((x >> 16) & 0xFF));
            if (!c.isDigit()) junk += c;
        }
        junk.replace(0, 4,
                     QString::fromUtf16(u"\u00ff\x01"
                                        u"02"));
        for (const Kind k : {Kind::Login, Kind::Test, Kind::Reply}) {
            Row r{.kind = k};
            r.loginAnswer = junk;
            r.notShown = QStringLiteral("credentials");
            rows.push_back(r);
        }
    }
    // Texts that look like the end of the replies or a reply, cut inside the text rather than
    // where it starts; texts holding line ends, NULs and 0xFF; an empty text whose end is late.
    for (const QString& t : {QStringLiteral("Room 99"), QStringLiteral("Hi\r\n99"),
                             QStringLiteral("Fwd 06 Ok From:me"), QStringLiteral("Message:Hi"),
                             QString::fromUtf16(u"a\x00"
                                                u"b\u00ff\r\nc",
                                                7)})
        for (const int p : {60, 150}) {
            ++turn;
            rows.push_back({turn % 2 ? Kind::Reply : Kind::LastReply, -2, p, QString(), t});
        }
    // A reply whose text is empty is whole at "Message:" once the line is quiet: it waits no
    // longer than for a missing field, not until the answer limit.
    for (const int p : {1, 60, 501}) {
        Row r{Kind::Reply, kTextStart, p, QString(), QStringLiteral("")};
        r.mostMs = 5000;
        rows.push_back(r);
    }
    for (const Kind k : {Kind::Reply, Kind::Reply, Kind::LastReply, Kind::LastReply}) {
        Row r{k, 0, 0, QString(), QStringLiteral("")};
        r.mostMs = 5000;
        rows.push_back(r);
    }
    // The service gone in the middle of an answer: inside its head, inside a reply's fields,
    // right after "Message:" with no text; a balance cut inside its amount.
    {
        const QString whole =
            testpeers::smsservice::replyAnswer(Reply{QStringLiteral("0412000001"),
                                                     QStringLiteral("Ann"),
                                                     0,
                                                     QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                                                     QStringLiteral("Yes please"),
                                                     {}});
        const qsizetype text = whole.indexOf(QLatin1String("Message:")) + 8;
        for (const qsizetype cut :
             {qsizetype(1), qsizetype(4), qsizetype(12), qsizetype(30), text - 4, text})
            for (const After a : {After::Close, After::Reset}) {
                Row r{.kind = Kind::Reply};
                r.bare = whole.left(cut);
                r.after = a;
                // Gone before the reply's fields were all there: no row is made of a piece of
                // its header, and no new reply is announced. Gone right after "Message:", it
                // is a reply with an empty text.
                r.expect = cut == text ? QStringLiteral("stored  waiting 1 boxes  ends 1")
                                       : QStringLiteral("stored  waiting 1 boxes  ends 0");
                rows.push_back(r);
            }
        for (const char* cut : {"10 O", "10 Ok Balance: 2"}) {
            Row r{.kind = Kind::Balance};
            r.bare = QLatin1String(cut);
            r.after = After::Close;
            // Gone inside the head: no balance. Gone behind its amount: the amount is what came.
            if (r.bare.size() > 5)
                r.expect = QStringLiteral("$2.00");
            else
                r.notShown = QStringLiteral("$");
            rows.push_back(r);
        }
    }
    // A batch of a hundred lines whose every tenth acknowledgement comes in two pieces, a pause
    // at least the quiet period apart, cut in its code, before its "Ok" or behind it.
    for (const int cut : {1, 3, 5})
        for (const int p : {41, 81, 501}) {
            Row r{.kind = Kind::Acknowledgement, .split = cut, .pause = p};
            r.lines = 100;
            r.mostMs = 100 * 40 + 10 * p + 3000;
            rows.push_back(r);
        }
    // A slow link: every answer's first byte 2.5 s after its request, each answer written
    // whole. The wait is the service's (the login and two answers, or the login, two replies
    // and the end of the replies) and little more: a late first byte is no pause inside an
    // answer. A batch's last acknowledgement is watched for a second answer as long as the
    // answers take, up to the longest quiet.
    for (const auto& [k, answers] : std::initializer_list<std::pair<Kind, int>>{
             {Kind::Reply, 4}, {Kind::Balance, 2}, {Kind::Acknowledgement, 3}}) {
        Row r{.kind = k};
        r.everyDelay = 2500;
        r.mostMs = answers * r.everyDelay + 1000 +
                   (k == Kind::Acknowledgement ? MSMS::ConversationLimits{}.longestQuietMs : 0);
        rows.push_back(r);
    }
    // Rows added since stand behind the others, so that theirs keep their turn of Nagle's
    // algorithm.
    // Amounts as the balance's answer may give them, the connection then left open or ended:
    // an end makes the answer whole, and the amount is read as it came, however short.
    for (const auto& [amount, shown] : std::initializer_list<std::pair<const char*, const char*>>{
             {"25.5", "$25.50"}, {"3", "$3.00"}, {"2", "$2.00"}, {"ten dollars", "$0.00"}})
        for (const After a : {After::Nothing, After::Close, After::HalfClose, After::Reset}) {
            if (amount[0] == '2' && amount[1] == 0 && a != After::HalfClose && a != After::Reset)
                continue;  // a row of its own above
            Row r{.kind = Kind::Balance};
            r.bare = QStringLiteral("10 Ok Balance: ") + QLatin1String(amount);
            r.after = a;
            r.expect = QLatin1String(shown);
            if (a != After::Nothing) r.unfinishedMs = 60000;
            rows.push_back(r);
        }
    // A reply's text holding a whole reply, cut a little before it: what comes late, after the
    // next request went, holds a reply's head that begins no answer. The answer that follows
    // tells it for the text it is.
    for (const int p : {60, 150, 501}) {
        ++turn;
        Row r{turn % 2 ? Kind::Reply : Kind::LastReply, kTextStart, p, QString(),
              QStringLiteral("Fwd: ") + forwarded};
        r.intoText = 3;
        rows.push_back(r);
    }
    // An answer whose connection ends inside its label or right behind it, before what it
    // gives came: the answer was cut off, so nothing of it may be shown. Wrong now: the close
    // makes it whole. A balance's missing amount reads as 0, so the user is shown $0.00, NO
    // CREDIT; a status takes the piece of its label for the status, reading "STATUS rep".
    for (const auto& [kind, cut, notShown] :
         std::initializer_list<std::tuple<Kind, const char*, const char*>>{
             {Kind::Balance, "10 Ok Bal", "$"},
             {Kind::Balance, "10 Ok Balance:", "$"},
             {Kind::Balance, "10 Ok Balance: ", "$"},
             {Kind::Status, "31 OK STAT", "\" STAT"},
             {Kind::Status, "31 OK STATUS rep", "\" STAT"}})
        for (const After a : {After::Close, After::Reset}) {
            Row r{.kind = kind};
            r.bare = QLatin1String(cut);
            r.after = a;
            r.notShown = QLatin1String(notShown);
            rows.push_back(r);
        }
    // A balance whose "10 Ok" comes in a piece of its own, the amount right behind it and the
    // connection then ended (with and without Nagle's algorithm, each row twice so that one of
    // each lands on either turn). Wrong now: with Nagle's algorithm the answer is read as
    // having no amount, and $0.00, no credit, is shown in place of $25.50.
    for (const After a : {After::Close, After::HalfClose, After::Reset})
        for (int turn = 0; turn < 2; ++turn) {
            Row r{Kind::Balance, 5, 0};
            r.after = a;
            rows.push_back(r);
        }
    // A balance's bare "Ok", whole as it stands, then the connection ended before its amount:
    // the close ends the wait for the amount, and no balance is shown.
    for (const After a : {After::Close, After::HalfClose, After::Reset}) {
        Row r{.kind = Kind::Balance};
        r.bare = QStringLiteral("10 Ok");
        r.after = a;
        r.notShown = QStringLiteral("$");
        rows.push_back(r);
    }
    // Junk holding another code's head behind the login's answer or a line's acknowledgement,
    // come a while behind that answer in two reads a while apart: cut right behind its first
    // bytes, or right behind the head.
    // Behind junk, only the awaited answer's head begins one, wherever the reads cut.
    for (const auto& [k, answered] : std::initializer_list<std::pair<Kind, qsizetype>>{
             {Kind::Login, QStringLiteral("02 Ok Logged in").size()},
             {Kind::Acknowledgement, QStringLiteral("01 Ok Message accepted").size()}})
        for (const QString& junk : heads) {
            if (junk.mid(2, 2) == u"01" || junk.mid(2, 2) == u"00") continue;
            for (const qsizetype cut : {qsizetype(2), junk.size() - 1}) {
                Row r{.kind = k, .suffix = junk};
                r.pieces = {{static_cast<int>(answered), 20},
                            {static_cast<int>(answered + cut), 60}};
                rows.push_back(r);
            }
        }
    // Junk holding the awaited head, or the refusal of any request, behind the login's answer
    // or the tenth line's acknowledgement, its last byte a moment behind that head (within the
    // quiet period): the head is the junk's, as when one read holds it all, and the answers
    // that follow stay with their own lines. The same with that byte well beyond the quiet
    // period, as a busy machine or a stalled link spaces what the service wrote a moment apart:
    // what follows the head, not how soon, tells whose it is.
    for (const int late : {2, 60, 150})
        for (const auto& [k, answered] : std::initializer_list<std::pair<Kind, qsizetype>>{
                 {Kind::Login, QStringLiteral("02 Ok Logged in").size()},
                 {Kind::Acknowledgement, QStringLiteral("01 Ok Message accepted").size()}})
            for (const QString& junk : heads) {
                if (junk.mid(2, 2) != u"01" && junk.mid(2, 2) != u"00") continue;
                Row r{.kind = k, .suffix = junk};
                if (k == Kind::Acknowledgement) r.lines = 12;
                r.pieces = {{static_cast<int>(answered), 20},
                            {static_cast<int>(answered + junk.size() - 1), late}};
                rows.push_back(r);
            }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].nagle = i % 2 == 1;
    return rows;
}

struct Wizard : messaging::StartWizardHost {
    void SetClientAcNo(const QString& n) override { account = n; }
    void SetPassword(const QString& p) override { password = p; }
    QString account = QStringLiteral("0");
    QString password = QStringLiteral("0");
};

struct Payments : messaging::PaymentDetailsHost {
    void BPayDetails(const QString& biller, const QString& reference) override {
        shown << biller + u'/' + reference;
    }
    QStringList shown;
};

class AnswerSpace : public AccountRequestTest, public ::testing::WithParamInterface<int> {
protected:
    // The service writes from a thread of its own, so its pieces and pauses keep to its rule
    // however busy the program keeps the test's thread; a row that goes wrong only when the
    // program is slow fails.
    explicit AnswerSpace(bool serviceOnItsOwnThread = true) {
        if (serviceOnItsOwnThread) peer.runOnThreadOfItsOwn();
        limits.quietMs = MSMS::ConversationLimits{}.quietMs;
        limits.answerMs = kAnswerLimitMs;
        hosts.startWizard = &wizard;
        hosts.paymentDetails = &payments;
    }

    Reply reply(const QString& text) const {
        return Reply{QStringLiteral("0412000001"),
                     QStringLiteral("Ann"),
                     0,
                     QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                     text,
                     {}};
    }

    // Where the answer of the row's kind begins its text.
    int textStart(const Row& r) const {
        switch (r.kind) {
            case Kind::Reply:
            case Kind::LastReply: {
                const QString a = testpeers::smsservice::replyAnswer(reply(r.text));
                return static_cast<int>(a.indexOf(QLatin1String("Message:")) + 8);
            }
            case Kind::EndOfReplies:
                return 1;
            case Kind::Status:
                return 26;  // behind "STATUS reported as :"
            case Kind::Reference:
                return 13;  // behind the biller code
            default:
                return 6;
        }
    }

    void judge(const std::vector<Row>& all, int chunks);
    QStringList verdict(const Row& r, int n, const QString& plainly, const QString& got,
                        qint64 took, const QString& errors, const QStringList& logs,
                        const QList<qsizetype>& before);

    // Where a piece of the row begins in its answer: `at` from its start, -1 - k at the k-th
    // character of its text, -100 - k the k-th from its end.
    int pieceAt(const Row& r, int at) {
        if (at <= -100) {
            const QString list = testpeers::smsservice::serverListAnswer(
                {{QStringLiteral("127.0.0.1"), peer.port(1)},
                 {QStringLiteral("192.0.2.10"), 6001},
                 {QStringLiteral("192.0.2.11"), 6002}});
            return static_cast<int>(list.size()) - (-100 - at);
        }
        return at < 0 ? textStart(r) + (-1 - at) : at;
    }

    // Runs the row's conversation and tells what it left, with the data checked against what
    // the service did; "" parts are the same in every row of a kind.
    QString run(const Row& r, int n, bool plain) {
        peer.clearFaults();
        peer.setNagle(r.nagle);
        peer.setGreeting(plain ? QByteArray() : r.greeting);
        if (!plain && (r.nextDelay > 0 || (r.nextLate > 0 && r.kind == Kind::Reply) ||
                       (r.nextLate > 0 && r.kind == Kind::LastReply)))
            peer.addRule(AnswerRule{.code = 6,
                                    .skip = r.kind == Kind::Reply ? 1 : 2,
                                    .uses = 1,
                                    .delayMs = std::max(r.nextDelay, r.nextLate)});
        peer.setAnswerDelay(plain ? 0 : r.everyDelay);
        if (!plain && !r.loginAnswer.isEmpty())
            peer.addRule(AnswerRule{.code = 2, .uses = 1, .text = r.loginAnswer});
        boxes.clear();
        window.balances.clear();
        window.replyGridLoads.clear();
        limits.unfinishedMs =
            !plain && r.unfinishedMs > 0 ? r.unfinishedMs : MSMS::ConversationLimits{}.unfinishedMs;
        if (!plain && !r.many.isEmpty()) return manyReplies(r);
        if (!plain && r.loginDelay > 0)
            peer.addRule(AnswerRule{.code = 2, .uses = 1, .delayMs = r.loginDelay});
        if (!plain && r.afterBareLogin) {
            peer.addRule(AnswerRule{.code = 2,
                                    .uses = 1,
                                    .text = QStringLiteral("02 Ok"),
                                    .splitGapMs = r.pause,
                                    .suffix = r.suffix});
            if (r.kind == Kind::Cancel) peer.addRule(AnswerRule{.code = 21, .text = cancelAnswer});
        } else if (!plain) {
            AnswerRule rule{.code = code(r.kind), .uses = 1, .suffix = r.suffix};
            if (r.lines > 2) rule.skip = 9;

            if (r.kind == Kind::LastReply) rule.skip = 1;
            if (r.kind == Kind::EndOfReplies) rule.skip = 2;
            if (r.kind == Kind::Cancel) rule.text = cancelAnswer;
            if (!r.bare.isEmpty()) rule.text = r.bare;
            int split = r.split == kTextStart ? textStart(r) + r.intoText : r.split;
            if (r.split == -2) split = textStart(r) + static_cast<int>(r.text.size()) / 2;
            rule.splitAt = split;
            rule.splitGapMs = r.pause;
            for (const auto& [at, pause] : r.pieces)
                rule.pieces << qMakePair(pieceAt(r, at), pause);
            rule.againMs = r.twice;
            rule.dripMs = r.drip;
            if (r.endAt >= 0) {
                rule.endAt = r.endAt;
                rule.endHow = r.after == After::HalfClose ? AnswerRule::End::HalfClose
                              : r.after == After::Reset   ? AnswerRule::End::Reset
                                                          : AnswerRule::End::Close;
            } else if (r.after == After::Close) {
                rule.closeAfterMs = 0;
            } else if (r.after == After::HalfClose) {
                rule.halfCloseAfterMs = 0;
            } else if (r.after == After::Reset) {
                rule.resetAfterMs = 0;
            }
            peer.addRule(rule);
            // The answer after the row's comes late: the next line's, or the first one's after
            // the login.
            if (r.nextLate > 0 && (r.kind == Kind::Login || r.kind == Kind::Acknowledgement))
                peer.addRule(AnswerRule{.code = 1,
                                        .skip = r.kind == Kind::Login ? 0 : rule.skip + 1,
                                        .uses = 1,
                                        .delayMs = r.nextLate});
            for (int tenth = 19; tenth < r.lines; tenth += 10) {
                rule.skip = tenth;
                peer.addRule(rule);
            }
        } else if (r.kind == Kind::Cancel) {
            peer.addRule(AnswerRule{.code = 21, .text = cancelAnswer});
        }
        switch (r.kind) {
            case Kind::Login:
            case Kind::Acknowledgement:
                return batch(n, plain ? 2 : r.lines);
            case Kind::Reply:
            case Kind::LastReply:
            case Kind::EndOfReplies:
                return replies(r);
            case Kind::Balance:
                peer.setBalance(requesttest::Account, QStringLiteral("25.50"));
                requestWindow<FrmCurrentBalance>()->AAACurrentBalance(false);
                return waitUnloaded<FrmCurrentBalance>() ? window.balances.join(u'|') : QString();
            case Kind::Status:
                return statusOf(n);
            case Kind::Cancel:
                return cancel(n);
            case Kind::ServerList:
                return serverList();
            case Kind::SignUp:
                return signUp();
            case Kind::Test:
                requestWindow<FrmTestConnection>()->AAATestConnection(-1, true);
                if (!waitUnloaded<FrmTestConnection>()) return QStringLiteral("still testing");
                return QStringLiteral("boxes ") + boxes.prompts().join(u'|');
            case Kind::Reference:
                return reference();
        }
        return {};
    }

    static int code(Kind k) {
        switch (k) {
            case Kind::Login:
            case Kind::Test:
                return 2;
            case Kind::Acknowledgement:
                return 1;
            case Kind::Reply:
            case Kind::LastReply:
            case Kind::EndOfReplies:
                return 6;
            case Kind::Balance:
                return 10;
            case Kind::Status:
                return 31;
            case Kind::Cancel:
                return 21;
            case Kind::ServerList:
                return 5;
            case Kind::SignUp:
                return 51;
            case Kind::Reference:
                return 58;
        }
        return -1;
    }

    QString batch(int n, int lines = 2) {
        const int first = 100000 + 2 * n;
        const auto before = peer.messages().size();
        // Only this row's: a batch of many lines earlier in the part may have used these ids.
        const auto sentRows = [this] {
            return rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                        QStringLiteral("SentItemRecordNo"));
        };
        const qsizetype loggedBefore = sentRows().size();
        sendLaidOut(requesttest::BatchRecords(lines, first), false);
        if (!waitUnloaded<FrmSendMessageArray>()) return QStringLiteral("still sending");
        QStringList accepted;
        const auto taken = peer.messages();
        for (qsizetype i = before; i < taken.size(); ++i)
            accepted << QString::number(taken[i].line.msgId);
        QStringList logged;
        for (const QString& id : sentRows().mid(loggedBefore))
            if (id.toInt() >= first && id.toInt() < first + lines) logged << id;
        accepted.sort();
        logged.sort();
        QStringList all;
        for (int id = first; id < first + lines; ++id) all << QString::number(id);
        all.sort();
        const QString both = all.join(u',');
        return QStringLiteral("accepted %1 logged %2 boxes %3")
            .arg(accepted.join(u',') == both ? QStringLiteral("both") : accepted.join(u','))
            .arg(logged == accepted ? QStringLiteral("the same once") : logged.join(u','))
            .arg(boxes.prompts().join(u'|'));
    }

    QString replies(const Row& r) {
        const QString first = r.kind == Kind::Reply ? r.text : QStringLiteral("First one");
        const QString second = r.kind == Kind::LastReply ? r.text : QStringLiteral("Second");
        peer.queueReply(requesttest::Account, requesttest::SubAccount, reply(first));
        peer.queueReply(requesttest::Account, requesttest::SubAccount, reply(second));
        const QStringList before =
            rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                 QStringLiteral("ReplyID"));
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        if (!waitUnloaded<FrmRepliesGet>()) return QStringLiteral("still collecting");
        const QStringList after = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                       QStringLiteral("ReplyID"));
        const QStringList stored = after.mid(before.size());
        const QStringList marks = rows(QStringLiteral("SMSReply"), {QStringLiteral("Info")},
                                       QStringLiteral("ReplyID"))
                                      .mid(before.size());
        const int waiting = peer.waitingReplies(requesttest::Account, requesttest::SubAccount);
        // The end of the collection ran: the grid was told to refresh.
        const auto ends = window.replyGridLoads.size();
        // Nothing is left at the service for a later collection (a few tries: a collection that
        // keeps failing must not keep connecting).
        peer.clearFaults();
        peer.setAnswerDelay(0);
        peer.setGreeting({});
        for (int round = 0;
             round < 3 && peer.waitingReplies(requesttest::Account, requesttest::SubAccount) > 0;
             ++round) {
            requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
            if (!waitUnloaded<FrmRepliesGet>()) break;
        }
        // A reply's text is the sender's and may hold any byte: what the service wrote right
        // behind it cannot be told from it.
        QStringList withSuffix{r.kind == Kind::Reply ? first + r.suffix : first,
                               r.kind == Kind::LastReply ? second + r.suffix : second};
        // Another end behind the end, before the next request went: the service answers each
        // request once, so the first was the last reply's text.
        if (r.kind == Kind::EndOfReplies && r.suffix.endsWith(QLatin1String("99")))
            withSuffix.last() = second + QStringLiteral("99") + r.suffix.chopped(2);
        // A text holding a reply's head, come on after the next request went, reads the same as
        // that request's answer behind the text: where only the time told them apart, every
        // reply not stored as handed out is marked, and each has a row of its own.
        const bool headInText = first.contains(QLatin1String("06 Ok From:")) ||
                                second.contains(QLatin1String("06 Ok From:"));
        const auto lumpedMarked = [&] {
            if (!headInText || stored.size() < 2 || stored.size() != marks.size()) return false;
            bool anyMarked = false;
            for (qsizetype i = 0; i < stored.size(); ++i) {
                const bool marked = marks[i].startsWith(QLatin1String("Cut: "));
                anyMarked = anyMarked || marked;
                if (!marked && stored[i] != first && stored[i] != second) return false;
            }
            return anyMarked && stored.last().endsWith(second);
        };
        return QStringLiteral("stored %1 waiting %2 boxes %3 ends %4")
            .arg(stored == QStringList{first, second} || stored == withSuffix
                     ? QStringLiteral("both exactly")
                 : lumpedMarked() ? QStringLiteral("both, the lumped ones marked")
                                  : visible(stored.join(QStringLiteral("\" | \""))))
            .arg(waiting)
            .arg(boxes.prompts().join(u'|'))
            .arg(ends);
    }

    // Twenty replies in one collection, each cut as the row says.
    QString manyReplies(const Row& r) {
        QStringList texts;
        for (int i = 0; i < r.many.size(); ++i) {
            const QString usual =
                r.emptyTexts
                    ? QString()
                    : QStringLiteral("Reply %1 of the many, see you at %2").arg(i + 1).arg(i + 10);
            texts << r.manyTexts.value(i, usual);
            peer.queueReply(requesttest::Account, requesttest::SubAccount, reply(texts.last()));
            const auto [cut, pause] = r.many[i];
            AnswerRule rule{.code = 6, .skip = i, .uses = 1};
            Row one{.kind = Kind::Reply, .text = texts.last()};
            rule.splitAt = cut == kTextStart ? textStart(one)
                           : cut == -2       ? textStart(one) + 6
                                             : cut;
            rule.splitGapMs = pause;
            for (const auto& [into, gap] : r.manyPieces.value(i))
                rule.pieces << qMakePair(textStart(one) + into, gap);
            peer.addRule(rule);
        }
        if (r.loginDelay > 0)
            peer.addRule(AnswerRule{.code = 2, .uses = 1, .delayMs = r.loginDelay});
        const auto before = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                 QStringLiteral("ReplyID"))
                                .size();
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        if (!waitUnloaded<FrmRepliesGet>()) return QStringLiteral("still collecting");
        const QStringList stored = rows(QStringLiteral("SMSReply"),
                                        {QStringLiteral("MessageReply")}, QStringLiteral("ReplyID"))
                                       .mid(before);
        const QStringList marks = rows(QStringLiteral("SMSReply"), {QStringLiteral("Info")},
                                       QStringLiteral("ReplyID"))
                                      .mid(before);
        const int waiting = peer.waitingReplies(requesttest::Account, requesttest::SubAccount);
        const QString shown = boxes.prompts().join(u'|');
        // A text holding a reply's head, come on after the next request went, reads the same as
        // a late answer behind that text: where the reader chose by when the head came, a busy
        // machine may make the other choice. Then every reply it did not store as handed out
        // is marked, and no text is stored wrong without a word.
        const bool headInText = std::any_of(texts.begin(), texts.end(), [](const QString& t) {
            return t.contains(QLatin1String("06 Ok From:"));
        });
        const auto lumpedMarked = [&] {
            if (stored == texts || stored.size() != marks.size()) return false;
            bool anyMarked = false;
            for (qsizetype i = 0; i < stored.size(); ++i) {
                const bool marked = marks[i].startsWith(QLatin1String("Cut: "));
                anyMarked = anyMarked || marked;
                if (!marked && !texts.contains(stored[i])) return false;
            }
            return anyMarked;
        };
        const auto ends = window.replyGridLoads.size();
        peer.clearFaults();
        for (int round = 0;
             round < 3 && peer.waitingReplies(requesttest::Account, requesttest::SubAccount) > 0;
             ++round) {
            requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
            if (!waitUnloaded<FrmRepliesGet>()) break;
        }
        return QStringLiteral("stored %1 waiting %2 boxes %3 ends %4")
            .arg(stored == texts                ? QStringLiteral("all exactly")
                 : headInText && lumpedMarked() ? QStringLiteral("all, the lumped ones marked")
                                                : visible(stored.join(QStringLiteral("\" | \""))))
            .arg(waiting)
            .arg(shown)
            .arg(ends);
    }

    static QString line(int code, qint32 msgId) {
        MSMS::MessageRecord r;
        r.MsgType = 3;
        r.AcNo = requesttest::Account;
        r.SubAcNo = requesttest::SubAccount;
        r.Password = QStringLiteral("secret");
        r.SubAcPassword = QStringLiteral("subpw");
        r.MsgID = msgId;
        r.ProgramCode = MSMS::ProgramCode;
        QString text;
        MSMS::BuildRequestRecord(code, r, text);
        return text;
    }

    QString statusOf(int n) {
        const qint32 msgId = 200000 + n;
        const qint32 key = sentRow(msgId);
        peer.setStatus(msgId, QStringLiteral("Delivered to handset"));
        QPointer<FrmSendStatusRequest> w = new FrmSendStatusRequest();
        w->UseContext(context);
        w->AAASendStatusRequest(false, line(31, msgId), key, 0, QStringLiteral("Name"));
        if (!platform::waitUntil([&] { return !w || w->isUnloaded(); }, 15000))
            return QStringLiteral("still asking");
        clsSentItem stored;
        if (!stored.LoadEntry(0, msgId)) return QStringLiteral("row gone");
        return QStringLiteral("status \"%1\" boxes %2")
            .arg(visible(stored.Status()), boxes.prompts().join(u'|'));
    }

    QString cancel(int n) {
        const qint32 msgId = 300000 + n;
        const qint32 key = sentRow(msgId);
        requestWindow<FrmSendCancelMessage>()->AAASendCancelMessage(false, line(21, msgId), msgId,
                                                                    key);
        if (!waitUnloaded<FrmSendCancelMessage>()) return QStringLiteral("still cancelling");
        clsSentItem item;
        if (!item.LoadEntry(key, 0)) return QStringLiteral("row gone");
        return QStringLiteral("cancelled %1 boxes %2")
            .arg(item.Status().startsWith(QLatin1String("Send Cancelled ")) ? QStringLiteral("yes")
                                                                            : item.Status())
            .arg(visible(boxes.prompts().join(u'|')));
    }

    QString serverList() {
        peer.setServerList({{QStringLiteral("127.0.0.1"), peer.port(1)},
                            {QStringLiteral("192.0.2.10"), 6001},
                            {QStringLiteral("192.0.2.11"), 6002}});
        for (int s = 1; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        requestWindow<FrmQueryServerIP>()->AAAGetServerIPs(false);
        if (!waitUnloaded<FrmQueryServerIP>()) return QStringLiteral("still asking");
        QStringList table;
        for (int s = 1; s <= 3; ++s)
            table << QStringLiteral("%1:%2")
                         .arg(MSMS::ServerTable()[s].Host)
                         .arg(MSMS::ServerTable()[s].Port);
        return table.join(u' ') + QStringLiteral(" boxes ") + boxes.prompts().join(u'|');
    }

    QString signUp() {
        wizard = {};
        requestWindow<FrmSendGetAccount>()->AAASendMessage(
            0, 0, false, true,
            FrmSendGetAccount::ApplicantDetails(QStringLiteral("Ann Lee"),
                                                QStringLiteral("0412345678")));
        if (!waitUnloaded<FrmSendGetAccount>()) return QStringLiteral("still signing up");
        const auto made = peer.signUps().last();
        return QStringLiteral("account %1 boxes %2")
            .arg(wizard.account == QString::number(made.number) && wizard.password == made.password
                     ? QStringLiteral("as made")
                     : wizard.account + u'/' + wizard.password)
            .arg(boxes.prompts().join(u'|'));
    }

    QString reference() {
        peer.setPaymentReference(QStringLiteral("123456"), QStringLiteral("1234567890"));
        payments.shown.clear();
        requestWindow<FrmSendGetBPayDetails>()->AAASend(QString(), 58, false, 1, 0);
        if (!waitUnloaded<FrmSendGetBPayDetails>()) return QStringLiteral("still asking");
        return QStringLiteral("reference %1 boxes %2")
            .arg(payments.shown.join(u'|'), boxes.prompts().join(u'|'));
    }

    Wizard wizard;
    Payments payments;
    const QString cancelAnswer = QStringLiteral("21 Ok Message cancelled");
};

// What went wrong in a run of the row, judged against the plain run of its kind (`plainly`);
// `n` gave the run its ids.
QStringList AnswerSpace::verdict(const Row& r, int n, const QString& plainly, const QString& got,
                                 qint64 took, const QString& errors, const QStringList& logs,
                                 const QList<qsizetype>& before) {
    QStringList why;
    // A bare answer tells what it tells: the status it gives is empty, the cancel is
    // confirmed, the other kinds lose nothing; the balance has no amount to show.
    QString expected = plainly;
    if (r.bare.startsWith(QLatin1String("31")))
        expected = QStringLiteral("status \"%1\" boxes ").arg(r.bare.mid(5));
    if (r.bare.startsWith(QLatin1String("21")))
        expected = QStringLiteral("cancelled yes boxes Ok");
    if (r.bare.startsWith(QLatin1String("10"))) expected = got;
    // A connection gone after a line's acknowledgement or the login: what the service
    // accepted is logged once; how the failure is shown is not this table's.
    if (r.after != After::Nothing &&
        (r.kind == Kind::Login || r.kind == Kind::Acknowledgement)) {
        if (got.contains(QLatin1String("logged the same once"))) expected = got;
        // Half-closed, the service still takes the next line but cannot acknowledge it:
        // only the acknowledged first one is logged.
        const QString firstOnly = QStringLiteral("accepted both logged %1 boxes")
                                      .arg(100000 + 2 * n);
        if (r.after == After::HalfClose && got.startsWith(firstOnly)) expected = got;
    }
    // Gone after the first reply: that one is stored and the collection ends as at "99".
    if (r.after != After::Nothing && r.kind == Kind::Reply)
        expected = QStringLiteral("stored Yes please waiting 1 boxes  ends 1");
    if (r.many.isEmpty() && got.startsWith(QLatin1String("stored both, the lumped ones marked ")))
        expected.replace(QLatin1String("stored both exactly "),
                         QLatin1String("stored both, the lumped ones marked "));
    if (!r.many.isEmpty())
        expected = got == QStringLiteral("stored all, the lumped ones marked waiting 0 boxes  ends 1")
                       ? got
                       : QStringLiteral("stored all exactly waiting 0 boxes  ends 1");
    // A cancel is whole at its "Ok" (its words may be none): words later than the wait for
    // a last answer's rest are not waited for, and the box shows what came before them;
    // around that wait it may be either.
    if (const int cut = r.split == kTextStart ? textStart(r) : r.split;
        r.kind == Kind::Cancel && r.bare.isEmpty() && cut >= 5) {
        const int rest = MSMS::ConversationLimits{}.lastRestMs;
        const QString early =
            QStringLiteral("cancelled yes boxes ") + cancelAnswer.mid(3, cut - 3);
        if (r.pause > rest + 100 || (r.pause > rest - 100 && got == early)) expected = early;
    }
    // An acknowledgement written again in a read of its own is a second answer: the batch
    // stops with what the service has logged once, and says why.
    if (r.twice >= 0 && r.kind == Kind::Acknowledgement &&
        got.contains(QLatin1String("logged the same once boxes The service answered one "
                                   "message twice")))
        expected = got;
    if (!r.expect.isEmpty()) expected = r.expect;
    if (!r.notShown.isEmpty()) {
        expected = got;
        if (got.contains(r.notShown, Qt::CaseInsensitive) ||
            got.startsWith(QLatin1String("still")))
            why << QStringLiteral("got %1, which it must not").arg(got);
    }
    if (!r.mustShow.isEmpty()) {
        expected = got;
        if (!got.contains(r.mustShow))
            why << QStringLiteral("got %1, which does not say %2").arg(got, r.mustShow);
    }
    if (got != expected) why << QStringLiteral("got %1, expected %2").arg(got, expected);
    if (r.mostMs > 0 && took > r.mostMs)
        why << QStringLiteral("took %1 ms, more than %2 ms").arg(took).arg(r.mostMs);
    // A log line quotes what the service sent within bounds, however much it was.
    for (qsizetype f = 0; f < logs.size(); ++f)
        for (const QString& line :
             fileText(logs[f]).mid(before[f]).split(QLatin1String("\r\n")))
            if (line.size() > MSMS::ServiceTextLogChars + 200)
                why << QStringLiteral("a line of %1 characters in %2: %3")
                           .arg(line.size())
                           .arg(logs[f], line.left(80));
    // Told by the log, not by the row's time: on a busy machine a row of many lines takes
    // longer than the limit without any answer waiting for it.
    const bool limitPassed =
        errors.contains(QLatin1String("answer limit of")) ||
        errors.contains(QLatin1String(" did not answer within ")) ||
        errors.contains(QLatin1String(" did not finish its answer within "));
    if (errors.contains(QLatin1String("no answer from the service within")) ||
        (limitPassed && r.everyDelay == 0))
        why << QStringLiteral("the answer limit was reached (%1 ms)").arg(took);
    return why;
}

// Runs this part's rows of `all` (split in `chunks` parts) and judges each against the plain
// run of its kind.
void AnswerSpace::judge(const std::vector<Row>& all, int chunks) {
    std::map<Kind, QString> plain;
    int ran = 0;
    int failed = 0;
    QElapsedTimer clock;
    clock.start();
    // ORLIMAR_ROWS runs only the rows whose description holds it (looking into a few).
    const QString only = qEnvironmentVariable("ORLIMAR_ROWS");
    for (std::size_t i = GetParam(); i < all.size(); i += chunks) {
        const Row& r = all[i];
        if (!only.isEmpty() && !QString::fromStdString(describe(r)).contains(only)) continue;
        if (!plain.count(r.kind)) {
            // Ids of their own, kept to six digits: the batch's numbers are built from them and
            // must stay within the 15 digits of an international number.
            plain[r.kind] = run(r, static_cast<int>(i) + 400000, true);
            std::cout << kindName(r.kind) << " plainly: " << plain[r.kind].toStdString()
                      << std::endl;
        }
        ++ran;
        // One run: the service keeps its own time, so a row that goes wrong on a slow run
        // went wrong.
        const int n = static_cast<int>(i);
        const qsizetype logged = fileText(MSMS::SendErrorLogFile).size();
        // Every log the row may write to, and how much each held before it.
        QStringList logs = MSMS::ErrorLogFiles();
        logs << MSMS::SendLogFile;
        QList<qsizetype> before;
        for (const QString& log : logs) before << fileText(log).size();
        peer.takeMostLateMs();
        QElapsedTimer rowClock;
        rowClock.start();
        const QString got = run(r, n, false);
        const qint64 took = rowClock.elapsed();
        const qint64 lateMs = peer.takeMostLateMs();
        const QString errors = fileText(MSMS::SendErrorLogFile).mid(logged);
        const QStringList why = verdict(r, n, plain[r.kind], got, took, errors, logs, before);
        if (why.isEmpty()) continue;
        ++failed;
        // What the logs say of the row, to see where it went its own way.
        const QString said = fileText(MSMS::SendLogFile).mid(before.last()).right(3000);
        ADD_FAILURE() << describe(r) << ": " << why.join(QStringLiteral("; ")).toStdString()
                      << " (the service's writes up to " << lateMs << " ms late)"
                      << "\nerror log:\n" << QString(errors.right(3000)).remove(u'\r').toStdString()
                      << "\nsend log:\n" << QString(said).remove(u'\r').toStdString();
    }
    std::cout << "answer space, part " << GetParam() + 1 << " of " << chunks << ": " << ran
              << " of " << all.size() << " rows, " << failed << " failed, " << clock.elapsed()
              << " ms" << std::endl;
}

TEST_P(AnswerSpace, EveryAnswerIsReadWholeAndNothingIsLost) {
    openSlots(1);
    judge(answerSpace(), kChunks);
}

INSTANTIATE_TEST_SUITE_P(Parts, AnswerSpace, ::testing::Range(0, kChunks));

// Junk holding another code's head behind the login's answer or a line's acknowledgement, cut
// by a pause at each place around its first bytes and its head, a moment or a while long: what
// the reads cut never makes the head words of the answer before, nor a second answer to it.
std::vector<Row> junkCutSpace() {
    std::vector<Row> rows;
    for (const auto& [k, lines] : std::initializer_list<std::pair<Kind, int>>{
             {Kind::Acknowledgement, 2}, {Kind::Acknowledgement, 12}, {Kind::Login, 2}})
        for (const char* head : {"02 Ok Logged in", "07 Ok"}) {
            const QString junk = QString::fromUtf16(u"\x01\u00ff") + QLatin1String(head) + QChar(2);
            const qsizetype answered = k == Kind::Login
                                           ? QStringLiteral("02 Ok Logged in").size()
                                           : QStringLiteral("01 Ok Message accepted").size();
            for (const qsizetype cut : {qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(4),
                                        qsizetype(5), qsizetype(7), junk.size() - 1})
                for (const int pause : {3, 60}) {
                    Row r{.kind = k, .suffix = junk};
                    r.lines = lines;
                    r.pieces = {{static_cast<int>(answered + cut), pause}};
                    rows.push_back(r);
                }
        }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].nagle = i % 2 == 1;
    return rows;
}

constexpr int kJunkCutChunks = 2;

class JunkCuts : public AnswerSpace {};

TEST_P(JunkCuts, ForeignHeadBehindJunkIsJunkWhereverTheReadsCut) {
    openSlots(1);
    judge(junkCutSpace(), kJunkCutChunks);
}

INSTANTIATE_TEST_SUITE_P(Parts, JunkCuts, ::testing::Range(0, kJunkCutChunks));

// Where an answer ends is told by what follows it, never by a pause: text of an answer that
// comes after the next request went, however late and whatever its first byte, is that
// answer's; a last answer waits for its rest as long as its kind says; an answer written twice
// is one answer; the connection ended inside an answer's head is told as such. Each kind with
// pieces at every byte of its head and of its text's start, two pauses of different sizes, the
// next answer late behind each; a reply's late rest of every first byte. CI runs a sample of
// each dimension; ORLIMAR_WHOLE_SPACE=1 runs all of it.
constexpr int kLateChunks = 24;
constexpr Kind kLateKinds[] = {Kind::Login,     Kind::Acknowledgement, Kind::Reply,
                               Kind::LastReply, Kind::Balance,         Kind::Status,
                               Kind::Cancel,    Kind::ServerList,      Kind::Reference};

std::vector<Row> lateSpace() {
    const bool whole = qEnvironmentVariableIntValue("ORLIMAR_WHOLE_SPACE") == 1;
    std::vector<Row> rows;
    int turn = 0;
    // Keeps every row of the whole space, or every `stride`th of a sample (turning, so that
    // each dimension's values are all met).
    const auto keep = [&](int stride) { return whole || ++turn % stride == 0; };
    const QString text = QStringLiteral("Hello there, see you at ten");
    // 1. A text in pieces, then a silence longer than any wait: a second pause, or the next
    // answer late. 2. The words behind an acknowledgement's "Ok", late, with the next answer
    // later still.
    for (const Kind k : {Kind::Reply, Kind::LastReply})
        for (const int into : {0, 1, 3, 8})
            for (const int first : {1, 45, 60, 150})
                for (const int silence : {550, 700, 1100}) {
                    Row a{.kind = k, .text = text};
                    a.pieces = {{-1 - into, first}};
                    a.nextLate = silence;
                    if (keep(5)) rows.push_back(a);
                    Row b{.kind = k, .text = text};
                    b.pieces = {{-1 - into, first}, {-1 - into - 4, silence}};
                    if (keep(5)) rows.push_back(b);
                }
    for (const Kind k : {Kind::Login, Kind::Acknowledgement}) {
        for (const int first : {60, 100, 300})
            for (const int late : {550, 600, 900}) {
                Row r{.kind = k};
                r.pieces = {{5, first}};
                r.nextLate = late;
                rows.push_back(r);
            }
        for (const int drip : {5, 20}) {
            Row r{.kind = k};
            r.drip = drip;
            r.nextLate = 600;
            rows.push_back(r);
        }
        // The words of a bare "Ok" wait for what follows them, later than any pause of a text.
        Row r{.kind = k};
        r.pieces = {{5, 60}};
        r.nextLate = MSMS::ConversationLimits{}.longestQuietMs + 500;
        rows.push_back(r);
    }
    // 3. A reply's late rest of every first byte, after a pause behind its first part.
    for (int b = 0; b < 0x100; ++b) {
        // The byte as the service's code page reads it; the five it leaves undefined cannot be
        // written through the test service.
        const QByteArray byte(1, static_cast<char>(b));
        const QString c = platform::text::fromWindows1252(byte);
        if (c[0].isDigit() || platform::text::toWindows1252(c) != byte) continue;
        for (const Kind k : {Kind::Reply, Kind::LastReply}) {
            Row r{.kind = k, .text = QStringLiteral("a") + c + QStringLiteral("b")};
            r.pieces = {{-2, 60}};
            const bool special = b < 0x20 || b >= 0x7F;
            if (special || keep(16)) rows.push_back(r);
        }
    }
    for (const char* lineEnds : {"\r\n", "\n", "\r"}) {
        Row r{.kind = Kind::Reply, .text = QStringLiteral("Hi") + QLatin1String(lineEnds)};
        r.pieces = {{-3, 60}};
        rows.push_back(r);
        r.kind = Kind::LastReply;
        r.nextLate = 150;
        rows.push_back(r);
    }
    // Every kind cut at every byte of its head and of its text's start, one pause around each
    // wait of the conversation (the quiet period, the last rest, a value's rest) and 50 ms
    // either side, the next answer late behind it.
    for (const Kind k : kLateKinds)
        for (int cut = 1; cut <= 16; ++cut)
            for (const int pause : {1, 45, 90, 450, 550, 1050}) {
                Row r{.kind = k};
                r.pieces = {{cut, pause}};
                if (k == Kind::Login || k == Kind::Acknowledgement || k == Kind::Reply)
                    r.nextLate = 600;
                if (keep(7)) rows.push_back(r);
            }
    // 7. A pause inside a payment reference, inside slot 3's port of a server list; 8. inside a
    // status word, before a cancel's words, a status after a slow login.
    for (int cut = 14; cut <= 22; ++cut)
        for (const int pause : {45, 60, 150, 600}) {
            Row r{.kind = Kind::Reference};
            r.pieces = {{cut, pause}};
            if (keep(2)) rows.push_back(r);
        }
    for (int back = 1; back <= 4; ++back)
        for (const int pause : {45, 150, 600}) {
            Row r{.kind = Kind::ServerList};
            r.pieces = {{-100 - back, pause}};  // counted from the end
            rows.push_back(r);
        }
    for (int cut = 27; cut <= 31; ++cut)
        for (const int pause : {550, 700, 1200}) {
            Row r{.kind = Kind::Status};
            r.pieces = {{cut, pause}};
            if (cut == 27) r.loginDelay = 400;
            rows.push_back(r);
        }
    for (const int pause : {600, 1000}) {
        Row r{.kind = Kind::Cancel};
        r.pieces = {{5, pause}};
        rows.push_back(r);
    }
    // Two pauses of different sizes in one answer of each kind.
    for (const Kind k : kLateKinds) {
        Row r{.kind = k};
        r.pieces = {{4, 90}, {12, 450}};
        rows.push_back(r);
        Row s{.kind = k};
        s.pieces = {{7, 450}, {9, 60}};
        rows.push_back(s);
    }
    // 9. Each answer written twice, in one write or again 100 ms later.
    for (const Kind k : {Kind::Balance, Kind::Status, Kind::Cancel, Kind::ServerList,
                         Kind::Reference, Kind::Acknowledgement, Kind::Login})
        for (const int again : {0, 100}) {
            Row r{.kind = k};
            r.twice = again;
            rows.push_back(r);
        }
    // 10. The connection ended inside an answer's head, every byte of it, for every kind.
    for (const Kind k :
         {Kind::Login, Kind::Acknowledgement, Kind::SignUp, Kind::Cancel, Kind::Test})
        for (int at = 1; at <= 4; ++at)
            for (const After a : {After::Close, After::HalfClose, After::Reset}) {
                Row r{.kind = k};
                r.endAt = at;
                r.after = a;
                r.notShown = k == Kind::Login || k == Kind::Test ? QStringLiteral("rejected")
                                                                 : QStringLiteral("IMPORTANT");
                // A reset hides the cancel's window by its error rule, with no box.
                if (k == Kind::Cancel && a != After::Reset)
                    r.mustShow = QStringLiteral("in the middle of its answer");
                if (keep(2) || a == After::Close) rows.push_back(r);
            }
    // 6. The connection ended inside the next reply's head, or after the first "9" of the end:
    // none of it is text of the reply before.
    for (int at = 1; at <= 10; ++at)
        for (const After a : {After::Close, After::Reset}) {
            Row r{.kind = Kind::LastReply, .text = QStringLiteral("Second")};
            r.bare = QStringLiteral("06 Ok From: 0412000001 - Ann MessageID:");
            r.endAt = at;
            r.after = a;
            r.notShown = QStringLiteral("First one0");
            rows.push_back(r);
        }
    for (const After a : {After::Close, After::Reset}) {
        Row r{.kind = Kind::EndOfReplies};
        r.endAt = 1;
        r.after = a;
        r.notShown = QStringLiteral("Second9");
        rows.push_back(r);
    }
    // 4. A reply's text whose late rest reads like the end of the replies, the next reply later
    // still: the rest is the text, not the end (behind the last reply, rows at the end of the
    // table). The rest comes later than
    // the reply's own handling takes (its row is written before the next request goes): one
    // that comes as soon as the service answers, right behind that request, cannot be told
    // from the end.
    const QString forwarded = forwardedReply(905);
    for (const auto& [t, into] : std::initializer_list<std::pair<QString, int>>{
             {QStringLiteral("Room 99"), 5}, {QStringLiteral("Hi\r\n99"), 4},
             {QStringLiteral("x9999"), 1}})
        for (const Kind k : {Kind::Reply})
            for (const int next : {0, 150}) {
                Row r{.kind = k, .text = t};
                r.pieces = {{-1 - into, 150}};
                r.nextLate = next;
                rows.push_back(r);
            }
    // 5. A text holding a whole reply, its pause right before the embedded head, the next reply
    // right behind it; a text that begins with the end of the replies or a reply's head longer
    // after its "Message:" than any wait for a missing field.
    {
        Row r{.kind = Kind::Reply, .text = QStringLiteral("Fwd: ") + forwarded};
        r.pieces = {{-1 - 5, 60}};
        rows.push_back(r);
    }
    for (const Kind k : {Kind::Reply, Kind::LastReply})
        for (const QString& t : {QStringLiteral("99"), forwarded}) {
            if (k == Kind::LastReply) continue;
            Row r{.kind = k, .text = t};
            r.pieces = {{-1, 4000}};
            rows.push_back(r);
        }
    // 12. The wait for an amount's decimals is its whole length.
    for (const int pause : {3300, 3450}) {
        Row r{.kind = Kind::Balance};
        r.bare = QStringLiteral("10 Ok          25.50");
        r.pieces = {{16, pause}};
        r.expect = QStringLiteral("$25.50");
        rows.push_back(r);
    }
    // Rows added since stand behind the others, so that theirs keep their turn of Nagle's
    // algorithm (each row twice, so that one of each lands on either turn).
    const auto both = [&rows](const Row& r) {
        rows.push_back(r);
        rows.push_back(r);
    };
    // 4. Behind the last reply: the rest that reads like the end, then the end right behind it
    // or later. The end written again comes as the service's answers come and stays junk.
    for (const auto& [t, into] : std::initializer_list<std::pair<QString, int>>{
             {QStringLiteral("Room 99"), 5}, {QStringLiteral("Hi\r\n99"), 4},
             {QStringLiteral("x9999"), 1}, {QStringLiteral("9999"), 0}})
        for (const int next : {0, 150}) {
            Row r{.kind = Kind::LastReply, .text = t};
            r.pieces = {{-1 - into, 150}};
            r.nextLate = next;
            both(r);
        }
    // 5. A text holding a whole reply, its pause right before the embedded head, the next reply
    // later than the service's answers come; the last reply's text "99" 4 s after its
    // "Message:".
    {
        Row r{.kind = Kind::Reply, .text = QStringLiteral("Fwd: ") + forwarded};
        r.pieces = {{-1 - 5, 60}};
        r.nextLate = 150;
        both(r);
    }
    {
        Row r{.kind = Kind::LastReply, .text = QStringLiteral("99")};
        r.pieces = {{-1, 4000}};
        both(r);
    }
    // 11. A text that reads like the end or a reply's head, begun a moment after the quiet
    // period took its reply as one whose text is empty, the next reply late or the end right
    // behind: it is still that reply's text, and no wait of 3.5 s comes before it. Twenty
    // replies whose texts are empty: each is whole when the next head comes, with no wait of
    // its own; written whole, or each cut inside its head.
    for (const QString& t :
         {QStringLiteral("99"), QStringLiteral("9999"), QStringLiteral("06 Ok From:")})
        for (const Kind k : {Kind::Reply, Kind::LastReply}) {
            Row r{.kind = k, .text = t};
            r.pieces = {{-1, 15}};
            if (k == Kind::Reply) r.nextLate = 300;
            r.mostMs = 3000;
            both(r);
        }
    // The same text begun well after the quiet period, the next reply later than a moment's
    // hold: still the text, and the reply the service hands out next is still stored.
    for (const QString& t : {QStringLiteral("99"), QStringLiteral("9999")})
        for (const int after : {100, 400}) {
            Row r{.kind = Kind::Reply, .text = t};
            r.pieces = {{-1, after}};
            r.nextLate = 900;
            r.mostMs = 4000;
            both(r);
        }
    for (const int cut : {0, 3}) {
        Row r{.kind = Kind::Reply};
        for (int i = 0; i < kManyReplies; ++i) r.many << qMakePair(cut, cut ? 41 : 0);
        r.emptyTexts = true;
        r.mostMs = 5000;
        both(r);
    }
    // Twenty replies, each text in two pieces further apart than the quiet period and within
    // the time the service writes what follows a piece; the eleventh's second piece a whole
    // reply, forwarded. A rest that came after the next request went shows the pace: the
    // forwarded head comes before the next request, inside its text.
    {
        Row r{.kind = Kind::Reply};
        for (int i = 0; i < kManyReplies; ++i) r.many << qMakePair(-2, 6);
        r.manyTexts[10] = QStringLiteral("Seen: ") + forwarded;
        both(r);
    }
    // A text whose last "9" comes a moment after the next request went, right in front of the
    // next reply's head, that reply's text beginning with the words of a reply's head (or going
    // on with them a moment later): the head in front is the answer once its text does not
    // become one.
    for (const int gap : {2, 3, 6})
        for (const QString& words : {QString(), QStringLiteral("y")}) {
            Row r{.kind = Kind::Reply};
            for (int i = 0; i < kManyReplies; ++i) r.many << qMakePair(0, 0);
            r.manyTexts[1] = QStringLiteral("x99");
            r.manyPieces[1] = {{1, gap}, {2, 6}};
            r.manyTexts[2] = words + QStringLiteral("06 Ok From:");
            // "06 Ok " | "From:", or "y" | "06 Ok From:".
            r.manyPieces[2] = {{0, gap}, {words.isEmpty() ? 6 : 1, 6}};
            both(r);
        }
    // A text holding a whole reply forwarded, every byte dripped: the reply after it still ends it.
    for (const int drip : {5, 20}) {
        Row r{.kind = Kind::Reply, .text = QStringLiteral("Fwd: ") + forwarded};
        r.drip = drip;
        both(r);
    }
    // A text holding a whole reply, forwarded (with its own text or none), come after the next
    // request went; the next reply's head cut before its fields, its rest later than the service
    // writes what follows a piece: the forwarded reply is text, the head the answer.
    for (const QString& inside : {forwarded, forwardedReply(906, QString())})
        for (const int pause : {15, 40, 600}) {
            Row r{.kind = Kind::Reply};
            for (int i = 0; i < kManyReplies; ++i) r.many << qMakePair(0, 0);
            r.manyTexts[1] = QStringLiteral("Fwd: ") + inside;
            r.manyPieces[1] = {{0, 6}};
            r.manyPieces[2] = {{-20, pause}};
            both(r);
        }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].nagle = i % 2 == 1;
    return rows;
}

class LateAnswers : public AnswerSpace {};

TEST_P(LateAnswers, WhereAnAnswerEndsIsToldByWhatFollowsIt) {
    openSlots(1);
    judge(lateSpace(), kLateChunks);
}

INSTANTIATE_TEST_SUITE_P(Parts, LateAnswers, ::testing::Range(0, kLateChunks));

// On a link whose answers all come late, a pause inside a reply's text as long as a round trip
// is no end of it: the end of the replies or a reply's head behind such a pause is the text
// going on when another answer follows it, however usual the pause is on that link.
std::vector<Row> slowLinkSpace() {
    std::vector<Row> rows;
    const QString forwarded = forwardedReply(905);
    for (const int every : {60, 120})
        for (const auto& [t, into] : std::initializer_list<std::pair<QString, int>>{
                 {QStringLiteral("Room 99"), 5}, {QStringLiteral("Hi\r\n99"), 4},
                 {QStringLiteral("x9999"), 1}, {QStringLiteral("9999"), 0},
                 {QStringLiteral("99 No more replies"), 0}}) {
            Row r{.kind = Kind::LastReply, .text = t};
            r.everyDelay = every;
            r.pieces = {{-1 - into, every + 30}};
            r.nextLate = 30;
            rows.push_back(r);
            Row s = r;
            s.kind = Kind::Reply;
            rows.push_back(s);
            // The rest in two reads: its first characters, and a moment later what reads like
            // the end.
            if (into == 0) continue;
            for (const Kind k : {Kind::LastReply, Kind::Reply}) {
                Row two = r;
                two.kind = k;
                two.pieces = {{-2, every + 30}, {-1 - into, 3}};
                rows.push_back(two);
            }
        }
    // A reply forwarded inside a text, behind its first characters, the next reply right
    // behind it: it is that text, not the next reply.
    for (const int every : {60, 120}) {
        Row r{.kind = Kind::Reply, .text = QStringLiteral("Fwd: ") + forwarded};
        r.everyDelay = every;
        r.pieces = {{-2, every + 30}, {-6, 3}};
        rows.push_back(r);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].nagle = i % 2 == 1;
    return rows;
}

class SlowLink : public AnswerSpace {};

TEST_P(SlowLink, APauseAsLongAsTheLinksRoundTripsIsNoEndOfAReplysText) {
    openSlots(1);
    judge(slowLinkSpace(), 2);
}

INSTANTIATE_TEST_SUITE_P(Parts, SlowLink, ::testing::Range(0, 2));

// A service on a thread of its own, which writes while the program is busy: it answers each
// request in turn with the next answer of its script, each written in pieces, each piece that
// long after the one before.
class ThreadedService : public testpeers::proxies::Peer {
public:
    using Answer = std::vector<std::pair<int, QByteArray>>;
    explicit ThreadedService(std::vector<Answer> script) : script_(std::move(script)) { start(); }
    ~ThreadedService() override { stop(); }

protected:
    void serve(testpeers::proxies::Connection& c) override {
        for (const Answer& answer : script_) {
            if (c.readSome(512).empty()) return;
            for (const auto& [pause, bytes] : answer) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
                if (!c.write(bytes.toStdString())) return;
            }
        }
        // Until the program closes its end.
        while (!c.readSome(512).empty()) {
        }
    }

private:
    const std::vector<Answer> script_;
};

// Text of a reply that came while the window was busy showing the reply before came before the
// next request went: it is that reply's, however it reads.
class BusyWindow : public AnswerSpace {};

TEST_F(BusyWindow, TextThatCameWhileTheReplyBeforeWasShownIsItsOwn) {
    const QString forwarded = forwardedReply(905);
    const auto bytes = [](const QString& t) { return platform::text::toWindows1252(t); };
    window.replyShowMs = 200;
    for (const auto& [text, into] : std::initializer_list<std::pair<QString, int>>{
             {QStringLiteral("Fwd: ") + forwarded, 5},
             {forwarded, 0},
             {QStringLiteral("Room 99"), 5},
             {QStringLiteral("x9999"), 1},
             {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), 1}}) {
        const QString second = testpeers::smsservice::replyAnswer(reply(text));
        const qsizetype cut = second.indexOf(QLatin1String("Message:")) + 8 + into;
        // Each answer 20 ms after its request, so that a busy machine does not make one look
        // later than the service's answers come (a late head may be text).
        ThreadedService service(
            {{{20, QByteArray("02 Ok")}},
             {{20, bytes(testpeers::smsservice::replyAnswer(reply(QStringLiteral("First one"))))}},
             {{20, bytes(second.left(cut))}, {60, bytes(second.mid(cut))}},
             {{20, QByteArray("99")}}});
        ASSERT_GT(service.port(), 1);
        // Replies are collected one port up.
        (*slotTable)[1] = {QStringLiteral("127.0.0.1"), service.port() - 1};
        const auto before = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                 QStringLiteral("ReplyID"));
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
        const auto stored = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                 QStringLiteral("ReplyID"))
                                .mid(before.size());
        EXPECT_EQ(visible(stored.join(u'|')).toStdString(),
                  visible(QStringLiteral("First one|") + text).toStdString());
    }
}


// The words behind a line's acknowledgement may hold a number, and a read may end inside it
// where its digits read like the start of another acknowledgement ("… 5" | "012" | " accepted").
// Behind a digit they go on with that number: the batch's last line, whose turn is watched for a
// second answer, is sent and logged once, and no box says the service answered twice. The
// service's answers come in the forms its layout allows: a blank or a tab in column 3.
class AcknowledgementWords : public AnswerSpace {};

TEST_F(AcknowledgementWords, DigitsBehindTheWordsNumberAreNoSecondAnswer) {
    for (const char* column3 : {" ", "\t"})
        for (const auto& [cut, gap] : std::initializer_list<std::pair<const char*, int>>{
                 {"012", 0}, {"012", 3}, {"012", 8}, {"01", 3}, {"0", 3}, {"01", 8}}) {
            SCOPED_TRACE(testing::Message() << "column 3 \"" << visible(QLatin1String(column3)).toStdString()
                                            << "\", read \"" << cut << "\" " << gap << " ms behind");
            boxes.clear();
            const QByteArray head = QByteArray("01") + column3 + "Ok Message 5";
            const QByteArray digits(cut);
            const QByteArray rest = QByteArray("012").mid(digits.size()) + " accepted";
            ThreadedService service({{{20, QByteArray("02") + column3 + "Ok"}},
                                     {{20, head}, {gap, digits}, {300, rest}}});
            ASSERT_GT(service.port(), 0);
            (*slotTable)[1] = {QStringLiteral("127.0.0.1"), service.port()};
            const auto sentRows = [this] {
                return rows(QStringLiteral("SentSMSMessage"), {QStringLiteral("MsgID")},
                            QStringLiteral("SentItemRecordNo"));
            };
            const qsizetype before = sentRows().size();
            sendLaidOut(requesttest::BatchRecords(1, 700100), true);
            ASSERT_TRUE(waitUnloaded<FrmSendMessageArray>());
            EXPECT_EQ(sentRows().mid(before), QStringList{QStringLiteral("700100")});
            EXPECT_FALSE(boxes.prompts().join(u'|').contains(QLatin1String("twice")))
                << boxes.prompts().join(u'|').toStdString();
        }
}

// A reply whose head comes late (a stall on the link), its text ending in what reads like the
// end of the replies: when the service answers the next request with another reply, the "99"
// was that text, and every reply is stored once with its own text. So also when the text
// before it went on after the request went, and when the late reply forwards a whole reply.
// A replies collection against a service that answers the login and then writes `replies`:
// the rows it stored, each text behind "*" when it was marked cut, and no box asked.
class ReplyCollection : public AnswerSpace {
protected:
    QStringList collect(const std::vector<ThreadedService::Answer>& replies, bool shown) {
        boxes.clear();
        std::vector<ThreadedService::Answer> script{{{20, QByteArray("02 Ok")}}};
        script.insert(script.end(), replies.begin(), replies.end());
        ThreadedService service(script);
        EXPECT_GT(service.port(), 1);
        // Replies are collected one port up.
        (*slotTable)[1] = {QStringLiteral("127.0.0.1"), service.port() - 1};
        const QStringList columns{QStringLiteral("MessageReply"), QStringLiteral("Info")};
        const auto before = rows(QStringLiteral("SMSReply"), columns, QStringLiteral("ReplyID")).size();
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(shown, 0, 1);
        EXPECT_TRUE(waitUnloaded<FrmRepliesGet>());
        QStringList stored;
        for (const QString& row :
             rows(QStringLiteral("SMSReply"), columns, QStringLiteral("ReplyID")).mid(before))
            stored << (row.section(u'|', -1).startsWith(QLatin1String("Cut: "))
                           ? QStringLiteral("*")
                           : QString()) +
                          row.section(u'|', 0, -2);
        EXPECT_EQ(boxes.prompts(), QStringList{});
        return stored;
    }
};

class LateReplyText : public ReplyCollection {};

TEST_F(LateReplyText, TheEndInsideALateRepliesTextIsTextWhenAReplyFollows) {
    const QString forwarded = forwardedReply(905, QStringLiteral("ok "));
    const auto bytes = [](const QString& t) { return platform::text::toWindows1252(t); };
    const auto answer = [this](const QString& text) {
        return testpeers::smsservice::replyAnswer(reply(text));
    };
    // An answer in pieces: the first `cut` characters, the rest in pieces of the given sizes
    // (0: all of it), each with the pause before it.
    const auto inPieces = [&](const QString& whole, const std::vector<std::pair<int, int>>& cuts) {
        ThreadedService::Answer a;
        qsizetype from = 0;
        for (const auto& [pause, to] : cuts) {
            const qsizetype end = to <= 0 ? whole.size() + to : to;
            a.push_back({pause, bytes(whole.mid(from, end - from))});
            from = end;
        }
        return a;
    };
    const QString call = answer(QStringLiteral("Call me on 0299"));
    const QString fwd = answer(QStringLiteral("Fwd: ") + forwarded + QStringLiteral("99"));
    const qsizetype fwdAt = fwd.indexOf(forwarded);
    const ThreadedService::Answer hello{{20, bytes(answer(QStringLiteral("Hello")))}};
    const ThreadedService::Answer second{{20, bytes(answer(QStringLiteral("Second")))}};
    const ThreadedService::Answer end{{20, QByteArray("99")}};
    struct Case {
        const char* name;
        std::vector<ThreadedService::Answer> replies;  // after the login
        QStringList stored;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a late head, its text's nines 30 ms behind",
              {hello, inPieces(call, {{400, -2}, {30, 0}}), second, end},
              {QStringLiteral("Hello"), QStringLiteral("Call me on 0299"),
               QStringLiteral("Second")}},
             {"a late head, its text's nines right behind",
              {hello, inPieces(call, {{400, -2}, {2, 0}}), second, end},
              {QStringLiteral("Hello"), QStringLiteral("Call me on 0299"),
               QStringLiteral("Second")}},
             {"the nines of a text after the request went, then a reply forwarding one",
              {inPieces(call, {{20, -2}, {60, 0}}),
               inPieces(fwd, {{20, static_cast<int>(fwdAt)}, {2, -2}, {2, 0}}), second, end},
              {QStringLiteral("Call me on 0299"),
               QStringLiteral("Fwd: ") + forwarded + QStringLiteral("99"),
               QStringLiteral("Second")}}})
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (shown ? ", shown" : ", hidden"));
            QStringList stored = collect(c.replies, shown);
            for (QString& text : stored)
                if (text.startsWith(u'*')) text.remove(0, 1);  // the mark is not judged here
            EXPECT_EQ(visible(stored.join(u'|')).toStdString(),
                      visible(c.stored.join(u'|')).toStdString());
        }
}
}  // namespace answerspace

namespace answerspace {

// Keeps this thread from running for `ms` as a busy machine does: it waits for its processor
// behind another thread that runs there, and is runnable all the while (it neither sleeps nor
// runs). The returned thread gives the processor back and is joined by the caller.
std::thread KeepFromRunning(int ms) {
    const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));
    cpu_set_t was;
    CPU_ZERO(&was);
    ::sched_getaffinity(0, sizeof was, &was);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(::sched_getcpu(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
    std::atomic<bool> holding{false};
    std::thread busy([self, was, one, ms, &holding] {
        ::sched_setaffinity(0, sizeof one, &one);
        const sched_param idle{};
        ::sched_setscheduler(self, SCHED_IDLE, &idle);
        holding = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
        }
        const sched_param normal{};
        ::sched_setscheduler(self, SCHED_OTHER, &normal);
        ::sched_setaffinity(self, sizeof was, &was);
    });
    while (!holding) std::this_thread::yield();
    return busy;
}

// The program may not run for a while (a busy machine) while the service answers: when it runs
// again, the answer it reads is no later than the service wrote it. A reply's head that the
// service wrote at once is the answer, however long the program did not run, and a reply
// forwarded inside its text, written a moment behind it (within the quiet period), is that
// text.
class NotScheduled : public AnswerSpace {
protected:
    // The stalls hold the thread that is told of the request, before the service answers it:
    // the program's, so the service answers from that thread here.
    NotScheduled() : AnswerSpace(false) {}

    // Collects the replies `texts`, queued at the service, while `stall` keeps the program from
    // looking from the moment the service reads the `nth` request for replies (it returns a
    // thread to join, or none): every reply is stored once, exactly, and no box is shown.
    void collectStalled(const QStringList& texts, int nth,
                        const std::function<std::thread()>& stall, QStringList expected = {}) {
        if (expected.isEmpty()) expected = texts;
        for (const QString& t : texts)
            peer.queueReply(requesttest::Account, requesttest::SubAccount, reply(t));
        int asked = 0;
        std::thread stalled;
        const auto onRequest = QObject::connect(
            &peer, &testpeers::smsservice::SmsServicePeer::requestReceived, &peer,
            [&](const testpeers::smsservice::Request& request) {
                if (request.text.startsWith(QLatin1String("06")) && ++asked == nth)
                    stalled = stall();
            });
        const auto before = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                 QStringLiteral("ReplyID"));
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(false, 0, 1);
        const bool unloaded = waitUnloaded<FrmRepliesGet>();
        if (stalled.joinable()) stalled.join();
        QObject::disconnect(onRequest);
        ASSERT_TRUE(unloaded);
        EXPECT_GE(asked, nth);
        const auto stored = rows(QStringLiteral("SMSReply"), {QStringLiteral("MessageReply")},
                                 QStringLiteral("ReplyID"))
                                .mid(before.size());
        EXPECT_EQ(visible(stored.join(u'|')).toStdString(),
                  visible(expected.join(u'|')).toStdString());
        EXPECT_EQ(peer.waitingReplies(requesttest::Account, requesttest::SubAccount), 0);
        EXPECT_EQ(boxes.prompts(), QStringList{});
    }
};

TEST_F(NotScheduled, AnAnswerIsNoLaterForTheTimeTheProgramDidNotRun) {
    openSlots(1);
    const QString forwarded = forwardedReply(905);
    for (const auto& [text, into] : std::initializer_list<std::pair<QString, int>>{
             {QStringLiteral("Seen: ") + forwarded, 6},
             {QStringLiteral("Fwd: ") + forwarded, 5}})
        for (const int pause : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << visible(text).toStdString() << " pause " << pause);
            peer.clearFaults();
            boxes.clear();
            const QStringList texts{QStringLiteral("Hello"), text, QStringLiteral("Second")};
            Row one{.kind = Kind::Reply, .text = text};
            peer.addRule(AnswerRule{.code = 6,
                                    .skip = 1,
                                    .uses = 1,
                                    .splitAt = textStart(one) + into,
                                    .splitGapMs = pause});
            // The program does not run from the moment the service reads the request for the
            // forwarding reply until after it has written that reply's head.
            collectStalled(texts, 2, [] { return KeepFromRunning(300); });
        }
}

// The program busy, or not run, from the moment the service reads the request after the last
// reply until after it wrote the end of the replies and another end behind it: the service
// answers each request once, so the last end answered it and what came before it is the last
// reply's text, the same however long the program did not look (a busy program cannot tell
// when the bytes came, and the bytes alone decide).
TEST_F(NotScheduled, AnotherEndBehindTheEndMakesItTextHoweverLongTheProgramDidNotLook) {
    openSlots(1);
    for (const bool busy : {true, false})
        for (const char* behind : {"99\r\n99", "99", "\r\n99"}) {
            SCOPED_TRACE(testing::Message() << (busy ? "busy" : "not scheduled") << " behind \""
                                            << visible(QLatin1String(behind)).toStdString()
                                            << "\"");
            peer.clearFaults();
            boxes.clear();
            peer.addRule(AnswerRule{
                .code = 6, .skip = 2, .uses = 1, .splitGapMs = 0, .suffix = QLatin1String(behind)});
            collectStalled({QStringLiteral("First one"), QStringLiteral("Second")}, 3, [busy] {
                if (!busy) return KeepFromRunning(300);
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(60);
                while (std::chrono::steady_clock::now() < until) {
                }
                return std::thread();
            }, {QStringLiteral("First one"),
                QStringLiteral("Second99") + QLatin1String(behind).chopped(2)});
        }
}

// A reply's text is the sender's and may hold a reply's head or the end of the replies. Behind
// the text of a reply, where the next answer begins is then told by when the pieces came (a
// head that came late may be text going on; the end in a read of its own, right behind, may be
// the end), not by what they hold: the replies on either side of that choice are kept as it
// made them, none lost and none twice, and marked as a reply a reset cut is marked. A reply
// whose next answer the bytes alone tell is not marked. Through a hidden collection and a
// shown window alike.
class TimedTextEnd : public ReplyCollection {};

TEST_F(TimedTextEnd, RepliesWhoseEndOnlyTheTimeToldAreKeptAndMarkedCut) {
    constexpr int kPause = 400;  // the service stops writing for a while: no load, a real pause
    // A link quiet for 60 ms inside an answer: the end written 30 ms behind a text comes in a
    // read of its own, on a busy machine too, and within the text's quiet.
    limits.quietMs = 60;
    const auto bytes = [](const QString& t) { return platform::text::toWindows1252(t); };
    const QString forwarded = forwardedReply(905);
    const auto answer = [this](const QString& text) {
        return testpeers::smsservice::replyAnswer(reply(text));
    };
    const QString seen = answer(QStringLiteral("Seen: ") + forwarded);
    const QString seenHead = seen.left(seen.indexOf(QLatin1String("Message:")) + 8 + 6);
    const QString room = answer(QStringLiteral("Room 99"));
    const QString roomHead = room.chopped(2);
    const ThreadedService::Answer hello{{20, bytes(answer(QStringLiteral("Hello")))}};
    const ThreadedService::Answer second{{20, bytes(answer(QStringLiteral("Second")))}};
    const ThreadedService::Answer end{{20, QByteArray("99")}};
    // The second answer after the login, in two pieces: the pause before the first and the one
    // between them.
    const auto inTwo = [&](const QString& whole, qsizetype at, int before, int between) {
        return ThreadedService::Answer{{20 + before, bytes(whole.left(at))},
                                       {between, bytes(whole.mid(at))}};
    };
    // The replies stored, in order, "*" in front of a marked one.
    const auto kept = [](const QStringList& rows) {
        return visible(rows.join(u'|')).toStdString();
    };
    const QString markedHello = QStringLiteral("*Hello");
    const QString yes = answer(QStringLiteral("Yes 9"));
    const QString back = answer(QStringLiteral("Back at 0999"));
    const QString ring = answer(QStringLiteral("ring me 9999"));
    const QString leeForwarded = testpeers::smsservice::replyAnswer(
        Reply{QStringLiteral("0400111222"), QStringLiteral("Lee"), 3,
              QDateTime(QDate(2024, 3, 4), QTime(9, 30)), QStringLiteral("see u 99"), {}});
    const QString lee = answer(QStringLiteral("Fwd: ") + leeForwarded);
    const qsizetype leeText = lee.indexOf(QLatin1String("Message:")) + 8 + 5;
    // Where the service paused, the head behind the pause came late; without a pause it came on
    // time, or late where the service's own thread did not run in time (the second outcome).
    const std::string forwardedLate =
        kept({markedHello + seenHead, QStringLiteral("*Lunch?"), QStringLiteral("Second")});
    struct Case {
        const char* name;
        std::vector<ThreadedService::Answer> replies;  // after the login
        std::vector<std::string> outcomes;             // as the time may decide
    };
    for (const Case& c : std::initializer_list<Case>{
             {"a forwarded head inside a text, no pause",
              {hello, inTwo(seen, seenHead.size(), 0, 2), second, end},
              {kept({markedHello, QStringLiteral("*Seen: ") + forwarded, QStringLiteral("Second")}),
               forwardedLate}},
             {"a forwarded head inside a text, a pause before the text's own head",
              {hello, inTwo(seen, seenHead.size(), kPause, 2), second, end},
              {forwardedLate}},
             {"a forwarded head inside a text, a pause before it",
              {hello, inTwo(seen, seenHead.size(), 0, kPause), second, end},
              {kept({QStringLiteral("Hello"), QStringLiteral("*Seen: ") + forwarded,
                     QStringLiteral("*Second")}),
               // Hello's text late enough to come with the next head in one read: that head is
               // taken as Hello's text and the forwarded one as the reply; both are marked.
               kept({markedHello + seenHead, QStringLiteral("*Lunch?"),
                     QStringLiteral("Second")})}},
             {"a forwarded head inside the first text",
              {inTwo(seen, seenHead.size(), 0, 2), second, end},
              {kept({QStringLiteral("Seen: ") + forwarded, QStringLiteral("Second")})}},
             // The end right behind a text, in a read of its own: the reply answering the next
             // request shows it was text, however late the text's head came.
             {"the end inside a text, no pause",
              {hello, inTwo(room, roomHead.size(), 0, 30), second, end},
              {kept({QStringLiteral("Hello"), QStringLiteral("Room 99"),
                     QStringLiteral("Second")})}},
             {"the end inside a text, a pause before the text's own head",
              {hello, inTwo(room, roomHead.size(), kPause, 30), second, end},
              {kept({QStringLiteral("Hello"), QStringLiteral("Room 99"),
                     QStringLiteral("Second")})}},
             // The end answering the next request leaves it in doubt: a reply forwarded and held
             // up on the way, with the end behind it, reads the same.
             {"the end inside the last text, a pause before the text's own head",
              {hello, inTwo(room, roomHead.size(), kPause, 30), end},
              {kept({QStringLiteral("Hello"), QStringLiteral("*Room 99")})}},
             // Another end behind it shows it was text: the service answers once.
             {"the end inside the last text, a pause before it",
              {hello, inTwo(room, roomHead.size(), 0, kPause), end},
              {kept({QStringLiteral("Hello"), QStringLiteral("Room 99")})}},
             {"the end inside a text, a pause before it, a reply behind it",
              {hello, inTwo(room, roomHead.size(), 0, kPause), second, end},
              {kept({QStringLiteral("Hello"), QStringLiteral("Room 99"),
                     QStringLiteral("Second")})}},
             // The last character of a text came after the next request went, in one read with
             // the next reply, whose own text ends in nines with the end right behind: that
             // reply read into the text before, or the text before going on with a forwarded
             // reply. Either reading keeps every byte; one that lumps them is marked.
             {"a late reply in one read with the last character of the text before",
              {{{20, bytes(yes.chopped(1))}},
               {{20, bytes(yes.right(1) + back.chopped(2))}, {2, QByteArray("99")}},
               end},
              {kept({QStringLiteral("Yes 9"), QStringLiteral("Back at 0999")}),
               kept({QStringLiteral("*Yes 9"), QStringLiteral("*Back at 0999")}),
               kept({QStringLiteral("*Yes 9") + back.chopped(2)})}},
             // The same with the end twice behind it before the next request went: the service
             // answers once, so the first end and the head before it were the text before going
             // on, and the reply that holds another is marked.
             {"a reply's head in the rest of a text, the end twice behind it",
              {{{20, bytes(yes.chopped(1))}},
               {{20, bytes(yes.right(1) + back.chopped(2))}, {2, QByteArray("99")},
                {2, QByteArray("99")}}},
              {kept({QStringLiteral("*Yes 9") + back})}},
             // The rest of a text came after the next request went, with the next reply's head
             // and the start of its text, which forwards a reply: the forwarded one may be taken
             // for the answer, and is then marked with the reply its text went into.
             {"the rest of a text with the next reply, which forwards one",
              {{{20, bytes(ring.chopped(2))}},
               {{20, bytes(ring.right(2) + lee.left(leeText))}, {2, bytes(lee.mid(leeText))}},
               end},
              {kept({QStringLiteral("ring me 9999"), QStringLiteral("Fwd: ") + leeForwarded}),
               kept({QStringLiteral("*ring me 9999"), QStringLiteral("*Fwd: ") + leeForwarded}),
               kept({QStringLiteral("*ring me 9999") + lee.left(leeText), QStringLiteral("*see u 99")}),
               kept({QStringLiteral("*ring me 9999") + lee.chopped(2)})}}})
        for (const bool shown : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (shown ? ", shown" : ", hidden"));
            const std::string got = kept(collect(c.replies, shown));
            EXPECT_NE(std::find(c.outcomes.begin(), c.outcomes.end(), got), c.outcomes.end())
                << got << "\n  not one of\n"
                << testing::PrintToString(c.outcomes);
        }
}

}  // namespace answerspace
