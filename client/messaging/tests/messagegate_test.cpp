// The gate before the sender: what may go, and the words that name what may not.
#include "client/messaging/messagegate.h"
#include "client/messaging/messageparts.h"

#include <gtest/gtest.h>

#include <QLocale>

#include "client/records/phonetext.h"

namespace {

// Each case pairs a number and a text with the exact refusal GateRefusal gives for country code
// "61", and an empty refusal means the message goes. The cases show that "||" counts as a line
// break, so a text of only bars and blanks is empty while a lone "|" is text. They also show that
// every control character, tab included, is named by its code point.
TEST(MessageGate, LetsAMessageGoOnlyWithANumberATextAndCharactersTheLineCarries) {
    struct Case {
        const char* what;
        QString phone;
        QString text;
        QString refusal;  // "" when the message goes
    };
    // The emoji lies outside what the service carries, so its expected refusal names it both as
    // itself and as U+1F382.
    const QString emoji = QStringLiteral("Happy birthday \U0001F382!");
    // Characters the service cannot carry are named once each, in order of first appearance: the
    // repeated U+4F60 is named once and the euro not at all. Accents written apart are composed
    // first, so "e" plus U+0301 goes. "q" plus U+0301 has no composed letter, so the accent itself
    // is named. A lone surrogate is named only by its code point.
    const std::vector<Case> cases = {
        {"plain", "0412345678", "Hi Ann, your visit is at 9:30", ""},
        {"international with blanks and signs", "+61 (412) 345-678", "Hi", ""},
        {"line ends and the service's bars", "0412345678", "Line one\r\nLine two||x\n", ""},
        {"accents, euro and curly quotes of Windows-1252", "0412345678",
         QStringLiteral("Caf\u00e9 \u20ac5 \u201cok\u201d \u2013 Zo\u00eb"), ""},
        {"no number", "", "Hi", "There is no phone number."},
        {"blank number", "   ", "Hi", "There is no phone number."},
        {"too few digits", "0412345", "Hi",
         "\"0412345\" is not a valid phone number in Australia."},
        {"too many digits", QString(16, u'1'), "Hi",
         "\"" + QString(16, u'1') +
             "\" has 16 digits; a phone number has at most 15 with its "
             "country code."},
        {"a whole line in the number", "P1;0412000001;Ann;;Hi", "Hi",
         "\"P1;0412000001;Ann;;Hi\" is not one phone number: it holds \"P\"."},
        {"empty text", "0412345678", "", "The message is empty."},
        {"blank text", "0412345678", " \r\n ", "The message is empty."},
        {"nothing but the service's line breaks", "0412345678", "||||", "The message is empty."},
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
        {"accents written apart, as macOS copies text, go composed", "0412345678",
         QStringLiteral("Cafe\u0301 de\u0301ja\u0300 vu, Zoe\u0308"), ""},
        {"an accent with no composed letter of its own", "0412345678", QStringLiteral("q\u0301"),
         QStringLiteral("The message holds characters the service cannot carry: \u0301 (U+0301). "
                        "Take them out or put others in their place.")},
        {"a lone surrogate", "0412345678", QString("a") + QChar(0xD83D),
         "The message holds characters the service cannot carry: U+D83D. Take them out or put "
         "others in their place."},
    };
    // The numbers are Australian.
    for (const Case& c : cases)
        EXPECT_EQ(MSMS::GateRefusal(c.phone, c.text, QStringLiteral("61")).toStdString(),
                  c.refusal.toStdString())
            << c.what;
}

// Numbers as people type them and as programs write them: the gate reads each once, sends
// what is one whole number, and names what is not, never sending to digits run together.
TEST(MessageGate, ReadsANumberAsItsWriterMeantIt) {
    // The sent field is compared with ServicePhoneDigits only when the gate lets the number go,
    // and refusal need only be a part of the gate's words.
    struct Case {
        const char* what;
        QString phone;
        QString sent;     // the digits on the request line; "" when refused
        QString refusal;  // a part of the refusal
    };
    // Worked forms: "+61 (0)412 345 602" drops the bracketed trunk 0 after 61, giving 61412345602.
    // "412000001.0" loses the float's ".0", has no leading 0, and is read as national, so it gains
    // 61 and becomes 61412000001. "0" followed by fourteen 4s is 15 digits; without its trunk 0
    // and with 61 in front it would be 16, so it is refused.
    const std::vector<Case> cases = {
        {"a trunk 0 in brackets after the country code", "+61 (0)412 345 602", "61412345602", ""},
        {"the same without a blank", "+61(0)412000001", "61412000001", ""},
        {"00 and a trunk 0", "0061 (0) 412 000 001", "61412000001", ""},
        {"a trunk 0 after a country code without +", "61 (0)412 000 001", "61412000001", ""},
        {"a national number's 0 in brackets", "(0) 412 000 001", "61412000001", ""},
        {"brackets around an area code", "(02) 9876 5432", "61298765432", ""},
        {"dots between groups", "0412.000.001", "61412000001", ""},
        {"a pandas float with its country code", "61412000003.0", "61412000003", ""},
        {"a pandas float without its 0: a national number", "412000001.0", "61412000001", ""},
        {"a pandas integer without its 0: a national number", "412000001", "61412000001", ""},
        {"the country code before the trunk 0", "+61 0412 345 601", "61412345601", ""},
        {"an alternative ending", "0412 345 602 / 603", "", "another ending after \"/\""},
        {"exponent form", "6.1412E+10", "", "exponent form"},
        {"two numbers with a slash", "0412 000 004 / 02 9876 5432", "", "holds 2 numbers"},
        {"two numbers with a comma", "0412000004, 0298765432", "", "holds 2 numbers"},
        {"two numbers with or", "0412 000 004 or 02 9876 5432", "", "holds 2 numbers"},
        {"an extension with #", "0412 000 007 #2", "", "extension"},
        {"an extension with x", "02 9876 5432 x12", "", "extension"},
        {"an extension with ext.", "02 9876 5432 ext. 3", "", "extension"},
        {"25 digits after a 0", QStringLiteral("0") + QString(24, u'4'), "", "at most 15"},
        {"16 digits in international form", "+6141200000000001", "", "at most 15"},
        {"15 digits in international form, none of Australia's", "+614120000000001", "",
         "not a valid phone number in Australia"},
        {"a national number that becomes 16 digits with its country code",
         QStringLiteral("0") + QString(14, u'4'), "", "not a valid phone number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString why = MSMS::GateRefusal(c.phone, QStringLiteral("Hi"), QStringLiteral("61"));
        if (c.sent.isEmpty()) {
            // A refused number must have its reason named, not just be refused.
            EXPECT_TRUE(why.contains(c.refusal)) << why.toStdString();
            // The refusal must also quote the number as typed, trimmed of blanks, so whoever reads
            // the box can tell which entry failed.
            EXPECT_TRUE(why.contains(c.phone.trimmed())) << why.toStdString();
        } else {
            // An accepted number yields an empty refusal, and its request-line digits must match
            // the expected sent field exactly.
            EXPECT_EQ(why, QString());
            EXPECT_EQ(records::ServicePhoneDigits(c.phone, QStringLiteral("61")), c.sent);
        }
    }
}

// The longest message the gate lets go is the longest an SMS can be sent as: its parts carry
// their count in one byte. Counted as the phone gets it, so a line break written as "||" or
// CR LF is one character, and a character outside the GSM alphabet makes every part shorter.
TEST(MessageGate, RefusesAMessageLongerThanAnSmsCanBeSentAs) {
    // These limits are MostMessageParts times 153 GSM characters or 67 Unicode characters per
    // part. With the 255 parts named in the expected wording below, that is 39,015 and 17,085.
    const int gsmMost = MSMS::MostMessageParts * 153;
    const int unicodeMost = MSMS::MostMessageParts * 67;
    // One curly quote is enough to send the whole text as Unicode. So the curly quote plus
    // unicodeMost - 1 letters is exactly the Unicode limit, and one more letter goes over.
    const QString curly = QStringLiteral("\u201c");  // Windows-1252 carries it; GSM does not
    struct Case {
        const char* what;
        QString text;
        bool goes;
    };
    // "a||" counts as two characters, a letter and one break, so gsmMost / 2 copies count 39,014
    // and stay under 39,015. CR LF is counted the same way. Trailing blanks are not counted at
    // all, even 90,000 of them, so both of those cases go.
    const std::vector<Case> cases = {
        {"the Send pane's 459", QString(459, u'a'), true},
        {"the longest in the GSM alphabet", QString(gsmMost, u'a'), true},
        {"one more", QString(gsmMost + 1, u'a'), false},
        {"the longest in Unicode", curly + QString(unicodeMost - 1, u'a'), true},
        {"one more in Unicode", curly + QString(unicodeMost, u'a'), false},
        {"line breaks written as bars count once", QStringLiteral("a||").repeated(gsmMost / 2),
         true},
        {"CR LF counts once", QStringLiteral("a\r\n").repeated(gsmMost / 2), true},
        {"trailing blanks do not go", QString(gsmMost, u'a') + QString(500, u' '), true},
        {"nor do more of them than any SMS holds", QString(gsmMost, u'a') + QString(90000, u' '),
         true},
        {"a pickup file's 50 MB line", QString(50 * 1024 * 1024, u'A'), false},
    };
    // Every case sends to the same valid Australian number, so the text is the only thing that can
    // be refused.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString why =
            MSMS::GateRefusal(QStringLiteral("0412345678"), c.text, QStringLiteral("61"));
        if (c.goes) {
            EXPECT_EQ(why.toStdString(), "");
        } else {
            // The count in the refusal is the text's raw size, written with English thousands
            // separators. For example, the 50 MB line is 52,428,800, quoted as "52,428,800". This
            // is not the count as the phone gets it, so bars, CR LF and trailing blanks are
            // included in it.
            EXPECT_EQ(why.toStdString(),
                      QStringLiteral("The message is too long to go as an SMS: it has %1 "
                                     "characters, and an SMS carries at most 39,015 (255 parts "
                                     "of 153), or 17,085 when a character outside the GSM "
                                     "alphabet makes it go as Unicode.")
                          .arg(QLocale(QLocale::English).toString(qlonglong(c.text.size())))
                          .toStdString());
        }
    }
}

}  // namespace
