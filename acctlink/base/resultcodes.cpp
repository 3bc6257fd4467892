/*
 * Turns result codes into the texts a component reports. It holds a table of texts by code and a
 * table from request-processor HRESULTs to a result code and text. Helpers store a text in the
 * component's error text and hand back the code. CheckResponse picks out an "Error:" reply and
 * passes its number to MapRequestProcessorError. That function uses the HRESULT table inside its
 * range and a fixed sentence with the code appended outside it. Each helper that stores text
 * returns Result::OutOfMemory instead of the code when the text cannot be stored.
 */
#include "acctlink/base/resultcodes.h"

#include <cstdio>
#include <cstring>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/configobject.h"

namespace acctlink {

namespace {

struct CodeText {
    int code;
    const char* text;
};

// Searched in order by GetErrorText. Codes are grouped by hundreds: field values, required fields,
// arrays and indexes, access, combinations, then connection and lookup failures.
constexpr CodeText kTexts[] = {
    {0, "No error."},
    {101, "String too long."},
    {102,
     "Tax identity must be in format ##-#######. (If working with the Canadian edition please "
     "set QBXMLVersion first.)"},
    {103, "Invalid date format."},
    {104, "Invalid value for enumerated field."},
    {105, "Invalid integer."},
    {106, "Invalid dollar amount."},
    {107, "Invalid boolean value (must be 'true' or 'false')."},
    {108, "Invalid number."},
    {109, "Valid US address with City, State, Zip must be specified for 1099 Vendors."},
    {110, "Bad string format."},
    {201, "Required field unspecified."},
    {301, "Array line count must be nonnegative."},
    {302, "Array index out of bounds."},
    {303, "Invalid field index."},
    {304, "Unknown query field."},
    {401, "Field not accessible as a special field."},
    {402, "Write access attempted of readonly field."},
    {403, "Read access attempted of writeonly field."},
    {501, "Only one of BalanceMinimum and BalanceMaximum may be specified."},
    {601, "Could not access QuickBooks."},
    {602, "Could not open specified file."},
    {603, "The version of QuickBooks currently being used is not supported."},
    {604, "QuickBooks has not been installed properly."},
    {605, "The specified file was of an incorrect version."},
    {606,
     "Could not start QuickBooks. (Possible solution: If QuickBooks is not running you must "
     "specify a CompanyFile.)"},
    {607, "QuickBooks is open in a mode different than the one requested."},
    {608, "QuickBooks cannot currently be accessed."},
    {609, "An application name must be specified."},
    {610, "A file name must be specified if one is not currently open in QuickBooks."},
    {611, "Access denied."},
    {612, "QuickBooks is busy and cannot open your application in the mode requested."},
    {613, "A company file must be open for this operation."},
    {651, "Authentication failed."},
    {652, "Access not authorized."},
    {653, "Session authentication is required before connecting."},
    {654, "Unsupported signon version."},
    {655, "An internal QuickBooks Online error has occurred."},
    {699, "The connection to QuickBooks has failed for an unknown reason."},
    {701, "QuickBooks does not have a record of the specified message."},
    {702, "The object requested does not exist in QuickBooks."},
};

// Request-processor HRESULTs 0x80040400 + index; a null text means the code table's own text.
struct ProcessorFailure {
    int result;
    const char* text;
};

// Indexed by HRESULT minus kFirstProcessorFailure: 0x80040400 is entry 0 and 0x80040401 is entry
// 1. Several HRESULTs share one result code, each with its own text, so the result code alone does
// not identify the HRESULT.
constexpr ProcessorFailure kProcessorFailures[] = {
    {901,
     "XML Generation Error. The request that was issued could not be understood by the "
     "Quickbooks request processor. Please check the QBXML Version to make sure your request "
     "is supported."},
    {601, nullptr},
    {699, "Unexpected error. Check the qbsdklog.txt file for possible, additional information."},
    {602, nullptr},
    {603, nullptr},
    {604, "The software to support QuickBooks interaction has not been installed on your system."},
    {605, "Could not determine the QuickBooks data file version."},
    {604, "The installation of QuickBooks is incomplete."},
    {606, nullptr},
    {605, "The version of QuickBooks currently running cannot work with the specified file."},
    {602, "There is a different file open."},
    {699, "Could not get the name of the current QuickBooks company data file. "},
    {821, "An attempt was made to use a session that was not properly initiated."},
    {822, "An attempt was made to use a connection that is invalid or was previously closed."},
    {823, "Not enough memory."},
    {821, "An attempt was made to use a connection that was not properly initiated."},
    {607, nullptr},
    {699,
     "Before calling the BeginSession method, you must call the EndSession method to "
     "terminate the current session."},
    {699,
     "You cannot make multiple successive calls to the OpenConnection method. Call "
     "CloseConnection before calling OpenConnection again. "},
    {699, "QuickBooks does not support the rollbackOnError value of the onError attribute. "},
    {608, nullptr},
    {609, nullptr},
    {610, "If QuickBooks is not running, a file must be specified."},
    {610, "If no file is open in QuickBooks, a file must be specified."},
    {611,
     "This application has not accessed this QuickBooks company data file before. The "
     "QuickBooks administrator must grant permission to access this file for the first time."},
    {611, "The application's certificate is invalid."},
    {611,
     "Access denied. This application does not have permission to access this QuickBooks "
     "company data file. The QuickBooks administrator may grant permission through the "
     "Integrated Application preferences."},
    {824,
     "Unable to lock the necessary information to allow this application access to the "
     "company file. Try again later."},
    {820,
     "A QuickBooks internal error has occurred. (Suggested workaround: Try setting "
     "DelayAfterClose in QBConnectionString.)"},
    {611,
     "Automatic login access denied. If automatic login is required, the QuickBooks "
     "administrator may grant permission through the Integrated Application preferences."},
    {611,
     "The application's certificate is expired. If you want to allow automatic access, log "
     "on to QuickBooks, try again, and click \"Allow Always\" when you are notified that the "
     "certificate has expired."},
    {603, "QuickBooks Basic does not support integrated applications."},
    {611, "Access denied by the user."},
    {Result::InvalidQbxmlResponse,
     "The response from the Quickbooks request processor was not a valid QBXML response. Please "
     "check the qbsdklog.txt file on your machine for more details concerning this error."},
    {612,
     "QuickBooks cannot be accessed at this time. Another application is interacting with "
     "QuickBooks and both cannot run simultaneously."},
    {751,
     "This instance of QuickBooks does not support the requested QBXMLVersion. Please ensure "
     "that the QBXMLVersion property is set for the correct version of Quickbooks."},
    {699, "QuickBooks did not finish its initialization. Please try again later. "},
    {699, "Invalid parameter."},
    {699, "Scripts are not allowed to call QBXMLRP."},
    {699, "Unregistered QuickBooks."},
    {699, "The current request processor does not support the request."},
    {699, "The current messageset is not supported."},
    {699, "Remote access is not allowed."},
    {699, "Unsupported interface."},
    {699, "Certificate has been revoked."},
};

constexpr uint32_t kFirstProcessorFailure = 0x80040400u;
// Pins the table's length, so an added or dropped entry cannot silently shift every later HRESULT
// onto the wrong entry.
static_assert(sizeof kProcessorFailures / sizeof kProcessorFailures[0] == 0x2D);

}  // namespace

// A linear scan, so the first entry for a code wins. A code missing from the table, such as 900,
// gives "Unknown.".
const char* GetErrorText(int code) {
    for (const CodeText& entry : kTexts) {
        if (entry.code == code) return entry.text;
    }
    return "Unknown.";
}

// Returns the code it was given, so a caller can write `return SetError(...)`. The one exception
// is when the text cannot be stored.
int SetError(CConfigObject& component, int code, const char* text) {
    if (component.ErrorText().Assign(text)) return Result::OutOfMemory;
    return code;
}

int SetErrorCode(CConfigObject& component, int code) {
    return SetError(component, code, GetErrorText(code));
}

// The error text becomes `message` followed directly by `detail`, with no separator added. A
// failure in either step returns OutOfMemory.
int SetErrorWithDetail(CConfigObject& component, int code, const char* message,
                       const char* detail) {
    CDynString& text = component.ErrorText();
    if (text.Assign(message) || text.AppendText(detail)) return Result::OutOfMemory;
    return code;
}

// A missing response, or one that does not begin with exactly "Error:", counts as success. For
// "Error: -2" the text "-2" goes to StrToInt, and "Error:" alone passes an empty text.
int CheckResponse(CConfigObject& component, const char* response) {
    if (!response || StrCompareN(response, "Error:", 6) != 0) return Result::NoError;
    // The blank after the colon is taken as read: the number starts at the eighth character.
    const char* number = StrLength(response) >= 7 ? response + 7 : "";
    return MapRequestProcessorError(component, StrToInt(number), number);
}

int MapRequestProcessorError(CConfigObject& component, int code, const char* /*text*/) {
    uint32_t hresult = static_cast<uint32_t>(code);
    // Compared as unsigned, so negative codes sit far above the range. For example, -1 becomes
    // 0xFFFFFFFF and falls through to the switch.
    if (hresult >= kFirstProcessorFailure &&
        hresult <
            kFirstProcessorFailure + sizeof kProcessorFailures / sizeof kProcessorFailures[0]) {
        const ProcessorFailure& entry = kProcessorFailures[hresult - kFirstProcessorFailure];
        // An entry with its own text stores that text under its result code. A null text takes the
        // code table's text instead: 0x80040401 maps to 601 and stores the text listed for 601.
        return entry.text ? SetError(component, entry.result, entry.text)
                          : SetErrorCode(component, entry.result);
    }
    // Each case picks the result code to return and the sentence that opens the error text. The
    // sentences end in "(Error:" so the code can follow.
    int result;
    const char* sentence;
    CDynString transportText;
    // The codes -1 to -4 each have their own sentence. Any other code outside the HRESULT range is
    // reported as a missing request processor with result 851, the same result -3 gives.
    switch (code) {
        case -1:
            result = 699;
            sentence = "The connection to QuickBooks failed, for an unknown reason. (Error: ";
            break;
        case -2:
            result = 850;
            sentence =
                "A required update to Quickbooks must be installed. Please download and run "
                "the latest QuickBooks update from Intuit, and try again. (Error: ";
            break;
        case -3:
            result = 851;
            sentence =
                "The Remote Connector was unable to communicate with QuickBooks on the remote "
                "machine. Please ensure that QuickBooks 2002 Pro or higher is installed on the "
                "remote machine, with all available updates. (Error:";
            break;
        case -4:
            result = 881;
            // The transport has left its own text in the component.
            if (transportText.Assign(component.ErrorText().GetBuffer()) ||
                transportText.AppendText(" (Error: ")) {
                // Copying the transport's text, or adding the tail, can fail. The original error
                // text is then left as it was.
                return Result::OutOfMemory;
            }
            // Points into the local copy, which stays alive until SetErrorHex below has used it.
            sentence = transportText.GetBuffer();
            break;
        default:
            result = 851;
            sentence =
                "Unable to find the QuickBooks Request Processor on your system. Please make sure "
                "that QuickBooks 2002 Pro or higher is installed on your system. (Error: ";
            break;
    }
    // The chosen sentence, the original code and the closing ")." all go to the component. The
    // result code comes back only if that text could be stored.
    if (component.SetErrorHex(sentence, code, ").")) return Result::OutOfMemory;
    return result;
}

// Formats in lower-case hex with a "0x" prefix: 255 gives "0xff". The largest value, "0xffffffff",
// takes 10 characters plus the terminator, so it fits the 16-byte buffer.
std::string HexCode(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

}  // namespace acctlink
