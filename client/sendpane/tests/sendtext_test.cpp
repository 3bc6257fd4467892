/*
 * Unit tests for the text rules declared in sendtext.h and for two CSV export helpers. Each test
 * puts fixed inputs through one group of functions and compares exact output strings. The groups
 * cover the message counter and part count, recipient entries and contact drops, joining and
 * stripping signature texts, pushed and recent reply text, grid dates and the cancel time check.
 */
#include "client/sendpane/sendtext.h"

#include <gtest/gtest.h>

#include "client/sendpane/csvexport.h"

using namespace sendpane;

namespace {

// Always adds the separator, even for an empty name, unlike RecipientEntry; the entry test checks
// that difference at its end.
QString entry(const char* phone, const char* name) {
    return QString::fromLatin1(phone) + u' ' + EntrySeparator + u' ' + QString::fromLatin1(name);
}

}  // namespace

// One part holds 160 characters, and longer texts go in parts of 153. So 306 = 2 × 153 is two
// parts, 307 is three, and 459 = 3 × 153 fills the limit.
TEST(SendTextCounter, CountsPartsOf153AfterTheFirst160) {
    const std::vector<std::pair<int, const char*>> cases{
        {0, "0 (459)/(1 msgs)"},     {1, "1 (459)/(1 msgs)"},     {160, "160 (459)/(1 msgs)"},
        {161, "161 (459)/(2 msgs)"}, {306, "306 (459)/(2 msgs)"}, {307, "307 (459)/(3 msgs)"},
        {459, "459 (459)/(3 msgs)"},
    };
    for (const auto& [n, caption] : cases)
        EXPECT_EQ(MessageCounterCaption(QString(n, u'x')), caption) << n;
}

// Parts as the message is billed: the GSM alphabet's extension characters take two septets,
// and one character outside the alphabet sends the whole text as UCS-2 (70 alone, 67 a part).
TEST(SendTextCounter, CountsPartsAsTheMessageIsBilled) {
    const QString apostrophe = QString(QChar(0x2019));
    const QString euro = QString(QChar(0x20AC));
    const QString e = QString(QChar(0x00EA));       // not in the GSM alphabet
    const QString eAcute = QString(QChar(0x00E9));  // in it
    struct Case {
        QString text;
        int parts;
        bool unicode;
        QString caption;
    };
    // 298 'a' plus two inserted characters make 300. Either inserted character sends the whole
    // text as UCS-2, so 300 characters in parts of 67 need 5 parts (4 × 67 = 268).
    const QString reminder =
        QString(298, u'a').insert(10, e).insert(100, apostrophe);  // 300 characters
    // The euro counts two: 159 + 2 = 161 needs two parts while 158 + 2 fits in one, and é counts
    // one. In UCS-2, 70 fits one part, 71 needs two, 134 = 2 × 67 two and 135 three. With 152 +
    // euro + 152, a straddling euro moves whole, so part 2 holds 2 + 151 = 153 and one 'd' spills
    // into part 3. '|' also counts two.
    const std::vector<Case> cases{
        {reminder, 5, true, QStringLiteral("300 (459)/(5 msgs Unicode: ") + e + u')'},
        {QString(159, u'a') + euro, 2, false, QStringLiteral("160 (459)/(2 msgs)")},
        {QString(158, u'a') + euro, 1, false, QStringLiteral("159 (459)/(1 msgs)")},
        {QString(159, u'b') + eAcute, 1, false, QStringLiteral("160 (459)/(1 msgs)")},
        {QString(70, u'c').replace(0, 1, apostrophe), 1, true,
         QStringLiteral("70 (459)/(1 msgs Unicode: ") + apostrophe + u')'},
        {QString(71, u'c').replace(0, 1, apostrophe), 2, true,
         QStringLiteral("71 (459)/(2 msgs Unicode: ") + apostrophe + u')'},
        {QString(134, u'c').replace(0, 1, apostrophe), 2, true, {}},
        {QString(135, u'c').replace(0, 1, apostrophe), 3, true, {}},
        // A two-septet character that would straddle the end of a part goes whole to the next.
        {QString(152, u'd') + euro + QString(8, u'd'), 2, false, {}},
        {QString(152, u'd') + euro + QString(152, u'd'), 3, false, {}},
        // Trailing blanks are not sent; a line break arrives as one character.
        {QString(160, u'f') + QStringLiteral("   "), 1, false, {}},
        {QString(80, u'g') + QStringLiteral("\n") + QString(79, u'g'), 1, false, {}},
        {QString(80, u'g') + QStringLiteral("\r\n") + QString(79, u'g'), 1, false, {}},
        {QString(158, u'h') + QStringLiteral("|"), 1, false, {}},
        {QString(159, u'h') + QStringLiteral("|"), 2, false, {}},
        {QString(), 1, false, QStringLiteral("0 (459)/(1 msgs)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const MessageParts p = CountMessageParts(c.text);
        EXPECT_EQ(p.parts, c.parts);
        EXPECT_EQ(p.unicode, c.unicode);
        if (!c.caption.isEmpty()) {
            EXPECT_EQ(MessageCounterCaption(c.text), c.caption);
        }
    }
    // A character beyond the 16-bit range is reported whole, as its surrogate pair.
    EXPECT_EQ(CountMessageParts(QStringLiteral("ab\U0001F600")).firstOutside,
              QStringLiteral("\U0001F600"));
}

// The last case shows that only the first separator splits; a second one stays inside the name.
TEST(SendTextEntries, SplitAtTheFirstSeparatorWithOrWithoutBlanks) {
    struct Case {
        QString entry;
        const char* phone;
        const char* name;
    };
    const std::vector<Case> cases{
        {entry("0412345678", "Ann Lee"), "0412345678", "Ann Lee"},
        {QStringLiteral("0412345678") + EntrySeparator + QStringLiteral("Bob"), "0412345678",
         "Bob"},
        {QStringLiteral(" 0412345678 "), "0412345678", ""},
        {entry("0412345678", "A") + EntrySeparator + QStringLiteral("B"), "0412345678",
         "A\x17"
         "B"},
    };
    for (const Case& c : cases) {
        QString phone, name;
        SplitRecipientEntry(c.entry, phone, name);
        EXPECT_EQ(phone, c.phone);
        EXPECT_EQ(name, QString::fromLatin1(c.name));
    }
    EXPECT_EQ(RecipientEntry(QStringLiteral("0412"), QString()), QStringLiteral("0412"));
    EXPECT_EQ(RecipientEntry(QStringLiteral("0412"), QStringLiteral("Ann")), entry("0412", "Ann"));
}

// A contact with a phone is taken whatever its country's length (Singapore's eight digits);
// whether it is a number is the gate's to say, by name.
TEST(SendTextDrops, ListDropTakesEveryLineWithFourFieldsAndAPhone) {
    // The name is the third field, trimmed: the second line has an empty third field, so it adds
    // its phone alone, and " Bo Lee " becomes "Bo Lee".
    const QString three = QStringLiteral(
        "\t\tAnn Lee\t0412345678\r\tx\t\t0498765432\rLee\tBo\t Bo Lee \t0411111111\r");
    EXPECT_EQ(DroppedRecipientEntries(three),
              (QStringList{entry("0412345678", "Ann Lee"), QStringLiteral("0498765432"),
                           entry("0411111111", "Bo Lee")}));
    // No phone, plain text and short lines add nothing.
    EXPECT_TRUE(DroppedRecipientEntries(QStringLiteral("\t\tAnn\t \r0412345678\r")).isEmpty());
    EXPECT_EQ(DroppedRecipientEntries(QStringLiteral("\t\tMei\t81234567\r")),
              QStringList{entry("81234567", "Mei")});
    // The last line keeps its contact even without the final CR, and CR LF endings read alike.
    EXPECT_EQ(DroppedRecipientEntries(QStringLiteral("\t\tAnn\t0412345678\r\n\t\tBob\t0422222222")),
              (QStringList{entry("0412345678", "Ann"), entry("0422222222", "Bob")}));
}

TEST(SendTextDrops, NumberBoxTakesTheFirstLineWhenItHasAPhone) {
    // Both outputs start as "keep"; the checks show that a refused drop leaves phone untouched.
    QString name = QStringLiteral("keep"), phone = QStringLiteral("keep");
    EXPECT_FALSE(NumberBoxDrop(QStringLiteral("\t\tAnn\t\r"), name, phone));
    EXPECT_FALSE(NumberBoxDrop(QStringLiteral("0412345678"), name, phone));
    EXPECT_FALSE(NumberBoxDrop(QString(), name, phone));
    EXPECT_EQ(phone, QStringLiteral("keep"));
    // Only the first line is read; Bob on the second line is ignored.
    EXPECT_TRUE(
        NumberBoxDrop(QStringLiteral("\t\tAnn\t0412345678\r\t\tBob\t0422222222\r"), name, phone));
    EXPECT_EQ(name, QStringLiteral("Ann"));
    EXPECT_EQ(phone, QStringLiteral("0412345678"));
}

TEST(SendTextAutoSign, TypedListAndContactTextsJoinWithTheServiceBreak) {
    // Fields go endOn, endText, startOn, startText, so "Bye" is the end text and "Hi" the start
    // text.
    AutoSignTexts sign{true, QStringLiteral("Bye"), true, QStringLiteral("Hi")};
    // Trailing blanks go before the texts are added, and the CR LF inside becomes "||".
    EXPECT_EQ(TypedRecipientMessage(QStringLiteral("a\r\nb  "), sign),
              QStringLiteral("Hi||a||b||Bye"));
    // Only the pair CR LF becomes "||"; a lone CR or LF stays as it is.
    EXPECT_EQ(WireMessage(QStringLiteral("a\rb\nc\r\nd")), QStringLiteral("a\rb\nc||d"));
    // The window-signed form keeps CR LF before the end text; it becomes "||" only in WireMessage.
    EXPECT_EQ(WindowSignedMessage(QStringLiteral("m"), sign), QStringLiteral("Hi||m\r\nBye"));
    // Blank texts and a grey or clear box add nothing.
    const std::vector<AutoSignTexts> none{
        {true, QStringLiteral("  "), true, QString()},
        {false, QStringLiteral("Bye"), false, QStringLiteral("Hi")},
    };
    for (const auto& s : none) {
        EXPECT_EQ(TypedRecipientMessage(QStringLiteral("m"), s), QStringLiteral("m"));
        EXPECT_EQ(WindowSignedMessage(QStringLiteral("m"), s), QStringLiteral("m"));
    }
    EXPECT_EQ(
        ContactSignedMessage(QStringLiteral("m"), QStringLiteral("Dr"), QStringLiteral("Clinic")),
        QStringLiteral("Dr||m\r\nClinic"));
    EXPECT_EQ(ContactSignedMessage(QStringLiteral("m"), QStringLiteral(" "), QString()),
              QStringLiteral("m"));
}

TEST(SendTextAutoSign, ResendStripsTheWindowTextsAsTheyAreNow) {
    const AutoSignTexts sign{true, QStringLiteral("Bye"), true, QStringLiteral("Hi")};
    // The start text with its "||" comes off the front and "||" with the end text off the back;
    // text without them comes back unchanged.
    EXPECT_EQ(StripWindowAutoSign(QStringLiteral("Hi||a||b||Bye"), sign), QStringLiteral("a||b"));
    EXPECT_EQ(StripWindowAutoSign(QStringLiteral("a||b"), sign), QStringLiteral("a||b"));
    // Compared in exact case; with the box off nothing is taken.
    EXPECT_EQ(StripWindowAutoSign(QStringLiteral("a||bye"), sign), QStringLiteral("a||bye"));
    EXPECT_EQ(
        StripWindowAutoSign(QStringLiteral("a||Bye"), {false, QStringLiteral("Bye"), false, {}}),
        QStringLiteral("a||Bye"));
}

TEST(SendTextReplies, PushedTextFromCellsAndRecentLines) {
    QString from, reply;
    // from is the text between "From:" and "Message:", untrimmed, so it keeps its trailing blank;
    // reply is everything after "Message:", with "||" kept.
    PushedReplyParts(QStringLiteral("ID: 7 From:0412345678 - Ann Message:See you||soon"), from,
                     reply);
    EXPECT_EQ(from, QStringLiteral("0412345678 - Ann "));
    EXPECT_EQ(reply, QStringLiteral("See you||soon"));
    PushedReplyParts(QStringLiteral("no markers"), from, reply);
    EXPECT_TRUE(from.isEmpty());
    EXPECT_TRUE(reply.isEmpty());

    // The leading blank goes, " - " becomes blank, separator and blank, and one blank is added at
    // the end.
    EXPECT_EQ(ReplyFromCellEntry(QStringLiteral(" 0412345678 - Ann Lee")),
              QStringLiteral("0412345678 ") + EntrySeparator + QStringLiteral(" Ann Lee "));
    EXPECT_EQ(ReplyFromCellEntry(QStringLiteral("0412345678")), QStringLiteral("0412345678 "));

    // 14:07 shows in 12-hour form as 02:07 PM, with the date as day/month/year.
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
    const QString unread =
        RecentReplyText(QStringLiteral("0412"), QStringLiteral("Ann"), when, false);
    EXPECT_EQ(unread, QStringLiteral(">> 05/03/2024 02:07 PM  From : 0412 - Ann"));
    EXPECT_EQ(RecentReplyEntry(unread),
              QStringLiteral("0412 ") + EntrySeparator + QStringLiteral(" Ann"));
    // The read form with no name gives the phone, a blank and the separator.
    EXPECT_EQ(RecentReplyEntry(RecentReplyText(QStringLiteral("0412"), {}, when, true)),
              QStringLiteral("0412 ") + EntrySeparator);
    EXPECT_TRUE(RecentReplyEntry(QStringLiteral("nothing here")).isEmpty());
}

TEST(SendTextDates, StoredDatesBecomeGridTextAndReadBack) {
    // The date 1899-12-30 at midnight, in any of its stored forms, is an unset date and shows
    // empty; the same day at 09:15 is a real value.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"2024-03-05 14:07:00", "05/03/2024 02:07 PM"},
        {"2024-03-05 00:30:00", "05/03/2024 12:30 AM"},
        {"2024-03-05 12:00:00", "05/03/2024 12:00 PM"},
        {"2024-03-05T09:15", "05/03/2024 09:15 AM"},
        {"", ""},
        {"garbage", ""},
        // the date 0 is a date never set
        {"1899-12-30 00:00:00", ""},
        {"1899-12-30 00:00", ""},
        {"1899-12-30T00:00:00", ""},
        {"1899-12-30 09:15:00", "30/12/1899 09:15 AM"},
    };
    for (const auto& [stored, grid] : cases) {
        EXPECT_EQ(StoredDateToGrid(QString::fromLatin1(stored)), QString::fromLatin1(grid))
            << stored;
        QDateTime back;
        // Each non-empty grid text must read back and turn into the same grid text, so the two
        // conversions agree.
        if (*grid) {
            ASSERT_TRUE(ReadGridDate(QString::fromLatin1(grid), back));
            EXPECT_EQ(StoredDateToGrid(back.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
                      QString::fromLatin1(grid));
        }
    }
    // StoredYear still gives 1899 for the unset date; sentQuery's test for a year above 2000 turns
    // such a delivery into "Immediate".
    EXPECT_EQ(StoredYear(QStringLiteral("1899-12-30 00:00:00")), 1899);
    EXPECT_EQ(StoredYear(QString()), 0);
}

TEST(SendTextCancel, RefusesImmediateAndLongPassedDeliveriesWithAThreeMinuteMargin) {
    // Now is 14:10. 02:05 PM is five minutes past and refused; 02:08 PM is two minutes past,
    // inside the three-minute margin, and can still be cancelled. The column caption reads as not
    // delayed.
    const QDateTime now(QDate(2024, 3, 5), QTime(14, 10));
    EXPECT_EQ(CancelRefusal(QStringLiteral("Immediate"), now), NotDelayedMessage);
    EXPECT_EQ(CancelRefusal(QString(), now), NotDelayedMessage);
    EXPECT_EQ(CancelRefusal(QStringLiteral("When To Deliver"), now), NotDelayedMessage);
    EXPECT_EQ(CancelRefusal(QStringLiteral("05/03/2024 02:05 PM"), now), AlreadyPassedMessage);
    EXPECT_EQ(CancelRefusal(QStringLiteral("05/03/2024 02:08 PM"), now), QString());
    EXPECT_EQ(CancelRefusal(QStringLiteral("05/03/2024 11:00 PM"), now), QString());
}

TEST(SendTextCsv, QuotesOnlyTheFieldsThatNeedIt) {
    // Fields with a comma, a quote or a line break are quoted, with inner quotes doubled; an empty
    // last field leaves a trailing comma.
    EXPECT_EQ(CsvRecord({QStringLiteral("a"), QStringLiteral("b,c"), QStringLiteral("say \"hi\""),
                         QStringLiteral("x\r\ny"), QString()}),
              QStringLiteral("a,\"b,c\",\"say \"\"hi\"\"\",\"x\r\ny\","));
    // The date follows the prefix as yy-MM-dd, with ".csv" after it.
    EXPECT_EQ(ExportFileName(QStringLiteral("Replies_log_"), QDate(2024, 3, 5)),
              QStringLiteral("Replies_log_24-03-05.csv"));
}
