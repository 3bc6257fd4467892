#pragma once
// The service ends no answer with a terminator and a read may hold any part of one, or the end
// of one answer and the start of the next. These rules tell them apart; Conversation applies
// them as data arrives.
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

// Answers that only say whether a request was taken (01, 02, 07): whole at their "Ok".
bool IsAcknowledgementCode(const QString& code);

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

// A reply (request 06) whose fields have begun to come and whose text has not: what came is the
// start of "06 Ok From:", or that and more without "Message:".
bool IsReplyInProgress(const QString& pending, const QString& expected);

// Where the text after the answer last taken stands.
enum class TailState {
    None,      // no rest expected
    Possible,  // taken at its fixed end with nothing behind it: its rest may follow, blank first
    Begun,     // taken with text behind its fixed parts, or its rest arrived: more may follow
};

// Text that arrives after an answer was taken and cannot begin an answer may be the rest of
// that answer: it is taken out of `pending` and returned, up to where the awaited answer starts
// (an answer's code at the very end is kept back until it shows). While an answer is awaited
// the caller tells by what follows whether it was the rest or a garbled answer; "99" after a
// reply's text (`afterOpenText`: the answer before was taken when the line went quiet) is
// returned that way too. After an answer taken at its bare "Ok" with an answer awaited,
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
// printable words: the first control byte or byte above 0x7E that is not a line end;
// -1 none. A reply's text is the sender's and may hold any byte.
qsizetype JunkInAnswer(QStringView answer);
// Whether `answer` is a reply handed out (its whole fixed header is there).
bool IsReplyAnswer(QStringView answer);

// Line ends written after an answer end it: they are neither text of it nor an answer.
bool OnlyLineEnds(QStringView t);

// Where in `t`, text held as the rest of an answer, the awaited answer may begin: the last
// position at the start, after a character that is no digit, or at one of `pieces` (where a
// read began) that begins it. -1 when none does.
qsizetype LastAnswerStart(QStringView t, const QString& expected, const QList<qsizetype>& pieces);

}  // namespace MSMS
