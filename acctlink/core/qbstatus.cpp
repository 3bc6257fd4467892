/*
 * Turns a status code from a response into a result recorded on a component. MapStatusCode looks
 * codes of 1000 and above up in a fixed table. HandleStatusCode picks a case by code and range:
 * some codes become warnings passed to the sink with success recorded, and others become errors
 * carrying the given message.
 */
#include "acctlink/core/qbstatus.h"

#include <string>

#include "acctlink/base/resultcodes.h"

namespace acctlink {

namespace {

struct StatusMapping {
    int status;
    int result;
};

constexpr StatusMapping kStatusTable[] = {
    {1000, 801}, {1010, 802}, {2000, 651}, {2010, 652}, {2020, 653}, {2030, 654}, {2040, 655},
    {3000, 803}, {3090, 804}, {3100, 805}, {3101, 106}, {3120, 807}, {3130, 808}, {3140, 808},
    {3170, 819}, {3175, 809}, {3180, 810}, {3200, 811}, {3205, 812}, {3220, 813}, {3231, 814},
    {3240, 815}, {3250, 816}, {3260, 817}, {3280, 818},
};

constexpr int kUnmappedStatus = 899;

}  // namespace

int MapStatusCode(int status) {
    // Linear search where the first match wins; a code absent from the table, such as 1005, gives
    // 899.
    for (const StatusMapping& m : kStatusTable) {
        if (m.status == status) return m.result;
    }
    return kUnmappedStatus;
}

// A null message is read as empty. 2020 is taken before the 1000-and-above mapping. 530 is a
// warning only when online with warnings ignored; otherwise it is AddressPartNotAllowed. Every
// code below 500 succeeds silently. Any other code from 500 to 999, such as 540, becomes an
// internal error naming the code.
int HandleStatusCode(CConfigObject& component, int code, const char* message,
                     const StatusContext& context) {
    if (!message) message = "";
    if (code == 2020) {
        return SetError(component, Result::SessionAuthenticationRequired,
                        "Session authentication required for this connection: you must specify "
                        "QBOESessionTicket before connecting.");
    }
    if (code >= 1000) return SetError(component, MapStatusCode(code), message);
    if (code == 500) return SetError(component, Result::ObjectDoesNotExist, message);
    if (code == 510) return SetError(component, 510, message);
    if (code == 520 || (code == 530 && context.online && context.ignoreQboeWarnings)) {
        if (context.warnings) context.warnings->FireWarning(code, message);
        return SetErrorCode(component, Result::NoError);
    }
    if (code == 530) return SetError(component, Result::AddressPartNotAllowed, message);
    if (code < 500) return SetErrorCode(component, Result::NoError);
    std::string text = "Unrecognized QuickBooks warning: " + std::to_string(code) + ": " + message;
    return SetError(component, Result::InternalError, text.c_str());
}

}  // namespace acctlink
