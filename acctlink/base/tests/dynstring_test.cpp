/*
 * Checks CDynString and its shorter variants: the inline buffer and heap growth, edits whose
 * source is the string itself, positions and searches, trimming, number, Base64 and hex text, and
 * UTF-16 conversion. Also checks CStringList's packed entries and their length limit.
 */
#include "acctlink/base/dynstring.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"

using namespace acctlink;

namespace {

// Copies GetLength bytes, so embedded zero bytes take part in the comparisons.
std::string Text(const CDynString& s) { return std::string(s.GetBuffer(), s.GetLength()); }

}  // namespace

TEST(CDynString, MovesToHeapAboveNinetyNineBytesAndBack) {
    CDynString s;
    // 99 bytes fit inline. One more moves the text to the heap with 100 + 50 = 150 bytes, and
    // resizing back to 99 returns it to the inline buffer.
    ASSERT_EQ(s.Resize(99, std::string(99, 'a').c_str()), 0);
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.GetCapacity(), 99);
    ASSERT_EQ(s.AppendChar('b'), 0);
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.GetCapacity(), 150);
    EXPECT_EQ(s.Resize(99), 0);
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.GetCapacity(), 99);
    EXPECT_EQ(Text(s), std::string(99, 'a'));
}

TEST(CDynString, GrowsByHalfTheRequestedLength) {
    CDynString s;
    std::vector<int> capacities;
    for (int i = 0; i < 152; ++i) {
        ASSERT_EQ(s.AppendChar('x'), 0);
        if (capacities.empty() || capacities.back() != s.GetCapacity())
            capacities.push_back(s.GetCapacity());
    }
    // Growth adds half of the needed length: 100 gives 150, and 151 gives 151 + 75 = 226.
    EXPECT_EQ(capacities, (std::vector<int>{99, 150, 226}));
    EXPECT_EQ(Text(s), std::string(152, 'x'));
}

// Appending a part of the string to itself while it grows across the inline limit and while
// its heap block moves: the source must still be read from live storage.
TEST(CDynString, SelfAppendAcrossInlineBoundary) {
    struct Case {
        int start;
        int appendFrom;
        int count;
    };
    // The cases cross the inline limit, start from a full inline buffer, double a heap string so
    // its block moves, and append from near the end.
    for (const Case& c :
         std::vector<Case>{{60, 0, 60}, {99, 10, 80}, {150, 0, 150}, {149, 140, 9}}) {
        CDynString s;
        std::string expected;
        for (int i = 0; i < c.start; ++i) expected += static_cast<char>('a' + i % 26);
        ASSERT_EQ(s.Assign(expected.c_str()), 0);
        ASSERT_EQ(s.Append(s.GetBuffer() + c.appendFrom, c.count), 0);
        expected += expected.substr(c.appendFrom, c.count);
        EXPECT_EQ(Text(s), expected) << c.start << " " << c.appendFrom;
        // Assigning a tail of its own text, larger than the capacity, reads before freeing.
        std::string tail = expected.substr(1);
        ASSERT_EQ(s.Assign(s.GetBuffer() + 1), 0);
        EXPECT_EQ(Text(s), tail);
        ASSERT_EQ(s.AppendBase64(s.GetBuffer(), s.GetLength()), 0);
        ASSERT_EQ(s.AppendHexBytes(s.GetBuffer(), 3), 0);
    }
}

TEST(CDynString, PositionsAndSearches) {
    CDynString s;
    s.Assign("abcd");
    // An empty needle is found at 0 even from a start past the end, but a negative start gives -1.
    // CharAt answers 0 outside the text.
    EXPECT_EQ(s.Find(""), 0);
    EXPECT_EQ(s.Find("", 10), 0);
    EXPECT_EQ(s.Find("", -1), -1);
    EXPECT_EQ(s.Find("cd", 1), 2);
    EXPECT_EQ(s.Find("cd", 3), -1);
    EXPECT_EQ(s.FindChar('d', 4), -1);
    EXPECT_EQ(s.FindChar('d', 3), 3);
    EXPECT_EQ(s.FindChar('a', -1), -1);
    EXPECT_EQ(s.CharAt(-1), 0);
    EXPECT_EQ(s.CharAt(4), 0);
    EXPECT_EQ(s.CharAt(1), 'b');
    EXPECT_TRUE(s.StartsWith(""));
    EXPECT_TRUE(s.EndsWith("cd"));
    EXPECT_FALSE(s.EndsWith("xabcd"));
    // Mid refuses a start below zero or at the length and leaves the text alone. Its second
    // argument acts as an end clipped to the length: Mid(1, 100) keeps "bcd", and Mid(2, 1), which
    // ends before it starts, empties it.
    EXPECT_EQ(s.Mid(4, 5), Result::PositionOutOfRange);
    EXPECT_EQ(s.Mid(-1, 2), Result::PositionOutOfRange);
    EXPECT_EQ(Text(s), "abcd");
    EXPECT_EQ(s.Mid(1, 100), 0);
    EXPECT_EQ(Text(s), "bcd");
    EXPECT_EQ(s.Mid(2, 1), 0);
    EXPECT_EQ(Text(s), "");
}

TEST(CDynString, EqualsStopsAtEmbeddedNulOnlyWithoutCount) {
    CDynString s;
    // Without a count, Equals stops at the zero byte, so "ab" matches; with a count, the whole
    // length must match.
    s.AssignN("ab\0c", 4);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_TRUE(s.Equals("ab"));
    EXPECT_FALSE(s.Equals("ab", 2));
    EXPECT_TRUE(s.Equals("ab\0c", 4));
}

TEST(CDynString, TrimsAndEdits) {
    struct Case {
        const char* input;
        std::string trimmed;
        std::string blanksTrimmed;
    };
    // Trim(' ') removes only spaces, while TrimBlanks also drops the tab, 0xE9 and 0x01 at the
    // ends.
    for (const Case& c : std::vector<Case>{{"   ", "", ""},
                                           {" a b ", "a b", "a b"},
                                           {"\t\xE9x\x01", "\t\xE9x\x01", "x"},
                                           {"", "", ""}}) {
        CDynString s;
        s.Assign(c.input);
        s.Trim(' ');
        EXPECT_EQ(Text(s), c.trimmed) << c.input;
        s.Assign(c.input);
        s.TrimBlanks();
        EXPECT_EQ(Text(s), c.blanksTrimmed) << c.input;
    }
    CDynString s;
    s.Assign("HeLLo\xC9");
    s.MakeLower();
    EXPECT_EQ(Text(s), "hello\xC9");
    s.DeleteLeft(2);
    EXPECT_EQ(Text(s), "llo\xC9");
    // Deleting more than the length empties the string, and RemoveLast on an empty string leaves
    // it empty.
    s.DeleteLeft(100);
    s.RemoveLast();
    EXPECT_EQ(Text(s), "");
    s.AppendInt(-42);
    s.AppendHex(-1);
    s.AppendNumber(7);
    EXPECT_EQ(Text(s), "-420xffffffff7");
    CDynString range;
    // CopyRange takes a start and an end: 1..3 of "-420xffffffff7" is "42". An end past its 14
    // bytes is clipped, giving "fff7", and an end before the start copies nothing.
    s.CopyRange(range, 1, 3);
    EXPECT_EQ(Text(range), "42");
    s.CopyRange(range, 10, 200);
    EXPECT_EQ(Text(range), "fff7");
    s.CopyRange(range, 3, 1);
    EXPECT_EQ(Text(range), "");
}

TEST(CDynString, Base64RoundTripAndLineBreaks) {
    for (int n : {0, 1, 2, 3, 47, 48, 49, 97, 300}) {
        std::string data;
        for (int i = 0; i < n; ++i) data += static_cast<char>(i * 37 + 11);
        CDynString s;
        // With line breaks on, a CR LF follows every 64 encoded characters, that is every 48 input
        // bytes. So 49 bytes give 68 characters and one break, 70 in all, while 48 bytes give 64
        // characters and no break.
        ASSERT_EQ(s.AppendBase64(data.data(), n, true), 0);
        int lines = n == 0 ? 0 : (n - 1) / 48;
        EXPECT_EQ(s.GetLength(), (n + 2) / 3 * 4 + 2 * lines);
        if (n > 48) {
            EXPECT_EQ(s.CharAt(64), '\r');
        }
        ASSERT_EQ(s.DecodeBase64(), 0);
        EXPECT_EQ(Text(s), data) << n;
    }
    CDynString s;
    // Each call pads its own bytes, so the two calls give "TWFu" and then "TWE=".
    s.AppendBase64("Man", 3);
    s.AppendBase64("Ma", 2);
    EXPECT_EQ(Text(s), "TWFuTWE=");
    // Decoding skips bytes outside the alphabet, such as '*', and stops at the first '='.
    s.Assign("TW*Fu=TWE=");
    s.DecodeBase64();
    EXPECT_EQ(Text(s), "Man");
}

TEST(CDynString, HexBytes) {
    CDynString s;
    s.AppendHexBytes("\x01\xAB\xff", 3);
    EXPECT_EQ(Text(s), "01abff");
    CDynString d;
    // Either letter case is read; the pair "z0" and the lone final 'f' each give 0xFF.
    d.AppendHexDecoded("01aBfFz0f");
    EXPECT_EQ(Text(d), std::string("\x01\xAB\xFF\xFF\xFF", 5));
}

TEST(CDynString, WideToCodePageMeasuresBeforeWriting) {
    struct Case {
        std::u16string wide;
        int codePage;
        std::string bytes;
    };
    std::u16string longJapanese(300, u'\u65E5');
    std::string longUtf8;
    for (int i = 0; i < 300; ++i) longUtf8 += "\xE6\x97\xA5";
    // A character the page lacks becomes '?', and a surrogate pair becomes only one '?'. 300
    // three-byte characters give 900 bytes, far past the inline buffer.
    for (const Case& c : std::vector<Case>{{u"\u20AC \u00E9", 0, "\x80 \xE9"},
                                           {u"\u20AC \u00E9", 65001, "\xE2\x82\xAC \xC3\xA9"},
                                           {u"\u65E5", 1252, "?"},
                                           {u"\U0001F600x", 1252, "?x"},
                                           {longJapanese, 65001, longUtf8},
                                           {u"", 65001, ""}}) {
        CDynString s;
        ASSERT_EQ(s.AssignWide(c.wide.c_str(), c.codePage), 0);
        EXPECT_EQ(Text(s), c.bytes);
    }
}

TEST(CShortString, InlineUpToTwentyAndQuotes) {
    CShortString s;
    // CShortString keeps 20 bytes inline. Its capacity of 31 is 21 + 10, so growth was asked for
    // at the first byte past 20. CString30 grows from 31 to 46 by the same rule, and CString50
    // holds 50 bytes inline.
    s.Assign("12345678901234567890");
    EXPECT_TRUE(s.IsInline());
    s.AppendQuoted("x");
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.GetCapacity(), 31);
    EXPECT_STREQ(s.GetBuffer(), "12345678901234567890\"x\"");
    s.AppendQuoted(nullptr);
    EXPECT_EQ(s.GetLength(), 23);
    CString30 t;
    t.Resize(31);
    EXPECT_EQ(t.GetCapacity(), 46);
    CString50 f;
    f.Resize(50);
    EXPECT_TRUE(f.IsInline());
}

TEST(CStringList, PacksEntriesWithBigEndianLengths) {
    CStringList list;
    list.Add("x");
    list.Add("");
    // Each entry costs its length plus four bytes, so "x" and "" take 5 + 4 = 9 bytes. GetAt
    // outside the list gives an empty text.
    EXPECT_EQ(list.Store().GetLength(), 9);
    EXPECT_EQ(std::string(list.Store().GetBuffer(), 9), std::string("\0\0\1x\0\0\0\0\0", 9));
    EXPECT_STREQ(list.GetAt(2), "");
    EXPECT_STREQ(list.GetAt(-1), "");
    list.SetCount(0);
    EXPECT_EQ(list.Store().GetLength(), 0);
    EXPECT_EQ(list.GetCount(), 0);
}

TEST(CStringList, ResizesEntriesInPlace) {
    struct Step {
        int index;
        std::string text;
        int result;
    };
    CStringList list;
    list.Add("one");
    list.Add("two");
    list.Add("three");
    std::vector<std::string> expected{"one", "two", "three"};
    // Growing a middle entry to 300 bytes and shrinking it again moves the later entries. Index 3,
    // equal to the count, is refused like -1, since SetAt does not append.
    for (const Step& s : std::vector<Step>{{1, std::string(300, 'w'), 0},
                                           {0, "", 0},
                                           {2, "3", 0},
                                           {1, "t", 0},
                                           {3, "x", Result::PositionOutOfRange},
                                           {-1, "x", Result::PositionOutOfRange}}) {
        EXPECT_EQ(list.SetAt(s.index, s.text.c_str()), s.result);
        if (s.result == 0) expected[s.index] = s.text;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(list.GetAt(i), expected[i]) << i;
    }
    int total = 0;
    for (const auto& e : expected) total += static_cast<int>(e.size()) + 4;
    EXPECT_EQ(list.Store().GetLength(), total);
    // An entry set from another entry of the same list.
    list.SetAt(0, list.GetAt(2));
    EXPECT_STREQ(list.GetAt(0), "3");
    // Adding an entry of the same list must copy it whole while the store grows.
    list.Add(list.GetAt(1));
    EXPECT_EQ(list.GetAt(3), expected[1]);
    list.RemoveAt(3);
    list.SetAtInt(1, -5);
    EXPECT_STREQ(list.GetAt(1), "-5");
    EXPECT_EQ(list.Find("3"), 0);
    EXPECT_EQ(list.Find("3", 1), 2);
    EXPECT_EQ(list.Find("nope"), -1);
    list.SetCount(5);
    EXPECT_EQ(list.GetCount(), 5);
    EXPECT_STREQ(list.GetAt(4), "");
}

TEST(CStringList, RemoveAtKeepsOrderAndLaterAddsLandLast) {
    CStringList list;
    list.Add("a");
    list.Add("bb");
    list.Add("ccc");
    EXPECT_EQ(list.RemoveAt(0), 0);
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_STREQ(list.GetAt(0), "bb");
    EXPECT_STREQ(list.GetAt(1), "ccc");
    list.Add("d");
    EXPECT_STREQ(list.GetAt(2), "d");
    EXPECT_EQ(list.RemoveAt(3), Result::PositionOutOfRange);
    // AppendToLast extends the last entry; on an empty list it creates the first entry.
    list.AppendToLast("ee");
    EXPECT_STREQ(list.GetAt(2), "dee");
    list.AddInt(12);
    EXPECT_STREQ(list.GetAt(3), "12");
    CStringList empty;
    empty.AppendToLast("first");
    EXPECT_EQ(empty.GetCount(), 1);
    EXPECT_STREQ(empty.GetAt(0), "first");
}

TEST(CStringList, RefusesEntriesBeyondTheLengthField) {
    CStringList list;
    // One byte over kMaxEntryLength is refused with StringTooLong and leaves the list unchanged.
    // Exactly the limit fits, and appending to such an entry is refused without change.
    std::string big(CStringList::kMaxEntryLength + 1, 'z');
    EXPECT_EQ(list.AddN(big.data(), static_cast<int>(big.size())), Result::StringTooLong);
    EXPECT_EQ(list.GetCount(), 0);
    list.Add("keep");
    EXPECT_EQ(list.SetAtN(0, big.data(), static_cast<int>(big.size())), Result::StringTooLong);
    EXPECT_STREQ(list.GetAt(0), "keep");
    ASSERT_EQ(list.SetAtN(0, big.data(), CStringList::kMaxEntryLength), 0);
    EXPECT_EQ(list.GetLengthAt(0), CStringList::kMaxEntryLength);
    EXPECT_EQ(list.AppendToLast("z"), Result::StringTooLong);
    EXPECT_EQ(list.GetLengthAt(0), CStringList::kMaxEntryLength);
}
