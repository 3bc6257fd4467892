/*
 * Checks parsing of "name[index]=value" requests, the value readers, root settings and unknown
 * names. Also checks a subclass that chains to the base Config, and the error-text builders.
 */
#include "acctlink/base/configobject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/resultcodes.h"

using namespace acctlink;

TEST(CConfigItem, ParsesRequests) {
    struct Case {
        const char* text;
        const char* name;
        const char* value;
        int index;
        bool query;
    };
    // Everything after the first '=' is the value, and no '=' makes a query. A bracketed or
    // parenthesised index is cut from the name wherever it stands, so "Fi[2]eld" names "Field". An
    // unclosed bracket drops the rest and leaves no index. Blanks stay in the name. An empty text
    // is a query; a null one is not.
    for (const Case& c : std::vector<Case>{
             {"codepage=65001", "codepage", "65001", -1, false},
             {"CodePage=", "CodePage", "", -1, false},
             {"CodePage", "CodePage", "", -1, true},
             {"Field[3]=a=b", "Field", "a=b", 3, false},
             {"Field(3)", "Field", "", 3, true},
             {"Fi[2]eld", "Field", "", 2, true},
             {"Name[4", "Name", "", -1, true},
             {"Name ", "Name ", "", -1, true},
             {"", "", "", -1, true},
             {nullptr, "", "", -1, false},
         }) {
        CConfigItem item;
        ASSERT_EQ(item.Parse(c.text), 0);
        EXPECT_STREQ(item.Name().GetBuffer(), c.name) << (c.text ? c.text : "null");
        EXPECT_STREQ(item.Value().GetBuffer(), c.value);
        EXPECT_EQ(item.Index(), c.index);
        EXPECT_EQ(item.IsQuery(), c.query);
    }
}

TEST(CConfigItem, ReadsValues) {
    struct Case {
        const char* value;
        int intValue;
        bool boolValue;
        long hexOrInt;
    };
    // IntValue reads decimal only, so "0x1F" is 0. HexOrIntValue takes a "0x" or "0X" prefix as
    // hex, and the hex reader stops at a lower-case 'f', so "0X1f" is 1. "on" is not read as true.
    for (const Case& c : std::vector<Case>{{"x=TRUE", 0, true, 0},
                                           {"x=yes", 0, true, 0},
                                           {"x=1", 1, true, 1},
                                           {"x=", 0, false, 0},
                                           {"x=0x1F", 0, false, 31},
                                           {"x=0X1f", 0, false, 1},
                                           {"x=-20", -20, false, -20},
                                           {"x=on", 0, false, 0}}) {
        CConfigItem item;
        item.Parse(c.value);
        EXPECT_EQ(item.IntValue(), c.intValue) << c.value;
        EXPECT_EQ(item.BoolValue(), c.boolValue) << c.value;
        EXPECT_EQ(item.HexOrIntValue(), c.hexOrInt) << c.value;
    }
}

TEST(CConfigObject, RootSettingsAndUnknownNames) {
    CConfigObject o;
    const char* answer = nullptr;
    EXPECT_EQ(o.ConfigText("codepage=65001", &answer), 0);
    EXPECT_EQ(o.CodePage(), 65001);
    // A query's answer is also left as the error text.
    EXPECT_EQ(o.ConfigText("CodePage", &answer), 0);
    EXPECT_STREQ(answer, "65001");
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "65001");
    EXPECT_EQ(o.ConfigText("CodePage=", &answer), 0);
    EXPECT_EQ(o.CodePage(), 0);
    EXPECT_EQ(o.ConfigText("CharsetMode=257", &answer), 0);
    EXPECT_EQ(o.CharsetMode(), 1);
    // The blank before '=' stays in the name, so no setting matches; the answer is emptied and the
    // error text is set.
    EXPECT_EQ(o.ConfigText("CodePage =5", &answer), Result::UnknownSetting);
    EXPECT_STREQ(answer, "");
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "Unknown config setting.");
    EXPECT_EQ(o.ConfigText("Nothing", &answer), Result::UnknownSetting);
}

class CountingComponent : public CConfigObject {
public:
    // Handles its own name and passes every other item to the base, which answers -1 for names it
    // does not know.
    int Config(CConfigItem& item, const char** answer) override {
        if (item.NameIs("Flag")) {
            if (item.IsQuery()) {
                BoolToResult(answer, m_flag);
            } else {
                m_flag = item.BoolValue();
            }
            return 0;
        }
        return CConfigObject::Config(item, answer);
    }
    bool m_flag = false;
};

TEST(CConfigObject, ChainPassesUnknownNamesToTheBase) {
    CountingComponent c;
    const char* answer = nullptr;
    EXPECT_EQ(c.ConfigText("flag=yes", &answer), 0);
    EXPECT_EQ(c.ConfigText("FLAG", &answer), 0);
    EXPECT_STREQ(answer, "True");
    EXPECT_EQ(c.ConfigText("CharsetMode", &answer), 0);
    EXPECT_STREQ(answer, "0");
    EXPECT_EQ(c.ConfigText("Other=1", &answer), -1);
}

TEST(CConfigObject, ErrorTextBuilders) {
    CConfigObject o;
    // After SetErrorText the code reads 0 although 5 was set, and the null middle piece is
    // skipped.
    o.SetErrorCodeValue(5);
    o.SetErrorText("a", nullptr, "c");
    EXPECT_EQ(o.ErrorCode(), 0);
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "ac");
    o.AppendErrorNumber("[", -3, "]");
    o.AppendErrorText(nullptr);
    o.AppendErrorText("!");
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "ac[-3]!");
    // SetErrorHex replaces the text and shows -4 as its 32-bit pattern.
    o.SetErrorHex("code ", -4);
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "code 0xfffffffc");
    o.SetCharsetMode(1);
    o.ResetState();
    EXPECT_EQ(o.CharsetMode(), 0);
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "");
}
