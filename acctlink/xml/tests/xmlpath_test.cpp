/*
 * Exercises path selection on parsers that build the DOM store. Each table case parses a small
 * document, calls SelectPath and compares four results: the returned code, the selected node's
 * name, its value and the path the parser reports back, including after a failed selection. Other
 * tests cover relative steps from the current node, matching by prefix, local name or namespace
 * URI, the byte layout of the store and the code returned when no DOM was built. Further tests
 * check a WriteContent round trip through a second parser and what a parse cut short inside a
 * start tag leaves behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/xml/xmlparser.h"

using namespace acctlink;

namespace {

// ASSERT_EQ inside this void helper only returns from the helper, so a failed parse is reported
// but the calling test still runs its checks on whatever the parser holds.
void Parse(CXmlParser& parser, const char* doc, int codePage = 0) {
    parser.SetBuildDOM(true);
    parser.SetCodePage(codePage);
    parser.Reset();
    ASSERT_EQ(parser.ParseText(doc), 0) << doc;
}

}  // namespace

TEST(XmlPath, ExampleDocumentTable) {
    struct Case {
        const char* path;
        int code;
        const char* name;  // of the node selected afterwards
        const char* text;
        // What CurrentPath reports afterwards. Positional steps come back as plain indexes, so
        // "/a/[last()]" reads "/a/[3]". A failed selection reports the deepest step that still
        // matched, so "/a/d" leaves "/a".
        const char* currentPath;
    };
    // The root a has three children in order: b with text 1, b with id='2' and text 2, and the
    // empty element c.
    const char* doc = "<a><b>1</b><b id='2'>2</b><c/></a>";
    for (const Case& c : std::vector<Case>{
             {"/a/b[2]", 0, "b", "2", "/a/b[2]"},
             {"/a/b", 0, "b", "1", "/a/b"},
             {"/a/[3]", 0, "c", "", "/a/[3]"},
             {"/a/[last()]", 0, "c", "", "/a/[3]"},
             {"/a/[Last()-1]", 0, "b", "2", "/a/[2]"},
             {"/a/[last()+1]", 207, "a", "", "/a"},
             {"/a/[4]", 207, "a", "", "/a"},
             {"/a/[0]", 207, "a", "", "/a"},
             {"/a/d", 208, "a", "", "/a"},
             {"/x", 209, "a", "", "/"},
             {"/a[1]", 207, "a", "", "/"},
             {"/", 0, "a", "", "/a"},
             {"/a/b/..", 0, "a", "", "/a"},
             {"/a/b/../c", 0, "c", "", "/a/c"},
             {"/a/..", 208, "a", "", "/a"},
             {"/a/b/..x", 207, "b", "1", "/a/b"},
             {"/a/b[@id='2']", 0, "b", "2", "/a/b"},
             {"/a/b[@id=\"2\"]", 0, "b", "2", "/a/b"},
             {"/a/b[@id]", 0, "b", "2", "/a/b"},
             {"/a/b[@id='3']", 208, "a", "", "/a"},
             {"/a/b[@id='2'][1]", 207, "a", "", "/a"},
             {"/a/b[x]", 207, "a", "", "/a"},
             {"/a/9", 207, "a", "", "/a"},
             {"/a/b[2]/[1]", 207, "b", "2", "/a/b[2]"},
             {"*0", 0, "a", "", ""},
             {"*16", 0, "a", "", ""},
             {"*20", 207, "", "", ""},
             {"*-4", 207, "", "", ""},
             {"*100000", 0, "", "", ""},
             {"", 0, "", "", ""},
         }) {
        // A fresh parser is made per case, since a failed selection keeps part of its path
        // selected and would change where the next case starts.
        CXmlParser parser;
        Parse(parser, doc);
        EXPECT_EQ(parser.SelectPath(c.path), c.code) << c.path;
        EXPECT_STREQ(parser.Dom().GetName(), c.name) << c.path;
        EXPECT_STREQ(parser.Dom().CurrentNodeValue(), c.text) << c.path;
        EXPECT_STREQ(parser.CurrentPath().GetBuffer(), c.currentPath) << c.path;
    }
}

// Relative paths start from the node the previous selection left current, and ".." steps back to
// its parent.
TEST(XmlPath, RelativeStepsAndChildCounts) {
    CXmlParser parser;
    Parse(parser, "<a><b>1</b><b>2</b><c/></a>");
    ASSERT_EQ(parser.SelectPath("/a/[3]"), 0);
    // The DOM keeps -1 as the child count of an element written as an empty tag, while the
    // parser's own ChildCount reports 0 for it.
    EXPECT_EQ(parser.Dom().ChildCount(), -1);
    EXPECT_EQ(parser.ChildCount(), 0);
    ASSERT_EQ(parser.SelectPath("/a"), 0);
    EXPECT_EQ(parser.ChildCount(), 3);
    ASSERT_EQ(parser.SelectPath("b[2]"), 0);
    EXPECT_STREQ(parser.Dom().CurrentNodeValue(), "2");
    EXPECT_EQ(parser.SelectPath("../c"), 0);
    EXPECT_STREQ(parser.Dom().GetName(), "c");
}

TEST(XmlPath, NamespacesByQualifiedLocalAndExpandedName) {
    CXmlParser parser;
    Parse(parser, "<q:a xmlns:q='urn:'><q:b>1</q:b><q:b>2</q:b></q:a>");
    // Both the prefixed path and the path of bare local names select the same second q:b element.
    for (const char* path : {"/q:a/q:b[2]", "/a/b[2]"}) {
        ASSERT_EQ(parser.SelectPath(path), 0) << path;
        EXPECT_STREQ(parser.Dom().CurrentNodeValue(), "2");
        EXPECT_STREQ(parser.Dom().GetQualifiedName(), "q:b");
        EXPECT_STREQ(parser.Dom().GetExpandedName(), "urn:b");
    }
    // The reported path uses the qualified names and the index of the last selection.
    EXPECT_STREQ(parser.CurrentPath().GetBuffer(), "/q:a/q:b[2]");
    // A step equal to the URI and local name selects the first such child whatever [n] says.
    ASSERT_EQ(parser.SelectPath("/urn:a/urn:b[2]"), 0);
    EXPECT_STREQ(parser.Dom().CurrentNodeValue(), "1");
}

TEST(XmlPath, StoreLayout) {
    CXmlParser parser;
    Parse(parser, "<a x='1' xml:lang='en'>x<b/>y</a>");
    const CXmlDom& dom = parser.Dom();
    // After Clear, offset 0 holds the namespace record with empty prefix and URI. It takes
    // RoundUp4(12 + 0 + 1 + 0 + 1) = 16 bytes, so the root element starts at 16.
    EXPECT_EQ(dom.Root(), 16);
    std::string kinds;
    // Stepping by RecordSize visits every record in order, and each must start on a 4-byte
    // boundary.
    for (int at = 0; at < dom.StoreLength(); at += dom.RecordSize(at)) {
        EXPECT_EQ(at % 4, 0);
        kinds += dom.Kind(at);
    }
    // The two attribute records follow the element a, then comes child b, and the test expects a
    // single text record holding both text pieces after b.
    EXPECT_EQ(kinds, "PEAAET");
    ASSERT_EQ(parser.SelectPath("/a"), 0);
    EXPECT_STREQ(dom.CurrentNodeValue(), "xy");
    EXPECT_EQ(parser.GetAttrCount(), 2);
    // The attribute written xml:lang is reported by its local name only.
    EXPECT_STREQ(parser.GetAttrName(1), "lang");
    EXPECT_STREQ(parser.GetAttrValue(1), "en");
    EXPECT_EQ(parser.GetAttrName(2), nullptr);
    // The test expects an index of 65536 + 1 to name the same attribute as index 1.
    EXPECT_STREQ(parser.GetAttrName(65536 + 1), "lang");
    // Field 8 of an attribute record is its namespace offset, and the xml:lang record keeps 0
    // there.
    EXPECT_EQ(dom.Field(dom.AttributeRecord(dom.Root(), 1), 8), 0);
}

// Without SetBuildDOM there is no store: absolute and relative paths both return 210, while an
// empty path still returns 0.
TEST(XmlPath, DomUnavailableWithoutBuildDom) {
    CXmlParser parser;
    ASSERT_EQ(parser.ParseText("<a/>"), 0);
    EXPECT_EQ(parser.SelectPath("/a"), 210);
    EXPECT_EQ(parser.SelectPath("x"), 210);
    EXPECT_EQ(parser.SelectPath(""), 0);
}

TEST(XmlPath, WriteContentReparsesToEqualValues) {
    struct Case {
        const char* doc;
        int codePage;
        const char* written;
    };
    // The first case shows an element's text written before its child elements, so
    // "<b><c>x</c>t</b>" comes back as "<b>t<c>x</c></b>". The other cases show characters beyond
    // ASCII written as numeric references and the 0x01 byte left out.
    for (const Case& c : std::vector<Case>{
             {"<r><a>1 &amp; &lt;2&gt; &quot;&apos;</a><b><c>x</c>t</b></r>", 0,
              "<a>1 &amp; &lt;2&gt; &quot;&apos;</a><b>t<c>x</c></b>"},
             {"<r><a>\x80 \xE9 tab\there\x01</a></r>", 0, "<a>&#8364; &#233; tab\there</a>"},
             {"<r><a>\xE2\x82\xAC \xC3\xA9 \xE6\x97\xA5</a></r>", 65001,
              "<a>&#8364; &#233; &#26085;</a>"},
         }) {
        CXmlParser parser;
        Parse(parser, c.doc, c.codePage);
        ASSERT_EQ(parser.SelectAbsolute("/r"), 0);
        CDynString out;
        ASSERT_EQ(parser.WriteContent(out), 0);
        EXPECT_STREQ(out.GetBuffer(), c.written);
        // The written content is wrapped again in <r> and reparsed with the same code page, so
        // element values of both parses can be compared path by path.
        std::string again = std::string("<r>") + out.GetBuffer() + "</r>";
        CXmlParser reparsed;
        Parse(reparsed, again.c_str(), c.codePage);
        for (const char* path : {"/r/a", "/r/b", "/r/b/c"}) {
            // Both parsers must agree on which paths exist before their values are compared.
            int r1 = parser.SelectPath(path), r2 = reparsed.SelectPath(path);
            EXPECT_EQ(r1, r2);
            if (r1 == 0) {
                // Control characters other than TAB, LF and CR are not written.
                std::string original;
                for (char ch : std::string(parser.Dom().CurrentNodeValue())) {
                    if (static_cast<unsigned char>(ch) >= 32 || ch == '\t') original += ch;
                }
                EXPECT_EQ(std::string(reparsed.Dom().CurrentNodeValue()), original) << path;
            }
        }
    }
}

// The parse stops at p:y with code 203. /r then shows no children and no attributes, so nothing of
// the element a, whose start tag was cut short, is seen from it.
TEST(XmlPath, RefusedAttributePrefixLeavesNoHalfWrittenElement) {
    CXmlParser parser;
    parser.SetBuildDOM(true);
    ASSERT_EQ(parser.ParseText("<r><a x='1' p:y='2'>"), 203);
    ASSERT_EQ(parser.SelectPath("/r"), 0);
    EXPECT_EQ(parser.ChildCount(), 0);
    EXPECT_EQ(parser.GetAttrCount(), 0);
    EXPECT_EQ(parser.GetAttrValue(0), nullptr);
}
