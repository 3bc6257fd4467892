/*
 * Checks the error-text table, how CheckResponse turns a request processor's response into a
 * result code and error text, and the helpers that store a code with its text on a config object.
 * Each response case starts from an error text of "before", so the expected text shows whether
 * CheckResponse replaced it, extended it or left it alone.
 */
#include "acctlink/base/resultcodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "acctlink/base/configobject.h"

using namespace acctlink;

TEST(ResultCodes, TableTexts) {
    EXPECT_STREQ(GetErrorText(0), "No error.");
    EXPECT_STREQ(GetErrorText(702), "The object requested does not exist in QuickBooks.");
    // A code with no table entry reads "Unknown.", whether it is negative, zero-adjacent or large.
    for (int code : {100, -1, 5678, 200, 432}) EXPECT_STREQ(GetErrorText(code), "Unknown.") << code;
}

TEST(ResultCodes, CheckResponseMapsRequestProcessorFailures) {
    struct Case {
        const char* response;
        int result;
        std::string text;
    };
    // Shared start of several expected texts; each case then adds the code after "Error:" as a
    // 32-bit hex number.
    const std::string notFound =
        "Unable to find the QuickBooks Request Processor on your system. Please make sure that "
        "QuickBooks 2002 Pro or higher is installed on your system. (Error: ";
    // A response without the "Error:" marker gives 0 and leaves the text as it was. With the
    // marker, the number after it shows up in hex in the text, e.g. 12 as 0xc and -3 as
    // 0xfffffffd; a marker with no number reads as 0.
    for (const Case& c : std::vector<Case>{
             {"", 0, "before"},
             {"Errors: 5", 0, "before"},
             {"<QBXML/>", 0, "before"},
             {"Error: -2147220479", 601, "Could not access QuickBooks."},
             {"Error: -2147220447", Result::InvalidQbxmlResponse,
              "The response from the Quickbooks request processor was not a valid QBXML response. "
              "Please check the qbsdklog.txt file on your machine for more details concerning this "
              "error."},
             {"Error: -2147220437", 699, "Unsupported interface."},
             {"Error: -2147220436", 699, "Certificate has been revoked."},
             {"Error: -2147220435", 851, notFound + "0x8004042d)."},
             {"Error: -3", 851,
              "The Remote Connector was unable to communicate with QuickBooks on the remote "
              "machine. Please ensure that QuickBooks 2002 Pro or higher is installed on the "
              "remote machine, with all available updates. (Error:0xfffffffd)."},
             {"Error: 12", 851, notFound + "0xc)."},
             {"Error:-5", 851, notFound + "0x5)."},
             {"Error: -1", 699,
              "The connection to QuickBooks failed, for an unknown reason. (Error: 0xffffffff)."},
             {"Error: -4", 881, "before (Error: 0xfffffffc)."},
             {"Error:", 851, notFound + "0x0)."},
         }) {
        // A fresh object per case keeps one case's error text from leaking into the next.
        CConfigObject o;
        o.ErrorText().Assign("before");
        EXPECT_EQ(CheckResponse(o, c.response), c.result) << c.response;
        EXPECT_EQ(std::string(o.ErrorText().GetBuffer()), c.text) << c.response;
    }
}

TEST(ResultCodes, RecordingHelpers) {
    CConfigObject o;
    // SetErrorCode takes its text from the table, SetErrorWithDetail joins prefix and detail, and
    // SetError stores the text as given; each returns the code it was given.
    EXPECT_EQ(SetErrorCode(o, 103), 103);
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "Invalid date format.");
    EXPECT_EQ(SetErrorWithDetail(o, 204, "Error parsing XML in Address: ", "bad"), 204);
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "Error parsing XML in Address: bad");
    EXPECT_EQ(SetError(o, 999, "x"), 999);
    EXPECT_STREQ(o.ErrorText().GetBuffer(), "x");
}
