/*
 * Checks HandleStatusCode against a table of status codes. Each row sets whether the session is
 * online and whether warnings are ignored, then compares the returned result, the component's
 * error text and the warnings fired through the sink. Codes that map to success leave the text "No
 * error.", while warnings go to the sink instead: 520 does so in every row, and 530 only when
 * online and ignoring warnings together.
 */
#include "acctlink/core/qbstatus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace acctlink;

namespace {

// Records each warning as "code:text;" so one string compares every fired warning in order; an
// empty string means none fired.
struct Warnings : CQBWarningSink {
    void FireWarning(int code, const char* text) override {
        fired += std::to_string(code) + ":" + text + ";";
    }
    std::string fired;
};

}  // namespace

TEST(HandleStatusCode, StatusTable) {
    struct Case {
        int status;
        bool online;
        bool ignoreWarnings;
        int result;
        std::string text;
        std::string warnings;
    };
    // Each row holds status, online, ignoreWarnings, expected result, expected error text and
    // expected warnings. For example, 505 comes back as 999, with the code and message put into
    // the text.
    for (const Case& c : std::vector<Case>{
             {0, false, false, 0, "No error.", ""},
             {499, false, false, 0, "No error.", ""},
             {-3, false, false, 0, "No error.", ""},
             {500, false, false, 702, "msg", ""},
             {505, false, false, 999, "Unrecognized QuickBooks warning: 505: msg", ""},
             {510, false, false, 510, "msg", ""},
             {520, false, false, 0, "No error.", "520:msg;"},
             {530, false, false, 211, "msg", ""},
             {530, true, false, 211, "msg", ""},
             {530, false, true, 211, "msg", ""},
             {530, true, true, 0, "No error.", "530:msg;"},
             {1000, false, false, 801, "msg", ""},
             {2020, false, false, 653,
              "Session authentication required for this connection: you must specify "
              "QBOESessionTicket before connecting.",
              ""},
             {3100, false, false, 805, "msg", ""},
             {3101, false, false, 106, "msg", ""},
             {3130, false, false, 808, "msg", ""},
             {3140, false, false, 808, "msg", ""},
             {3999, false, false, 899, "msg", ""},
         }) {
        CConfigObject component;
        Warnings warnings;
        // A fresh component and sink for each row keep error text and warnings from carrying over
        // between rows.
        StatusContext context{c.online, c.ignoreWarnings, &warnings};
        // Streaming the status tags any failed expectation with the row's code.
        EXPECT_EQ(HandleStatusCode(component, c.status, "msg", context), c.result) << c.status;
        EXPECT_EQ(std::string(component.ErrorText().GetBuffer()), c.text) << c.status;
        EXPECT_EQ(warnings.fired, c.warnings) << c.status;
    }
}
