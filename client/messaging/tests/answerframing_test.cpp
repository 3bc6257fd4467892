// When the text that arrived is a whole answer, the start of one, or the rest of the one before.
#include "client/messaging/answerframing.h"

#include <gtest/gtest.h>

using MSMS::AnswerShape;
using MSMS::TailState;

namespace {

struct ShapeCase {
    const char* pending;
    const char* expected;  // the code of the request awaiting the answer
    AnswerShape shape;
};

TEST(ShapeOfAnswer, NeedsEachKindsLeastLengthAndFixedParts) {
    const QString reply =
        QStringLiteral("06 Ok From: 0412000001 - Ann MessageID:         0 Time Received : ");
    const QString servers = QStringLiteral("05 Ok IP1 127.0.0.1 PRT1 6000 IP2 0.0.0.0 PRT2 0 IP3 ");
    const ShapeCase cases[] = {
        // Acknowledgements and logins: five characters, an exact "Ok".
        {"0", "02", AnswerShape::Incomplete},
        {"02", "02", AnswerShape::Incomplete},
        {"02 O", "02", AnswerShape::Incomplete},
        {"02 Ok", "02", AnswerShape::Whole},
        {"01 Ok Message accepted", "01", AnswerShape::Whole},
        {"01 ok", "01", AnswerShape::Incomplete},  // a refusal: its words follow
        {"01 Error No phone", "01", AnswerShape::OpenTail},
        // The end of the replies: both characters.
        {"9", "06", AnswerShape::Incomplete},
        {"99", "06", AnswerShape::Whole},
        // A sign-up: 27 characters.
        {"51 Ok   7654321   00", "51", AnswerShape::Incomplete},
        {"51 Ok   7654321   000000042", "51", AnswerShape::Whole},
        {"51 Error No more accounts", "51", AnswerShape::OpenTail},
        // A balance: the amount has begun; whole with two decimals.
        {"10 Ok Balance: ", "10", AnswerShape::Incomplete},
        {"10 Ok Balance: 2", "10", AnswerShape::OpenTail},
        {"10 Ok Balance: 25.5", "10", AnswerShape::OpenTail},
        {"10 Ok          25.50", "10", AnswerShape::Whole},
        {"10 Ok Balance: -3.20", "10", AnswerShape::Whole},
        // A status: its label whole and a character of its text, in any case; a status
        // without the label, anything after its "OK".
        {"31 OK", "31", AnswerShape::Whole},  // a bare answer is whole at once
        {"31 OK   ", "31", AnswerShape::OpenTail},
        {"10 Ok", "10", AnswerShape::Whole},
        {"10 Ok  ", "10", AnswerShape::OpenTail},
        {"31 OK S", "31", AnswerShape::Incomplete},
        {"31 OK STATUS reporte", "31", AnswerShape::Incomplete},
        {"31 OK STATUS reported as :", "31", AnswerShape::Incomplete},
        {"31 OK STATUS reported as :D", "31", AnswerShape::OpenTail},
        {"31 oK D", "31", AnswerShape::OpenTail},
        // A bare "Ok": whole at five characters; with words after it, open.
        {"21 Ok", "21", AnswerShape::Whole},
        {"21 Ok Message 5 cancelled", "21", AnswerShape::OpenTail},
        // A refusal of two letters likewise, where the line stays open for the words; an
        // acknowledgement's refusal waits for its words.
        {"21 No", "21", AnswerShape::Whole},
        {"21 Er", "21", AnswerShape::Whole},
        {"10 No", "10", AnswerShape::Whole},
        {"01 Er", "01", AnswerShape::Incomplete},
        {"57 No", "57", AnswerShape::Incomplete},
        // A payment reference: the biller code's ten columns and a character of the reference.
        {"58 123456    ", "58", AnswerShape::Incomplete},
        {"58 123456    0", "58", AnswerShape::OpenTail},
        // Another code: its words.
        {"00 Er", "58", AnswerShape::Incomplete},
        {"00 Err", "58", AnswerShape::OpenTail},
        // Text no answer begins with: at once.
        {"g", "01", AnswerShape::Whole},
        {"0x", "01", AnswerShape::Whole},
        {"\x01\xff", "06", AnswerShape::Whole},
    };
    for (const ShapeCase& c : cases)
        EXPECT_EQ(MSMS::ShapeOfAnswer(QString::fromLatin1(c.pending), QLatin1String(c.expected)),
                  c.shape)
            << c.pending;

    // A reply: its markers; a server list: its six labels and the last port begun.
    EXPECT_EQ(MSMS::ShapeOfAnswer(reply, QStringLiteral("06")), AnswerShape::Incomplete);
    EXPECT_EQ(MSMS::ShapeOfAnswer(reply + QStringLiteral("05/03/2024 14:07    Messag"),
                                  QStringLiteral("06")),
              AnswerShape::Incomplete);
    // Its fields without the text's first character: that text may look like anything.
    EXPECT_EQ(MSMS::ShapeOfAnswer(reply + QStringLiteral("05/03/2024 14:07    Message:"),
                                  QStringLiteral("06")),
              AnswerShape::Incomplete);
    EXPECT_EQ(MSMS::ShapeOfAnswer(reply + QStringLiteral("05/03/2024 14:07    Message:9"),
                                  QStringLiteral("06")),
              AnswerShape::OpenTail);
    EXPECT_EQ(MSMS::ShapeOfAnswer(servers + QStringLiteral("0.0.0.0 PRT3 "), QStringLiteral("05")),
              AnswerShape::Incomplete);
    EXPECT_EQ(MSMS::ShapeOfAnswer(servers + QStringLiteral("0.0.0.0 PRT3 0"), QStringLiteral("05")),
              AnswerShape::OpenTail);
}

struct TailCase {
    const char* name;
    TailState before;
    const char* pending;
    const char* rest;  // dropped as the rest of the answer before; nullptr none
    const char* left;  // what stays pending
    TailState after;
};

TEST(SplitTail, TellsTheRestOfAnAnswerFromTheNextAnswer) {
    const TailCase cases[] = {
        {"rest after Ok", TailState::Possible, " Logged in", " Logged in", "", TailState::Begun},
        {"rest then answer", TailState::Possible, " Logged in01 Ok Message", " Logged in",
         "01 Ok Message", TailState::None},
        // Whatever cannot begin the awaited answer is the rest, however late it comes.
        {"rest continued", TailState::Begun, "ged in", "ged in", "", TailState::Begun},
        {"garbage", TailState::Begun, "#%&! zz", "#%&! zz", "", TailState::Begun},
        {"a number in the rest", TailState::Begun, "10 tomorrow", "10 tomorrow", "",
         TailState::Begun},
        {"a code without an answer's word", TailState::Begun, "12 zz", "12 zz", "",
         TailState::Begun},
        {"a code, the word still to come", TailState::Begun, "12 ", nullptr, "12 ",
         TailState::Begun},
        {"answer code coming", TailState::Begun, "ged in01 O", "ged in", "01 O", TailState::Begun},
        {"rest continued, then the answer", TailState::Begun, "ged in01 Ok", "ged in", "01 Ok",
         TailState::None},
        {"start of the answer", TailState::Begun, "0", nullptr, "0", TailState::Begun},
        {"the answer", TailState::Begun, "01 Ok", nullptr, "01 Ok", TailState::None},
        {"a refusal", TailState::Begun, "01 Error", nullptr, "01 Error", TailState::None},
        // Another code with an answer's first word is an answer, taken by its rule.
        {"another code", TailState::Begun, "00 Error", nullptr, "00 Error", TailState::None},
        {"another code's acceptance", TailState::Begun, "02 ok Logged", nullptr, "02 ok Logged",
         TailState::None},
        {"no blank after Ok", TailState::Possible, "garbage", nullptr, "garbage", TailState::None},
        // Junk before the answer, or a garbled answer: the caller tells by what follows.
        {"a control character", TailState::Begun, "\x01zz", "\x01zz", "", TailState::Begun},
        {"a control character after Ok", TailState::Possible, "\x01zz", nullptr, "\x01zz",
         TailState::None},
        // Line ends after an answer end it, even after a bare "Ok".
        {"a line end after Ok", TailState::Possible, "\r\n", "\r\n", "", TailState::Begun},
        {"a line feed after its text", TailState::Begun, "\n", "\n", "", TailState::Begun},
        {"nothing expected", TailState::None, " Logged in", nullptr, " Logged in", TailState::None},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.name);
        QString pending = QString::fromLatin1(c.pending);
        TailState tail = c.before;
        const auto rest = MSMS::SplitTail(pending, QStringLiteral("01"), tail);
        EXPECT_EQ(rest.has_value(), c.rest != nullptr);
        if (rest && c.rest) {
            EXPECT_EQ(*rest, QLatin1String(c.rest));
        }
        EXPECT_EQ(pending, QLatin1String(c.left));
        EXPECT_EQ(tail, c.after);
    }
    // While replies are collected only the awaited answers end the rest: a reply's text may go on
    // like another answer. "99" where an answer can start is the end of the replies, after a
    // reply's text as after the login's answer, with the service's words behind it or not; a
    // reply's head behind it in the same read shows it was that text going on.
    struct ReplyCase {
        const char* pending;
        bool afterText;
        const char* rest;  // nullptr none
        const char* left;
    };
    for (const ReplyCase c :
         {ReplyCase{"12 OK thanks", true, "12 OK thanks", ""},
          ReplyCase{"01 Ok", true, "01 Ok", ""},
          ReplyCase{"06 12 34 56 78", true, "06 12 34 56 78", ""},
          ReplyCase{"\r\nSee you", true, "\r\nSee you", ""},
          ReplyCase{"99 No more replies", true, nullptr, "99 No more replies"},
          ReplyCase{"99 06 Ok From: 1 Message:Hi", true, "99 06 Ok From: 1 Message:Hi", ""},
          ReplyCase{"99", true, nullptr, "99"},
          ReplyCase{"9", true, nullptr, "9"}, ReplyCase{"9999", true, nullptr, "9999"},
          ReplyCase{"99\x01\xff", true, nullptr, "99\x01\xff"},
          ReplyCase{" more99", true, " more99", ""},
          // Behind a reply's text a head inside the late text is the sender's text until the
          // awaited answer follows it: held whole, a forwarded reply too.
          ReplyCase{" more06 Ok From", true, " more06 Ok From", ""},
          ReplyCase{": 06 Ok From: 0412 - Bo MessageID: 7 Message:Lunch?", true,
                    ": 06 Ok From: 0412 - Bo MessageID: 7 Message:Lunch?", ""},
          ReplyCase{" more06 Ok From", false, " more", "06 Ok From"},
          ReplyCase{"06 Ok From", true, nullptr, "06 Ok From"},
          // A reply's head is its code, any byte and "Ok" exactly: these are the text of the
          // reply before; "06 Ok" with anything behind it begins the awaited reply.
          ReplyCase{"06 Error Not", true, "06 Error Not", ""},
          ReplyCase{"06 OK thanks", true, "06 OK thanks", ""},
          ReplyCase{"06 Ok99", true, nullptr, "06 Ok99"}, ReplyCase{"06123456", true, "06123456", ""},
          ReplyCase{" more06 Ok", true, " more06 Ok", ""}, ReplyCase{"06 ", true, nullptr, "06 "},
          ReplyCase{" more99", false, " more", "99"}, ReplyCase{"99", false, nullptr, "99"}}) {
        SCOPED_TRACE(c.pending);
        QString pending = QString::fromLatin1(c.pending);
        TailState tail = TailState::Begun;
        const auto rest = MSMS::SplitTail(pending, QStringLiteral("06"), tail, c.afterText);
        EXPECT_EQ(rest.has_value(), c.rest != nullptr);
        if (rest && c.rest) {
            EXPECT_EQ(*rest, QLatin1String(c.rest));
        }
        EXPECT_EQ(pending, QLatin1String(c.left));
    }

    // A reply whose text has not come: not to be taken as one at the answer limit.
    EXPECT_TRUE(MSMS::IsReplyInProgress(QStringLiteral("06 Ok Fr"), QStringLiteral("06")));
    EXPECT_TRUE(MSMS::IsReplyInProgress(QStringLiteral("06 Ok From: 0412 MessageID: 5 Time"),
                                        QStringLiteral("06")));
    EXPECT_FALSE(
        MSMS::IsReplyInProgress(QStringLiteral("06 Ok From: 0412 Message:"), QStringLiteral("06")));
    EXPECT_FALSE(
        MSMS::IsReplyInProgress(QStringLiteral("06 Ok garbled reply"), QStringLiteral("06")));

    // With nothing awaited (a one-shot's last answer) all that comes is the rest, even after a
    // bare refusal.
    QString pending = QStringLiteral("01 vered");
    TailState tail = TailState::Begun;
    EXPECT_EQ(MSMS::SplitTail(pending, QString(), tail), QStringLiteral("01 vered"));
    EXPECT_EQ(tail, TailState::Begun);
    pending = QStringLiteral("ror Message not found");
    tail = TailState::Possible;
    EXPECT_EQ(MSMS::SplitTail(pending, QString(), tail), QStringLiteral("ror Message not found"));
}

// Text held as an answer's rest that no awaited answer followed: where the answer in it begins.
TEST(LastAnswerStart, FindsTheLastPlaceTheAwaitedAnswerMayBegin) {
    struct Case {
        const char* held;
        const char* expected;
        QList<qsizetype> pieces;  // where each read began
        qsizetype at;
    };
    const Case cases[] = {
        {"99 bottles", "06", {0}, 0},
        {"ok 99 bottles", "06", {0}, 3},
        {"at 99 Main St99", "06", {0, 13}, 13},
        {"06 12 34 56 7899", "06", {0, 14}, 14},
        // The end of the replies closes the held text whatever digit comes before it.
        {"06 12 34 56 7899", "06", {0}, 14},
        {"See you at 1099", "06", {0}, 13},
        {"06 12 34 56 78", "06", {0}, -1},  // a number going on
        // A reply's fields begin wherever they stand, behind a number too.
        {"See you at 1006 Ok From: 0412", "06", {0}, 13},
        {": 06 Ok From: 0412 Message:Hi06 Ok From: 0413", "06", {0}, 29},
        {"12 OK thanks", "06", {0}, -1},
        {"Server busy, try later", "01", {0}, -1},
        {"ged in01 Error No phone", "01", {0}, 6},
        {"", "01", {}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            MSMS::LastAnswerStart(QString::fromLatin1(c.held), QLatin1String(c.expected), c.pieces),
            c.at)
            << c.held;
    EXPECT_TRUE(MSMS::OnlyLineEnds(u"\r\n"));
    EXPECT_TRUE(MSMS::OnlyLineEnds(u"\n"));
    EXPECT_FALSE(MSMS::OnlyLineEnds(u"\r\nSee you"));
    EXPECT_FALSE(MSMS::OnlyLineEnds(u""));
}

// Where an answer can start (after its request went): junk runs to a head behind its last byte
// that no answer of the service's holds, so a head inside junk begins nothing; NULs and line ends
// in front of an answer are neither.
TEST(AnswerAfterJunk, BeginsTheAnswerOnlyBehindTheJunk) {
    struct Case {
        QString read;
        const char* expected;
        qsizetype at;  // -1 all junk
    };
    const QString soh = QString(QChar(1));
    const QString ff = QString(QChar(0xFF));
    const QString stx = QString(QChar(2));
    const Case cases[] = {
        {soh + ff + QStringLiteral("99") + stx, "06", -1},
        {soh + ff + QStringLiteral("06 Ok From: 0412 - Eve MessageID:") + stx, "06", -1},
        {soh + ff + QStringLiteral("01 Ok") + stx, "01", -1},
        {soh + ff + QStringLiteral("02 Ok Logged in") + stx, "02", -1},
        {soh + ff + QStringLiteral("10 Ok Balance: 9.99") + stx, "10", -1},
        {soh + ff + QStringLiteral("58 1234567890ref") + stx, "58", -1},
        // Junk, then the answer in the same read.
        {QString(QChar(0)) + ff + QChar(7) + QStringLiteral("ga01 Ok Message accepted"), "01", 5},
        {soh + QStringLiteral("99"), "06", 1},
        {soh + QStringLiteral("06 Ok From: 0412"), "06", 1},
        {soh + QStringLiteral("x01 Error No phone"), "01", 2},
        {soh + QStringLiteral("58 1234567890ref"), "58", 1},
        // Digits running on are no code; neither is a code without an answer's word.
        {soh + QStringLiteral("701 Ok"), "01", -1},
        {soh + QStringLiteral("01 zz"), "01", -1},
        {soh + QStringLiteral("garbage"), "01", -1},
        // Too short to tell: a head may be coming.
        {soh + QStringLiteral("01 O"), "01", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MSMS::AnswerAfterJunk(c.read, QLatin1String(c.expected)), c.at)
            << c.read.toStdString() << " awaiting " << c.expected;
    EXPECT_EQ(MSMS::PaddingEnd(QString(QChar(0)) + QStringLiteral("\0\r\n02 Ok")), 4);
    EXPECT_EQ(MSMS::PaddingEnd(u"02 Ok"), 0);
    EXPECT_EQ(MSMS::PaddingEnd(u" 02 Ok"), 0);
}

// One row per kind of answer: how it is whole, and whether a field it gives has not come yet.
TEST(AnswerKinds, TellWhetherAnAnswerHasEveryFieldItsKindGives) {
    using Whole = MSMS::AnswerKind::Whole;
    EXPECT_EQ(MSMS::KindOfAnswer(u"01").whole, Whole::AtOk);
    EXPECT_EQ(MSMS::KindOfAnswer(u"51").whole, Whole::AtFields);
    EXPECT_EQ(MSMS::KindOfAnswer(u"06").whole, Whole::AtQuiet);
    EXPECT_TRUE(MSMS::KindOfAnswer(u"06").endsCollection());
    EXPECT_TRUE(MSMS::KindOfAnswer(u"31").last);
    EXPECT_EQ(MSMS::KindOfAnswer(u"31").okCase, Qt::CaseInsensitive);
    EXPECT_EQ(MSMS::KindOfAnswer(u"44").whole, Whole::AtQuiet);  // any other code

    struct Case {
        const char* answer;
        const char* code;
        bool whole;
    };
    const Case cases[] = {
        {"10 Ok Balance: 25.50", "10", true},
        {"10 Ok          2", "10", false},
        {"10 Ok", "10", false},
        {"10 Ok Balance: 25.5", "10", false},
        {"10 Ok Balance: 3", "10", false},
        {"10 Ok Balance: - 1", "10", false},
        // The amount's reading stops inside what came: nothing more belongs to it.
        {"10 Ok Balance: ten dollars", "10", true},
        {"10 Ok Balance: 25.5 AUD", "10", true},
        {"10 Ok Balance: $25.5", "10", true},
        {"10 Ok Balance: 1.2.", "10", true},
        {"10 Error Not logged in", "10", true},  // a refusal's words need no field
        {"31 OK STATUS reported as :Delivered", "31", true},
        {"31 OK ", "31", false},
        {"31 OK STATUS reported as :", "31", false},
        {"31 OK STATUS rep", "31", false},
        {"31 ok STATUS reported as : x", "31", true},
        // The label is the report's own, and five characters are the empty status.
        {"31 OK Delivered", "31", true},
        {"31 OK", "31", true},
        // The cancel's words may be none.
        {"21 Ok", "21", true},
        {"21 Ok ", "21", true},
        {"21 Ok Message 5 cancelled", "21", true},
        {"01 Ok", "01", true},
        {"51 Ok   7654321   00", "51", false},
        {"51 Ok   7654321   000000042", "51", true},
        {"06 Ok From: 0412 - Ann MessageID:         0 Time Received : 05/03/2024 14:07    Message:",
         "06", false},
        {"06 Ok From: 0412 - Ann MessageID:         0 Time Received : 05/03/2024 14:07    "
         "Message:9",
         "06", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MSMS::FieldsWhole(QString::fromLatin1(c.answer), QString::fromLatin1(c.code)),
                  c.whole)
            << c.answer;

    // "Message:" that ends the header, not one in the sender's name; the end of the replies
    // is "99" alone.
    const QString named = QStringLiteral(
        "06 Ok From: 0412 - Message: Ann MessageID:         0 Time Received : 05/03/2024 14:07    "
        "Message:Hi");
    EXPECT_EQ(MSMS::ReplyTextFrom(named), named.size() - 2);
    EXPECT_EQ(MSMS::ReplyTextFrom(u"06 Ok From: 0412 - Ann MessageID:   "), -1);
    EXPECT_TRUE(MSMS::IsEndOfReplies(u"99", u"06"));
    EXPECT_FALSE(MSMS::IsEndOfReplies(u"9999", u"06"));
    EXPECT_FALSE(MSMS::IsEndOfReplies(u"99", u"01"));
}

// An answer the connection ended: whether it stopped in front of what it gives, so that nothing
// may be made of it, or gives what came, however short.
TEST(AnswerKinds, TellAnAnswerCutBeforeWhatItGives) {
    struct Case {
        const char* answer;
        const char* code;
        bool cut;
    };
    const Case cases[] = {
        {"10 Ok", "10", true},
        {"10 Ok Bal", "10", true},
        {"10 Ok Balance:", "10", true},
        {"10 Ok Balance: ", "10", true},
        {"10 Ok Balance: 2", "10", false},
        {"10 Ok Balance: ten dollars", "10", false},
        {"10 Error Not logged in", "10", false},
        {"31 OK", "31", false},  // the empty status
        {"31 OK ", "31", true},
        {"31 OK STAT", "31", true},
        {"31 ok STATUS rep", "31", true},
        {"31 OK STATUS reported as :", "31", true},
        {"31 OK STATUS reported as :D", "31", false},
        {"31 OK Delivered", "31", false},
        {"05 Ok IP1 127.0.0.1 PRT1 6000 IP2 ", "05", true},
        {"05 Ok IP1 a PRT1 1 IP2 b PRT2 2 IP3 c PRT3 ", "05", true},
        {"05 Ok IP1 a PRT1 1 IP2 b PRT2 2 IP3 c PRT3 6", "05", false},
        {"58 12345", "58", true},
        {"58 1234567890", "58", false},
        {"21 Ok", "21", false},
        {"02 Ok", "02", false},
        {"06 Ok From: 0412", "06", false},  // a reply's header is told apart on its own
    };
    for (const Case& c : cases)
        EXPECT_EQ(MSMS::CutInFixedParts(QString::fromLatin1(c.answer), QString::fromLatin1(c.code)),
                  c.cut)
            << c.answer;
}

// The head of every answer as the layout gives it: the code, column 3 not examined (any byte)
// and the word; a reply's head is "06", any byte and "Ok" exactly, its markers wherever they
// stand behind it.
TEST(HeadForm, ColumnThreeIsAnyByteAndTheWordFollowsIt) {
    using MSMS::Begins;
    struct Case {
        const char* text;
        const char* code;
        const char* word;
        Begins begins;
    };
    const Case cases[] = {
        {"02 Ok", "02", "Ok", Begins::Yes},
        {"02\tOk Logged in", "02", "Ok", Begins::Yes},
        {"02:Ok", "02", "Ok", Begins::Yes},
        {"02-Ok", "02", "Ok", Begins::Yes},
        {"02\t", "02", "Ok", Begins::Maybe},
        {"02:O", "02", "Ok", Begins::Maybe},
        {"0", "02", "Ok", Begins::Maybe},
        {"02 OK", "02", "Ok", Begins::No},
        {"03:Ok", "02", "Ok", Begins::No},
        {"01 Refused", "01", "Error", Begins::No},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MSMS::HeadForm(QString::fromLatin1(c.text), QLatin1String(c.code),
                                 QLatin1String(c.word)),
                  c.begins)
            << c.text;

    struct Reply {
        const char* text;
        bool reply;
        bool inProgress;  // its "Message:" has not come
    };
    const Reply replies[] = {
        {"06 Ok From: 0412 MessageID: 1 Message:Hi", true, false},
        {"06:Ok From: 0412 Message:Hi", true, false},
        {"06\tOk Reply 1 From: 0412 Message:Hi", true, false},
        {"06 Ok\r\nFrom: 0412 Message:", true, false},
        {"06 Ok Reply 1 From: 0412 MessageID:", true, true},
        {"06:O", false, true},
        {"06 OK From: 0412 Message:Hi", false, false},
        {"99 No more replies", false, false},
    };
    for (const Reply& r : replies) {
        const QString t = QString::fromLatin1(r.text);
        EXPECT_EQ(MSMS::IsReplyAnswer(t), r.reply) << r.text;
        EXPECT_EQ(MSMS::IsReplyInProgress(t, QStringLiteral("06")), r.inProgress) << r.text;
    }
    // Behind a reply's text, the head of the next one is found wherever it stands; behind a
    // digit only with its markers behind it.
    const QString two = QStringLiteral("06 Ok From: 1 Message:Room 12") +
                        QStringLiteral("06:Ok Reply 2 From: 2 Message:Yes");
    EXPECT_EQ(MSMS::LastReplyHead(two), two.indexOf(QLatin1String("06:Ok")));
    EXPECT_EQ(MSMS::LastReplyHead(QStringLiteral("06 Ok From: 1 Message:call 0406 Ok")), 0);
    // The end of the replies with the service's words behind it is whole.
    EXPECT_EQ(MSMS::ShapeOfAnswer(QStringLiteral("99 No more replies"), QStringLiteral("06")),
              AnswerShape::Whole);
    EXPECT_EQ(MSMS::JunkInAnswer(QStringLiteral("02\tOk Logged in")), -1);
    EXPECT_EQ(MSMS::JunkInAnswer(QStringLiteral("02 Ok Logged\x01in")), 12);
    EXPECT_EQ(MSMS::JunkInAnswer(QStringLiteral("31 OK Delivered\t")), 15);
}

}  // namespace
