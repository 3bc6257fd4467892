/*
 * Checks the byte-text helpers on fixed cases: number readers, comparisons, searches, in-place
 * splits, padded copies, overlapping moves, hex pairs and splitting a header line into name and
 * value.
 */
#include "acctlink/base/bytetext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/dynstring.h"

using namespace acctlink;

TEST(ByteText, NumberReaders) {
    struct Case {
        const char* text;
        int toInt;
        int hexToInt;
    };
    // The readers stop at the first unusable byte and skip no blanks, so " 12" is 0. The hex
    // reader takes only upper-case letters, so "1f" is 1, and "-12x" is -0x12 = -18. "4294967297"
    // is 2^32 + 1: the decimal reader wraps it to 1, and the hex reader keeps its low 32 bits.
    for (const Case& c : std::vector<Case>{{"1F", 1, 31},
                                           {"1f", 1, 1},
                                           {" 12", 0, 0},
                                           {"-12x", -12, -18},
                                           {"+7", 7, 7},
                                           {"", 0, 0},
                                           {"abc", 0, 0},
                                           {"4294967297", 1, static_cast<int>(0x94967297u)}}) {
        EXPECT_EQ(StrToInt(c.text), c.toInt) << c.text;
        EXPECT_EQ(StrHexToInt(c.text), c.hexToInt) << c.text;
    }
    EXPECT_EQ(StrToLong("-99"), -99);
    EXPECT_EQ(StrToInt(nullptr), 0);
}

TEST(ByteText, Comparisons) {
    EXPECT_EQ(StrCompareNoCase("CodePage", "codepage"), 0);
    // Only ASCII letters fold, so the two accented bytes differ. Bytes compare as unsigned, so
    // 0xFF sorts after 'a'.
    EXPECT_NE(StrCompareNoCase("\xC9", "\xE9"), 0);
    EXPECT_LT(StrCompareNoCase("a", "b"), 0);
    EXPECT_GT(StrCompareNoCase("\xFF", "a"), 0);
    EXPECT_EQ(StrCompareN("abc", "abd", 2), 0);
    EXPECT_NE(StrCompareN("abc", "abd", 3), 0);
    EXPECT_EQ(StrCompareN("x", "y", 0), 0);
}

TEST(ByteText, FindsSplitsAndCopies) {
    const char* text = "hello";
    EXPECT_EQ(StrFindChar(text, 'l'), text + 2);
    EXPECT_EQ(StrFindChar(text, 0), text + 5);
    EXPECT_EQ(StrFindChar(text, 'z'), nullptr);
    EXPECT_EQ(StrFind(text, ""), text);
    EXPECT_EQ(StrFind(text, "lo"), text + 3);
    EXPECT_EQ(StrLength(nullptr), 0);
    char buffer[] = "key=value";
    // The '=' becomes a terminator, which leaves "key" in the buffer; with no separator the
    // returned value is empty.
    EXPECT_STREQ(StrSplitAt(buffer, '='), "value");
    EXPECT_STREQ(buffer, "key");
    char none[] = "abc";
    EXPECT_STREQ(StrSplitAt(none, '='), "");
    char padded[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    // A short source is padded with zero bytes up to the count. A longer one is cut there with no
    // terminator, and the byte after the count is never touched.
    StrCopyPadded(padded, "ab", 5);
    EXPECT_EQ(std::string(padded, 6), std::string("ab\0\0\0x", 6));
    StrCopyPadded(padded, "abcdefg", 5);
    EXPECT_EQ(std::string(padded, 6), std::string("abcdex", 6));
    char moving[] = "abcdef";
    // Overlapping bytes move as if through a temporary, so only the 'e' is overwritten.
    MoveBytes(moving + 1, moving, 4);
    EXPECT_STREQ(moving, "aabcdf");
    EXPECT_TRUE(HasHighBit("ab\x80", 3));
    EXPECT_FALSE(HasHighBit("ab\x80", 2));
    EXPECT_EQ(HexPairToByte("fF"), 255);
    EXPECT_EQ(HexPairToByte("4a"), 0x4a);
    EXPECT_EQ(HexPairToByte("g0"), 255);
}

TEST(ByteText, SplitHeaderLine) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
    };
    // A line that starts with a blank continues a header, so its name is empty. A line without a
    // colon is all name. Only the first colon splits, and the blanks after it are skipped.
    for (const Case& c : std::vector<Case>{{"Length:   12", "Length", "12"},
                                           {" continued", "", "continued"},
                                           {"no colon", "no colon", ""},
                                           {"A:\tb: c", "A", "b: c"}}) {
        CDynString line;
        line.Assign(c.line);
        const char* value = SplitHeaderLine(line);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, c.value);
        EXPECT_STREQ(line.GetBuffer(), c.name);
    }
    CDynString empty;
    EXPECT_EQ(SplitHeaderLine(empty), nullptr);
}
