#pragma once
// The service ends no answer with a terminator and a read may hold any part of one, or the end
// of one answer and the start of the next. These rules tell them apart; Conversation applies
// them as data arrives.
#include <QList>
#include <QString>
#include <optional>

namespace MSMS {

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

// Line ends written after an answer end it: they are neither text of it nor an answer.
bool OnlyLineEnds(QStringView t);

// Where in `t`, text held as the rest of an answer, the awaited answer may begin: the last
// position at the start, after a character that is no digit, or at one of `pieces` (where a
// read began) that begins it. -1 when none does.
qsizetype LastAnswerStart(QStringView t, const QString& expected, const QList<qsizetype>& pieces);

}  // namespace MSMS
