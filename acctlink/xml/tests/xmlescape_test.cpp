/*
 * Table-driven test of AppendXmlEscaped and XmlPlainLength. Each case gives the input bytes, a
 * code page, the expected escaped text and the length of the leading run that needs no escaping.
 */
#include "acctlink/xml/xmlescape.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace acctlink;

namespace {

// plainLength counts up to the first byte the escape would change. It is 15 for "<" after 15
// letters, and 20 for a control byte after 20 letters, which is dropped. It is 21 when the byte
// after 20 letters is DEL, which is kept.
struct EscapeCase {
    const char* name;
    std::string text;
    int codePage;
    std::string escaped;
    int plainLength;
};

const std::string k20 = "abcdefghijklmnopqrst";  // longer than one step of the scan

std::vector<EscapeCase> EscapeCases() {
    return {
        {"Empty", "", 0, "", 0},
        {"PlainShort", "Net 30", 0, "Net 30", 6},
        {"PlainLongWithTabCrLf", k20 + "\t\r\n" + k20, 0, k20 + "\t\r\n" + k20, 43},
        {"MarkupFirst", "&" + k20, 0, "&amp;" + k20, 0},
        {"MarkupAtFifteen", k20.substr(0, 15) + "<" + k20, 0, k20.substr(0, 15) + "&lt;" + k20, 15},
        {"MarkupAtSixteen", k20.substr(0, 16) + ">" + k20, 0, k20.substr(0, 16) + "&gt;" + k20, 16},
        {"QuotesAfterTwoSteps", k20 + k20.substr(0, 12) + "\"'", 0,
         k20 + k20.substr(0, 12) + "&quot;&apos;", 32},
        {"ControlByteDropped", k20 + "\x01" + "x", 0, k20 + "x", 20},
        {"DeleteKept", k20 + "\x7F", 0, k20 + "\x7F", 21},
        {"Utf8AfterALongRun", k20 + "\xC3\xA9" + "z", 65001, k20 + "&#233;z", 20},
        {"Windows1252AfterALongRun", k20 + "\xE9", 1252, k20 + "&#233;", 20},
    };
}

class XmlEscape : public ::testing::TestWithParam<EscapeCase> {};

// The same é arrives as two bytes in code page 65001 and as one byte in 1252, and both become
// &#233;, so the code page decides how bytes are read.
TEST_P(XmlEscape, EscapesByCharacterAndCountsThePlainStart) {
    const EscapeCase& c = GetParam();
    CDynString out;
    ASSERT_EQ(AppendXmlEscaped(c.text.data(), static_cast<int>(c.text.size()), c.codePage, out), 0);
    EXPECT_EQ(std::string(out.GetBuffer(), out.GetLength()), c.escaped);
    EXPECT_EQ(XmlPlainLength(c.text.data(), static_cast<int>(c.text.size())), c.plainLength);
}

INSTANTIATE_TEST_SUITE_P(Table, XmlEscape, ::testing::ValuesIn(EscapeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
