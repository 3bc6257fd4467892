/*
 * Exercises CXmlComponent through its public calls. Input parses a document and Select moves to a
 * path. The text, attribute and ConfigText answers are then checked, together with the numeric
 * code and ErrorText of each failure.
 */
#include "acctlink/xml/xmlcomponent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace acctlink;

// XSubTree answers the element's markup exactly as it stood in the input, entity references and
// line breaks included. XContents answers only what lies between the element's tags, which for the
// empty <E/> is "".
TEST(CXmlComponent, SubTreeAndContentsAreTheInputText) {
    CXmlComponent c;
    ASSERT_EQ(c.Input("<?xml version=\"1.0\" ?><X a='1'><Rec>\n <N>A &amp; B</N></Rec><E/></X>"),
              0);
    ASSERT_EQ(c.Select("/X/Rec"), 0);
    const char* text = nullptr;
    ASSERT_EQ(c.XSubTree(&text), 0);
    EXPECT_STREQ(text, "<Rec>\n <N>A &amp; B</N></Rec>");
    ASSERT_EQ(c.XContents(&text), 0);
    EXPECT_STREQ(text, "\n <N>A &amp; B</N>");
    ASSERT_EQ(c.Select("/X/E"), 0);
    ASSERT_EQ(c.XContents(&text), 0);
    EXPECT_STREQ(text, "");
    const char* answer = nullptr;
    ASSERT_EQ(c.Select("/X"), 0);
    // ConfigText("xsubtree") answers like XSubTree for the selected node.
    ASSERT_EQ(c.ConfigText("xsubtree", &answer), 0);
    EXPECT_EQ(std::string(answer).substr(0, 12), "<X a='1'><Re");
}

// Attribute indexes start at 0. An index past the last one (here 2, with 2 attributes) gives 101.
// An element with no attributes gives 102 whatever the index.
TEST(CXmlComponent, AttributesByIndex) {
    CXmlComponent c;
    ASSERT_EQ(c.Input("<X a='1' b='2'><Y/></X>"), 0);
    ASSERT_EQ(c.Select("/X"), 0);
    const char* text = nullptr;
    int count = 0;
    c.AttrCount(&count);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(c.AttrName(1, &text), 0);
    EXPECT_STREQ(text, "b");
    ASSERT_EQ(c.AttrValue(0, &text), 0);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(c.AttrValue(2, &text), 101);
    EXPECT_STREQ(c.ErrorText().GetBuffer(), "Invalid attribute index.");
    ASSERT_EQ(c.Select("/X/Y"), 0);
    EXPECT_EQ(c.AttrName(0, &text), 102);
    EXPECT_STREQ(c.ErrorText().GetBuffer(), "No attributes available.");
}

// Parser failures come back as the component's code, with the parser's text. A mismatched end tag
// gives 201, and a path whose first step is not the root element gives 209.
TEST(CXmlComponent, FailuresCarryTheParserText) {
    CXmlComponent c;
    EXPECT_EQ(c.Input("<a></b>"), 201);
    EXPECT_STREQ(c.ErrorText().GetBuffer(), "Unbalanced element tag.");
    c.Reset();
    ASSERT_EQ(c.Input("<a/>"), 0);
    EXPECT_EQ(c.Select("/b"), 209);
    EXPECT_STREQ(c.ErrorText().GetBuffer(), "Top element does not match start of path.");
    const char* answer = nullptr;
    // With KeepOriginalText off there is no input copy to slice, so XSubTree fails with 214.
    ASSERT_EQ(c.ConfigText("KeepOriginalText=false", &answer), 0);
    const char* text = nullptr;
    EXPECT_EQ(c.XSubTree(&text), 214);
}

TEST(CXmlComponent, Settings) {
    struct Case {
        const char* request;
        int code;
        const char* answer;
    };
    CXmlComponent c;
    // A request without "=" reads a setting; one with "=" writes it and answers "". Names match in
    // any case, and "yes" counts as true. Some settings answer "True"/"False" and others "1"/"0".
    // AddSGMLTag keeps one copy of "p" though it is added twice. An unknown name gives -1.
    for (const Case& k : std::vector<Case>{
             {"AllowTextOutsideRoot", 0, "True"},
             {"allowtextoutsideroot=false", 0, ""},
             {"AllowTextOutsideRoot", 0, "False"},
             {"IgnoreBadElementPrefixes", 0, "False"},
             {"IgnoreBadElementPrefixes=yes", 0, ""},
             {"IgnoreBadElementPrefixes", 0, "True"},
             {"IgnoreBadAttributePrefixes", 0, "False"},
             {"AllowMoreThanOneRoot", 0, "True"},
             {"CacheContent", 0, "1"},
             {"CacheContent=0", 0, ""},
             {"KeepOriginalText", 0, "0"},
             {"HTMLComments=true", 0, ""},
             {"HTMLComments", 0, "1"},
             {"AddSGMLTag=p", 0, ""},
             {"AddSGMLTag=Br", 0, ""},
             {"AddSGMLTag=p", 0, ""},
             {"AddSGMLTag", 0, " p Br "},
             {"XContents=x", 0, ""},
             {"CharsetMode=1", 0, ""},
             {"Nonsense", -1, ""},
         }) {
        const char* answer = nullptr;
        EXPECT_EQ(c.ConfigText(k.request, &answer), k.code) << k.request;
        EXPECT_STREQ(answer, k.answer) << k.request;
    }
    // Settings made through ConfigText outlive Reset.
    c.Reset();
    EXPECT_EQ(c.Parser().CharsetMode(), 1);
    EXPECT_TRUE(c.Parser().HTMLComments());
}
