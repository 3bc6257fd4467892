// The status of a QuickBooks answer: each status code becomes a result code of the record
// layer, or a warning for the host while the request counts as a success.
#pragma once

#include "acctlink/base/configobject.h"

namespace acctlink {

class CQBWarningSink {
public:
    virtual ~CQBWarningSink() = default;
    virtual void FireWarning(int code, const char* text) = 0;
};

// The result code of a QuickBooks status of 1000 and above (899 for one not in the table).
int MapStatusCode(int status);

struct StatusContext {
    bool online = false;
    bool ignoreQboeWarnings = false;
    CQBWarningSink* warnings = nullptr;
};

// Maps one status and records the result in the component (success records "No error.").
int HandleStatusCode(CConfigObject& component, int code, const char* message,
                     const StatusContext& context);

}  // namespace acctlink
