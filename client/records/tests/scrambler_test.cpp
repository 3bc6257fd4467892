/*
 * Checks the scrambler in basGeneral: ScrambleText gives letters and digits, each optionally after
 * one dash, UnscrambleText restores the 98 plain characters at lengths up to 9999, and two
 * scrambles of one text differ. Longer texts keep only the last four digits of their length, other
 * characters come back as z, and garbage unscrambles without failing; the wrapping and random
 * helpers are checked too.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QSet>

#include "client/records/basGeneral.h"

namespace {

using namespace basGeneral;

// Every character the scrambler carries: letters, digits, blank, printable punctuation, CR,
// LF and TAB.
QString allowedCharacters() {
    // CR, LF and TAB plus the 95 printable ASCII characters from blank to tilde make 98, the count
    // the first test asserts.
    QString s = QStringLiteral("\r\n\t");
    for (char c = ' '; c <= '~'; ++c) s += QLatin1Char(c);
    return s;
}

QString textOfLength(int length, int seed) {
    const QString pool = allowedCharacters();
    QString s;
    s.reserve(length);
    // A repeatable spread over the pool with no randomness: for i=1 and seed=2 the index is
    // (7+26+0)%98 = 33.
    for (int i = 0; i < length; ++i) s += pool.at((i * 7 + seed * 13 + i / 5) % pool.size());
    return s;
}

bool isScrambledForm(const QString& s) {
    // Each letter or digit may follow one dash, so a doubled or trailing dash fails the match,
    // while the empty string matches.
    static const QRegularExpression form(QStringLiteral("^(?:-?[A-Za-z0-9])*$"));
    return form.match(s).hasMatch();
}

TEST(Scrambler, EveryAllowedCharacterSurvivesARoundTripAtManyLengths) {
    const QString all = allowedCharacters();
    ASSERT_EQ(all.size(), 98);
    EXPECT_EQ(UnscrambleText(ScrambleText(all)), all);
    for (int length : {1, 2, 3, 4, 97, 98, 99, 1000, 9998, 9999}) {
        const QString text = textOfLength(length, length);
        const QString scrambled = ScrambleText(text);
        EXPECT_TRUE(isScrambledForm(scrambled)) << length;
        EXPECT_EQ(UnscrambleText(scrambled), text) << length;
    }
}

TEST(Scrambler, TwoScramblesOfOneTextDifferAndBothComeBack) {
    const QString text = QStringLiteral("Server=db;User Id=sa;Password=p@ss w0rd!\r\n");
    const QString a = ScrambleText(text), b = ScrambleText(text);
    EXPECT_NE(a, b);
    EXPECT_EQ(UnscrambleText(a), text);
    EXPECT_EQ(UnscrambleText(b), text);
}

TEST(Scrambler, EmptyTextScramblesToEightToTwentyThreeCharactersAndBack) {
    QSet<int> lengths;
    for (int i = 0; i < 400; ++i) {
        const QString s = ScrambleText(QString());
        const int characters = static_cast<int>(s.size() - s.count(QLatin1Char('-')));
        EXPECT_GE(characters, 8);
        EXPECT_LE(characters, 23);
        lengths.insert(characters);
        EXPECT_EQ(UnscrambleText(s), QString());
    }
    EXPECT_TRUE(lengths.contains(8));
    EXPECT_TRUE(lengths.contains(23));
    EXPECT_EQ(UnscrambleText(QString()), QString());
}

TEST(Scrambler, TextsLongerThan9999KeepOnlyTheLastFourDigitsOfTheirLength) {
    // A 10000-character text keeps 0000 as its length, so nothing comes back; 10003 keeps 0003 and
    // yields its first three characters.
    EXPECT_EQ(UnscrambleText(ScrambleText(textOfLength(10000, 1))), QString());
    const QString longer = textOfLength(10003, 2);
    EXPECT_EQ(UnscrambleText(ScrambleText(longer)), longer.left(3));
}

TEST(Scrambler, CharactersOutsideThePlainTableComeBackAsZ) {
    EXPECT_EQ(UnscrambleText(ScrambleText(QStringLiteral("Caf\u00e9 \u20ac1"))),
              QStringLiteral("Cafz z1"));
}

TEST(Scrambler, WrappedTextHoldsTheLengthAndRandomPadding) {
    const QString w = WrapPayload(QStringLiteral("hello"));
    // Three padding characters come first, then the four-digit length at positions 3 to 6, then
    // the payload from position 7; the size bounds leave 1 to 16 characters after it.
    EXPECT_EQ(w.mid(3, 4), QStringLiteral("0005"));
    EXPECT_EQ(w.mid(7, 5), QStringLiteral("hello"));
    EXPECT_GE(w.size(), 13);
    EXPECT_LE(w.size(), 28);
    EXPECT_EQ(UnwrapPayload(w), QStringLiteral("hello"));
    // A length of 9 with only three characters left yields those three, and a length field that is
    // not digits yields nothing.
    EXPECT_EQ(UnwrapPayload(QStringLiteral("abc0009xyz")), QStringLiteral("xyz"));
    EXPECT_EQ(UnwrapPayload(QStringLiteral("abcnone-text")), QString());
}

TEST(Scrambler, RandomNumbersStayInRangeAndReachBothEnds) {
    QSet<int> seen;
    for (int i = 0; i < 5000; ++i) {
        const int n = RandomInt(1, 16);
        ASSERT_GE(n, 1);
        ASSERT_LE(n, 16);
        seen.insert(n);
    }
    EXPECT_EQ(seen.size(), 16);
    EXPECT_EQ(RandomInt(5, 5), 5);
    const QString chars = RandomChars(500);
    EXPECT_EQ(chars.size(), 500);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]*$")).match(chars).hasMatch());
}

TEST(Scrambler, GarbageUnscramblesWithoutFailing) {
    // Too short to hold the wrapping (three characters, four length digits): nothing comes back.
    for (const QString& s : {QStringLiteral("-"), QStringLiteral("abc-"), QStringLiteral("--z-9")})
        EXPECT_EQ(UnscrambleText(s), QString()) << s.toStdString();
    // Longer garbage gives some text, never more than follows the wrapping's first seven.
    for (const QString& s : {QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"),
                             QStringLiteral("x-zzzzzzzzzzzzzzzzzzzzzzzzz")})
        EXPECT_LE(UnscrambleText(s).size(), s.size() - 7) << s.toStdString();
}

}  // namespace
