#pragma once
// The service ends no answer with a terminator and a read may hold any part of one, or the end
// of one answer and the start of the next. These rules tell them apart; Conversation applies
// them as data arrives.
#include <QString>
#include <optional>

namespace MSMS {

// Answers that only say whether a request was taken (01, 02, 07): whole at their "Ok".
bool IsAcknowledgementCode(const QString& code);

// How far an answer to a request of code `expected` has come.
enum class AnswerShape {
    Incomplete,  // short of the least length or of the fixed parts its kind needs: wait for more
    Whole,       // nothing more belongs to it (an acknowledgement at its "Ok", "99", a sign-up
                 // of full length), or it cannot begin any awaited answer: take it now
    OpenTail,    // its fixed parts are there; free text may follow until the line goes quiet
};
AnswerShape ShapeOfAnswer(const QString& pending, const QString& expected);

// Where the text after an answer taken whole stands.
enum class TailState {
    None,      // no rest expected
    Possible,  // an acknowledgement was taken at its "Ok": its rest may follow, blank first
    Begun,     // part of that rest arrived
};

// After an answer taken whole, text that begins with the blank after its "Ok" is the rest of
// it, up to where the awaited code with its "Ok" (or "99" for request 06) starts the next
// answer. Once that rest has begun, a later piece is its rest only when the awaited answer shows
// after it; until then it stays pending (`tail` stays Begun), and the caller takes it as an
// answer if the line goes quiet first. Text that begins with an answer's code or with a control
// character is an answer. Returns the rest, taken out of `pending`; nothing when `pending` is
// an answer of its own (then `tail` becomes None), may still become one, or is held.
std::optional<QString> SplitTail(QString& pending, const QString& expected, TailState& tail);

}  // namespace MSMS
