#pragma once
// The service ends no answer with a terminator and a read may hold any part of one, or the end
// of one answer and the start of the next. These rules tell them apart; Conversation applies
// them as data arrives.
#include <QString>
#include <optional>

namespace MSMS {

// Answers that only say whether a request was taken (01, 02, 07): whole at their "Ok".
bool IsAcknowledgementCode(const QString& code);

// `pending` is a whole answer to a request of code `expected` without waiting for quiet: an
// acknowledgement of 5 characters or more, or the end of the replies ("99") to request 06.
bool AnswerComplete(const QString& pending, const QString& expected);

// After an answer taken at its "Ok", text that does not begin as the awaited answer does is
// the rest of the one before. Another code followed by a non-digit still counts as an answer (a
// wrong one); within the rest, the awaited code with its "Ok" starts the answer that followed.
// Returns that rest, taken out of `pending`; nothing when `pending` begins an answer (then
// `tailPossible` is cleared) or its first character may still be the awaited code's.
std::optional<QString> SplitTail(QString& pending, const QString& expected, bool& tailPossible);

}  // namespace MSMS
