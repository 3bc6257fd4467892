/*
 * Checks encoding and decoding of single code points per code page and the refusal of cut or
 * invalid sequences. Also checks whole texts converted to UTF-16, code-page names, and that the
 * kept converters start afresh for each text.
 */
#include "acctlink/base/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/dynstring.h"

using namespace acctlink;

TEST(CodePage, EncodesAndDecodesCodePoints) {
    struct Case {
        char32_t codePoint;
        int codePage;
        bool encodable;
        std::string bytes;
    };
    // Code page 0 converts as Windows-1252, where the euro sign is 0x80. A failed encode leaves
    // the output empty. UTF-8 refuses surrogates and values above 0x10FFFF, and code point 0 is
    // refused in every page.
    for (const Case& c : std::vector<Case>{{U'A', 0, true, "A"},
                                           {U'\u20AC', 1252, true, "\x80"},
                                           {U'\u00E9', 0, true, "\xE9"},
                                           {U'\u65E5', 1252, false, ""},
                                           {U'\u65E5', 65001, true, "\xE6\x97\xA5"},
                                           {U'\u65E5', 932, true, "\x93\xFA"},
                                           {U'\U0001F600', 65001, true, "\xF0\x9F\x98\x80"},
                                           {0xD800, 65001, false, ""},
                                           {0x110000, 65001, false, ""},
                                           {0, 1252, false, ""}}) {
        std::string out;
        EXPECT_EQ(EncodeCodePoint(c.codePoint, c.codePage, out), c.encodable)
            << std::hex << static_cast<unsigned>(c.codePoint) << " " << c.codePage;
        EXPECT_EQ(out, c.bytes);
        if (!c.encodable) continue;
        char32_t back = 0;
        // Decoding returns the number of bytes it used, so a round trip must consume everything
        // that was encoded.
        EXPECT_EQ(DecodeCodePoint(out.data(), static_cast<int>(out.size()), c.codePage, back),
                  static_cast<int>(out.size()));
        EXPECT_EQ(back, c.codePoint);
    }
}

TEST(CodePage, DecodeRefusesIncompleteOrInvalidBytes) {
    char32_t cp = 0;
    // Each refusal returns 0 bytes used: a cut sequence, an overlong zero, an encoded surrogate, a
    // lone 932 lead byte, and a byte that 1252 leaves unassigned.
    EXPECT_EQ(DecodeCodePoint("\xE6\x97", 2, 65001, cp), 0);
    EXPECT_EQ(DecodeCodePoint("\xC0\x80", 2, 65001, cp), 0);
    EXPECT_EQ(DecodeCodePoint("\xED\xA0\x80", 3, 65001, cp), 0);
    EXPECT_EQ(DecodeCodePoint("\x93", 1, 932, cp), 0);
    EXPECT_EQ(DecodeCodePoint("\x81", 1, 1252, cp), 0);
}

TEST(CodePage, ConvertsWholeTextsToWide) {
    EXPECT_EQ(CodePageToWide("\x80 \xE9", 3, 0), u"\u20AC \u00E9");
    EXPECT_EQ(CodePageToWide("\xE2\x82\xAC!", 4, 65001), u"\u20AC!");
    // A bad byte becomes U+FFFD and conversion goes on with the next byte; an unknown code page
    // gives an empty text.
    EXPECT_EQ(CodePageToWide("a\xFFz", 3, 65001), u"a\uFFFDz");
    EXPECT_EQ(CodePageToWide("x", 1, 99999), u"");
    EXPECT_EQ(CodePageName(0), "WINDOWS-1252");
    EXPECT_EQ(CodePageName(28591), "ISO-8859-1");
}

// The converters are kept between texts: each text starts from the initial state, whatever the
// one before it left (a cut sequence, a shift of a stateful code page), in either direction.
TEST(CodePage, EachTextConvertsOnItsOwnWhateverCameBefore) {
    struct Step {
        std::string bytes;
        int codePage;
        std::u16string wide;
    };
    for (int round = 0; round < 2; ++round) {
        // The cut sequence gives two U+FFFD, and the lone 0xA5 after it is not joined to it. "A-"
        // after the UTF-7 shift "+ZeU" reads as plain text. The second round checks that the first
        // round left no state behind.
        for (const Step& s : std::vector<Step>{{"\xE6\x97", 65001, u"\uFFFD\uFFFD"},
                                               {"\xA5", 65001, u"\uFFFD"},
                                               {"+ZeU", 65000, u"\u65E5"},
                                               {"A-", 65000, u"A-"},
                                               {"\x80", 1252, u"\u20AC"},
                                               {"\x93\xFA", 932, u"\u65E5"},
                                               {"ok", 65001, u"ok"}}) {
            SCOPED_TRACE(s.bytes + " in " + std::to_string(s.codePage));
            EXPECT_EQ(CodePageToWide(s.bytes.data(), static_cast<int>(s.bytes.size()), s.codePage),
                      s.wide);
        }
        CDynString out;
        // UTF-7 output closes the shift with '-' before the plain 'x', and the next text starts
        // unshifted.
        ASSERT_EQ(WideToCodePage(u"\u65E5x", 2, 65000, out), 0);
        EXPECT_EQ(std::string(out.GetBuffer()), "+ZeU-x");
        ASSERT_EQ(WideToCodePage(u"x", 1, 65000, out), 0);
        EXPECT_EQ(std::string(out.GetBuffer()), "x");
    }
}
