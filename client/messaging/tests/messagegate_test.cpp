// The gate before the sender: what may go, and the words that name what may not.
#include "client/messaging/messagegate.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageGate, LetsAMessageGoOnlyWithANumberATextAndCharactersTheLineCarries) {
    struct Case {
        const char* what;
        QString phone;
        QString text;
        QString refusal;  // "" when the message goes
    };
    const QString emoji = QStringLiteral("Happy birthday \U0001F382!");
    const std::vector<Case> cases = {
        {"plain", "0412345678", "Hi Ann, your visit is at 9:30", ""},
        {"international with blanks and signs", "+61 (412) 345-678", "Hi", ""},
        {"line ends and the service's bars", "0412345678", "Line one\r\nLine two||x\n", ""},
        {"accents, euro and curly quotes of Windows-1252", "0412345678",
         QStringLiteral("Caf\u00e9 \u20ac5 \u201cok\u201d \u2013 Zo\u00eb"), ""},
        {"no number", "", "Hi", "There is no phone number."},
        {"blank number", "   ", "Hi", "There is no phone number."},
        {"too few digits", "0412345", "Hi",
         "\"0412345\" is not a phone number the service takes (8 to 25 digits)."},
        {"too many digits", QString(26, u'1'), "Hi",
         "\"" + QString(26, u'1') + "\" is not a phone number the service takes (8 to 25 digits)."},
        {"a whole line in the number", "P1;0412000001;Ann;;Hi", "Hi",
         "\"P1;0412000001;Ann;;Hi\" is not a phone number the service takes (8 to 25 digits)."},
        {"empty text", "0412345678", "", "The message is empty."},
        {"blank text", "0412345678", " \r\n ", "The message is empty."},
        {"nothing but the service's line breaks", "0412345678", "||||",
         "The message is empty."},
        {"line breaks and blanks", "0412345678", " || \r\n|| ", "The message is empty."},
        {"a lone bar is text", "0412345678", "|", ""},
        {"bars around text", "0412345678", "||x||", ""},
        {"^Z after the text", "0412345678", QStringLiteral("Plain text\x1A"),
         "The message holds control characters (U+001A)."},
        {"NUL and tab", "0412345678", QString("a") + QChar(0) + "\tb\t",
         "The message holds control characters (U+0000, U+0009)."},
        {"a C1 control", "0412345678", QStringLiteral("a\u0085b"),
         "The message holds control characters (U+0085)."},
        {"emoji", "0412345678", emoji,
         QStringLiteral("The message holds characters the service cannot carry: \U0001F382 "
                        "(U+1F382). Take them out or put others in their place.")},
        {"each character once, in order", "0412345678",
         QStringLiteral("\u4f60\U0001F600\u4f60\u20ac"),
         QStringLiteral("The message holds characters the service cannot carry: \u4f60 (U+4F60), "
                        "\U0001F600 (U+1F600). Take them out or put others in their place.")},
        {"a lone surrogate", "0412345678", QString("a") + QChar(0xD83D),
         "The message holds characters the service cannot carry: U+D83D. Take them out or put "
         "others in their place."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MSMS::GateRefusal(c.phone, c.text).toStdString(), c.refusal.toStdString())
            << c.what;
}

}  // namespace
