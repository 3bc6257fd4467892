/*
 * Compares qbXML version texts such as "7.0", which may start with a two-letter edition prefix
 * (CA, OZ, AU or UK), for the fields' version and edition checks. Prefixes are skipped before the
 * numbers are compared.
 */
#include "acctlink/core/qbfieldowner.h"

#include <cstring>
#include <initializer_list>

#include "acctlink/base/bytetext.h"

namespace acctlink {

bool HasEditionPrefix(const char* version) {
    if (!version) return false;
    for (const char* prefix : {"CA", "OZ", "AU", "UK"}) {
        if (std::strncmp(version, prefix, 2) == 0) return true;
    }
    return false;
}

bool IsUkAuOzPrefix(const char* version) {
    return HasEditionPrefix(version) && std::strncmp(version, "CA", 2) != 0;
}

namespace {

// The leading number and the text after the point; false when there is no point.
bool SplitVersion(const char* text, int& major, const char*& afterPoint) {
    const char* point = std::strchr(text, '.');
    if (!point) return false;
    major = StrToInt(text);
    afterPoint = point + 1;
    return true;
}

}  // namespace

bool CQBFieldOwner::VersionAtLeast(const char* version, const char* minimum) const {
    if (!minimum || !*minimum) return true;
    if (!version) version = "";
    // A prefixed minimum holds only for non-US editions, and both texts then lose their first two
    // characters. Both texts need a point, a digit after it and a nonzero major; otherwise the
    // result is false.
    if (HasEditionPrefix(minimum)) {
        if (!IsNonUSEdition()) return false;
        minimum += 2;
        version += std::strlen(version) >= 2 ? 2 : std::strlen(version);
    } else if (HasEditionPrefix(version)) {
        version += 2;
    }
    int vMajor, mMajor;
    const char* vMinor;
    const char* mMinor;
    if (!SplitVersion(version, vMajor, vMinor) || !SplitVersion(minimum, mMajor, mMinor))
        return false;
    if (*vMinor < '0' || *vMinor > '9' || *mMinor < '0' || *mMinor > '9') return false;
    if (vMajor == 0 || mMajor == 0) return false;
    // Only the first digit after the point counts: "7.1" passes "7.0", but "7.10" does not pass
    // "7.2".
    return vMajor > mMajor || (vMajor == mMajor && *vMinor >= *mMinor);
}

bool CQBFieldOwner::VersionAtMost(const char* limit) const {
    if (!limit || !*limit) return true;
    const char* version = QBXMLVersion();
    if (!version) version = "";
    if (HasEditionPrefix(version)) version += 2;
    if (HasEditionPrefix(limit)) limit += 2;
    int vMajor, lMajor;
    const char* vMinor;
    const char* lMinor;
    // Unlike VersionAtLeast, a text without a point passes. The parts after the point compare as
    // whole numbers, so "6.1" is not at most "6.0".
    if (!SplitVersion(version, vMajor, vMinor) || !SplitVersion(limit, lMajor, lMinor)) return true;
    if (vMajor != lMajor) return vMajor < lMajor;
    return StrToInt(vMinor) <= StrToInt(lMinor);
}

}  // namespace acctlink
