#pragma once
// Our own words about a number of things, written once in the plural and said in the singular
// when the number is one.
#include <QString>

namespace records {

// `text` in the singular when `n` is one: its first "1 <noun>s" (a noun and at most one word
// before it) loses the "s", and the plural's words take the singular's ("were" "was", "they"
// "it", "rows wait" "row waits"...): "1 messages were not sent: they could not be kept" reads
// "1 message was not sent: it could not be kept". Only our own words go through it, before a
// reason, a path or names are put in.
QString ForCount(qsizetype n, QString text);

}  // namespace records
