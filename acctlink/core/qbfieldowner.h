// What a field needs of the record object that owns it: the qbXML version and edition, the
// length rule, whether an export is being written, and where failures are recorded.
#pragma once

#include "acctlink/base/configobject.h"

namespace acctlink {

// A leading "CA", "OZ", "AU" or "UK" (exactly) names a non-US edition of QuickBooks.
bool HasEditionPrefix(const char* version);
bool IsUkAuOzPrefix(const char* version);

class CQBFieldOwner {
public:
    virtual ~CQBFieldOwner() = default;
    virtual const char* QBXMLVersion() const = 0;
    virtual bool EnforceMaxLength() const = 0;
    virtual bool IsExporting() const = 0;
    // The component whose error state records a field's failure.
    virtual CConfigObject& ErrorState() = 0;

    bool IsNonUSEdition() const { return HasEditionPrefix(QBXMLVersion()); }
    bool IsUkAuOzEdition() const { return IsUkAuOzPrefix(QBXMLVersion()); }
    // Only the first digit after the point counts: 3.10 does not reach 3.2.
    bool VersionAtLeast(const char* version, const char* minimum) const;
    bool VersionAtMost(const char* limit) const;
    int CodePage() { return ErrorState().CodePage(); }
};

}  // namespace acctlink
