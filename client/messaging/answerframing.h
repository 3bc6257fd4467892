#pragma once
// The service ends no answer with a terminator and a read may hold any part of one, or the end
// of one answer and the start of the next. These rules tell them apart; Conversation applies
// them as data arrives.
#include <QAnyStringView>
#include <QList>
#include <QString>
#include <optional>

namespace MSMS {

// An answer's head, the one reading of it: the code of columns 1-2, the word of columns 4-5
// ("Ok" in any case, or "Error") and where its text starts.
struct AnswerHead {
    qint16 code = 0;         // the leading digits of columns 1-2 as a number, 0 when none
    bool twoDigits = false;  // columns 1-2 are both digits
    enum class Word { None, Ok, Error } word = Word::None;
    bool asWritten = false;  // the word is "Ok" or "Error" exactly as written here
    qsizetype textFrom = 3;  // where the text after the code begins (column 4)
    // Columns 4-5 read "Ok": exactly, or (the status request) in any case.
    bool ok(Qt::CaseSensitivity cs = Qt::CaseSensitive) const {
        return word == Word::Ok && (asWritten || cs == Qt::CaseInsensitive);
    }
    bool error(Qt::CaseSensitivity cs = Qt::CaseSensitive) const {
        return word == Word::Error && (asWritten || cs == Qt::CaseInsensitive);
    }
};
AnswerHead ReadAnswerHead(QStringView answer);

// The kinds of answer, one row each, read by the framing and by the requests alike: how the
// answer to a request of `code` is whole and where its text begins.
struct AnswerKind {
    QLatin1StringView code;  // the request it answers; "" every other
    enum class Whole {
        AtOk,      // an acknowledgement: whole at its "Ok" (what follows is its rest)
        AtFields,  // whole once its fixed columns are there (a sign-up)
        AtQuiet,   // free text after its fields, closed by the quiet period
    } whole = Whole::AtQuiet;
    enum class Fields {
        None,
        Reply,       // "06 Ok From: ... Message:" then the sender's text, which must begin
        ServerList,  // "IP1 ... PRT3 " then the last port
        Balance,     // the amount from column 16, with its two decimals
        Status,      // "STATUS reported as :" then the status
        SignUp,      // account in columns 7-15, password in 19-27
        Reference,   // 58: no "Ok", the biller code in columns 4-13
    } fields = Fields::None;
    Qt::CaseSensitivity okCase = Qt::CaseSensitive;
    // The conversation's last answer: a bare "Ok" is whole, and its rest may still come while
    // the connection lingers (longer while its fields are not all there).
    bool last = false;
    // The word that, in the place of this kind's answer, ends a collection; "" none.
    QLatin1StringView endWord{};
    bool endsCollection() const { return !endWord.isEmpty(); }
    // Its head is its code, column 3 (any byte) and its word exactly as written ("06 Ok",
    // "06:Ok", "06\tOk"); what follows, its fields, is found wherever it first stands.
    QLatin1StringView word{};
    // Its text is the sender's, not the service's words: it may hold any byte and anything that
    // looks like a head, and goes on up to the awaited answer.
    bool senderText = false;
    qsizetype textFrom = 6;     // where its text begins when the fields do not say (column 7)
    QLatin1StringView label{};  // the words in front of its text, when it has them
    // A last answer whose value is free text (a status, a balance, a cancel's words, a server
    // list, a payment reference): how long its connection stays open for a rest that comes
    // late, whatever the pace of the answers before. 0: the conversation's own last rest.
    int restMs = 0;
    // Behind text of this kind taken when the line went quiet, a head of the awaited answer (or
    // the end of the replies) that comes later than the service's answers usually come on this
    // connection (a stall) may be that text going on: it counts once nothing followed it for
    // this long, or for twice the link's follow time when that is longer. A head within the
    // usual spread of the link's round trips is on time and waits for nothing. 0: never late.
    int lateHeadMs = 0;
    // Where the values its window shows stand, read by AnswerValue: 0-based start and length
    // (-1 to the end), trimmed or not; the label, when the kind has one, is no part of a value.
    struct Column {
        qsizetype from = -1;
        qsizetype length = -1;
        bool trimmed = false;
    };
    Column values[3]{};
    // The request goes again and again on one connection, each time after the answer before (a
    // batch's lines): a second answer to one request breaks the turn, whether it comes in a read
    // of its own or in the same read as the first.
    bool manyTurns = false;
    // The longest answer the layout gives (its fields, a status as the service words it, a
    // reply's text as the service can carry it): past it the answer is no answer of the service.
    qsizetype longest = 255;
};
const AnswerKind& KindOfAnswer(QStringView code);

// The `n`th value of an answer of its kind (a sign-up's account and password, or the words of
// its refusal; a payment reference's biller code and reference, a balance's amount, a status,
// a card payment's words): "" when the kind gives none there.
QString AnswerValue(QStringView answer, QStringView code, int n = 0);
// Whether the answer reaches the end of every value column of fixed width its kind gives.
bool HasValues(QStringView answer, QStringView code);

// The end of the replies: "99", in the place of the answer to request 06.
bool IsEndOfReplies(QStringView answer, QStringView expected);

// Where a reply's text begins, behind the "Message:" of its header; -1 while that has not come.
qsizetype ReplyTextFrom(QStringView answer);

// Whether an answer of its kind has every field the kind gives, or looks cut inside one (a
// balance whose amount runs to its end short of two decimals, a status that ends in its label
// or in a blank before it, a reply without the first character of its text): one that looks
// cut may still be coming, however long the pause. A bare "Ok" the kind allows (a cancel's, a
// status's) is whole.
bool FieldsWhole(QStringView answer, QStringView expected);

// Whether an answer that the connection ended (a close, half-close or reset) stopped inside the
// fixed parts in front of what it gives, so that none of that came: any kind inside its head
// (its code, the blank, its first word: "02 O", "2"), a balance with nothing in
// its amount's place (column 16 on), a status inside its label or right behind it, a server
// list inside its slots' labels, a payment reference inside its biller code's columns. It is
// no answer and is not acted on. Amounts and statuses once begun are what came, however short;
// a bare "Ok" the kind allows (the status's) is whole; a reply's header is told apart by
// IsReplyInProgress, a sign-up's short columns by its request.
bool CutInFixedParts(QStringView answer, QStringView expected);
// Whether `answer` stops inside its head: its code, the blank, its first word ("01 O", "2").
bool CutInHead(QStringView answer, QStringView expected);

// Whether `t` begins the answer to a request of code `expected`: its code and a character
// that is no digit, or another code followed by a blank and "Ok" or "Error" in any case. While
// replies are collected (request 06) only the awaited answers can follow a reply: 06 with an
// answer's first word, or the end of the replies "99". Maybe while too short to tell; No when
// nothing is awaited.
enum class Begins { No, Maybe, Yes };
Begins BeginsAnswer(QStringView t, const QString& expected);

// How far an answer to a request of code `expected` has come.
enum class AnswerShape {
    Incomplete,  // short of the least length or of the fixed parts its kind needs: wait for more
    Whole,       // nothing more belongs to it (an acknowledgement at its "Ok", a bare "Ok" of
                 // five characters, "99", a sign-up of full length, a balance with its
                 // decimals), or it cannot begin any awaited answer: take it now
    OpenTail,    // its fixed parts are there; free text may follow until the line goes quiet
};
AnswerShape ShapeOfAnswer(const QString& pending, const QString& expected);

// A reply (request 06) whose fields have begun to come and are not all there: what came is a
// piece of its head, or its head and more without "Message:" where its "From:" came or may
// still come. One with its fields and no text
// is no longer in progress: at the answer limit it is taken as it is.
bool IsReplyInProgress(const QString& pending, const QString& expected);

// Whether a read that comes where an answer can start begins the awaited answer: its code, a
// blank and an answer's word (or, for 58, its biller digits), or "99" after a reply. A head
// anywhere else, inside junk, begins nothing.
bool HeadBegins(QStringView read, const QString& expected);
// The last byte in `t` that no answer of the service's holds (a control byte other than a line
// end or a tab, a byte above 0x7E): -1 none.
qsizetype LastJunkByte(QStringView t);
// Whether text that began as junk holds anything behind its last such byte, where the service's
// own words, garbled, could stand. Junk that holds none (bytes the service never writes, line
// ends behind them at most) is no answer of the service's, whatever time passes after it.
bool WordsBehindJunk(QStringView t);
// Whether `t`, behind junk, begins the awaited answer: its own code's head, the end word of its
// kind, or the service's refusal of any request "00 Error" whole. Another code's head there is
// junk's, wherever the reads cut it. Maybe while too short to tell.
Begins BeginsBehindJunk(QStringView t, const QString& expected);
// Where the awaited answer begins in a read that begins with junk: at a head behind the last
// byte no answer of the service's holds (a control byte, a byte above 0x7E) that begins it
// there (BeginsBehindJunk), so a head inside the junk begins nothing; -1 when none does.
qsizetype AnswerAfterJunk(QStringView read, const QString& expected);
// Where a second copy of an answer of the service's own words begins behind its first one (its
// head, the code, the blank and the first word, again): -1 none. A reply's text is the
// sender's and may quote anything.
qsizetype CopyOfHead(QStringView answer, const QString& expected);
// Where another answer to the same request begins behind it (its code, the blank and "Ok" or
// "Er": a copy, or the other word), whole or cut by the end of `answer`, not behind a digit:
// -1 none.
qsizetype SecondHeadAt(QStringView answer);
// Whether `t` begins as every answer of the service does, with two digits and then no digit;
// true while too short to tell.
bool BeginsLikeAnAnswer(QStringView t);
// Where the first answer head in `t` begins (two digits not behind a digit, a blank, and "Ok"
// in any case or "Error"): -1 none.
qsizetype AnswerHeadIn(QStringView t);
// Bytes in front of an answer that are no part of one and no junk either: NULs, line ends.
qsizetype PaddingEnd(QStringView read);

// Where the text after the answer last taken stands.
enum class TailState {
    None,      // no rest expected
    Possible,  // taken at its fixed end with nothing behind it: its rest may follow, blank first
    Begun,     // taken with text behind its fixed parts, or its rest arrived: more may follow
};

// Text that arrives after an answer was taken and cannot begin an answer may be the rest of
// that answer: it is taken out of `pending` and returned, up to where the awaited answer starts
// (an answer's code at the very end is kept back until it shows). While an answer is awaited
// the caller tells by what follows whether it was the rest or a garbled answer; "99" at its
// start begins the end of the replies, whatever text came before, unless words follow it there
// (`afterOpenText`: the answer before was taken when the line went quiet; "99 bottles" is that
// text going on). Behind a reply's text taken so, a reply's head inside the late text ends
// nothing: the text is the sender's, and it is all returned. After an answer taken at its bare
// "Ok" with an answer awaited,
// only text that begins with the blank after it, or with a line end, is a rest. Text that begins
// the awaited answer, or (nothing awaited) with a control character, ends the rest (`tail`
// becomes None); nothing is returned while `pending` may still begin the answer.
std::optional<QString> SplitTail(QString& pending, const QString& expected, TailState& tail,
                                 bool afterOpenText = false);

// Where junk begins in `pending` while an answer is awaited: 0 when it begins with junk (a
// control byte, a byte above 0x7F, anything but two digits), up to where two digits follow;
// -1 when it begins no junk. Line ends alone are not counted as junk here.
qsizetype LeadingJunkEnd(QStringView pending);
// Where junk begins inside an answer other than a reply, whose text is the service's own
// printable words: the first control byte or byte above 0x7E that is not a line end, column 3
// (any byte) aside; -1 none. A reply's text is the sender's and may hold any byte.
qsizetype JunkInAnswer(QStringView answer);
// A reply (request 06) with its whole header up to "Message:" and nothing of its text yet.
bool ReplyFieldsOnly(QStringView pending, QStringView expected);
// Whether `t` begins with the head `code`, column 3 (never examined: any byte) and `word`:
// Maybe while it is a piece of that.
Begins HeadForm(QStringView t, QAnyStringView code, QAnyStringView word,
                Qt::CaseSensitivity cs = Qt::CaseSensitive);
// Whether `answer` is a reply handed out: "06", any byte, "Ok".
bool IsReplyAnswer(QStringView answer);
// Where the last reply head in `t` before `before` begins (not behind a digit unless a read
// began there, or a whole reply's "From:" follows it): -1 none.
qsizetype LastReplyHead(QStringView t, qsizetype before = -1);

// Line ends written after an answer end it: they are neither text of it nor an answer.
bool OnlyLineEnds(QStringView t);

// Where in `t`, text held as the rest of an answer, the awaited answer may begin: the last
// position at the start, after a character that is no digit, or at one of `pieces` (where a
// read began) that begins it. -1 when none does.
qsizetype LastAnswerStart(QStringView t, const QString& expected, const QList<qsizetype>& pieces);
// Where the last reply in `t` whose fixed fields are all there begins, as LastAnswerStart finds
// heads: -1 none, or when an answer of another kind is awaited. `bare`: only one that ends `t`
// at its "Message:" (its text not begun).
qsizetype WholeReplyAt(QStringView t, const QString& expected, const QList<qsizetype>& pieces,
                       bool bare = false);

}  // namespace MSMS
