#pragma once
// How many SMS parts a text is billed as, which the Send pane's counter shows and the gate
// bounds.
#include <QString>

namespace MSMS {

// The parts an SMS of `text` is billed as. In the GSM 7-bit alphabet one message holds 160
// septets and a part of a longer one 153, a character of the alphabet's extension table (such
// as "EUR", "[" or "|") taking two; as soon as one character lies outside the alphabet the whole
// message goes as UCS-2, 70 characters alone or 67 a part. A character never straddles two
// parts. The text is counted as it goes: trailing blanks dropped, a line break (which goes as
// "||" and arrives as one) one character.
struct MessageParts {
    int parts = 1;
    bool unicode = false;
    QString firstOutside;  // the first character that makes it UCS-2
};
MessageParts CountMessageParts(const QString& text);

// The most parts one SMS can be sent as: a long message's parts carry their count in one byte.
inline constexpr int MostMessageParts = 255;

}  // namespace MSMS
