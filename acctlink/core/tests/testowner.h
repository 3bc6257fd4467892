// A record-object stand-in for field tests: a version, the length rule and an error state.
#pragma once

#include <string>

#include "acctlink/core/qbfieldowner.h"

namespace acctlink::test {

class TestOwner : public CQBFieldOwner {
public:
    explicit TestOwner(std::string version = "3.0") : version(std::move(version)) {}
    const char* QBXMLVersion() const override { return version.c_str(); }
    bool EnforceMaxLength() const override { return enforceMaxLength; }
    bool IsExporting() const override { return exporting; }
    CConfigObject& ErrorState() override { return state; }
    std::string Error() const { return state.ErrorText().GetBuffer(); }

    std::string version;
    bool enforceMaxLength = true;
    bool exporting = false;
    CConfigObject state;
};

}  // namespace acctlink::test
