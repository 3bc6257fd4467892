/*
 * Checks and normalizes what the host puts into two text fields. A money amount is cut down to
 * digits and one point, then padded to at least two decimals. A tax identity is checked against a
 * dash pattern only when the owner reports a US edition below qbXML 6.0. Both report a rejection
 * through Fail.
 */
#include "acctlink/core/qbformattedfields.h"

#include <string>

#include "acctlink/base/resultcodes.h"

namespace acctlink {

// The field is marked set before parsing, so a rejected amount still counts as set. Traced: "7"
// gives "7.00", "3." gives "3.00", "12.5" gives "12.50", ".5" gives ".50", and "1.234" stays
// "1.234". A second point, a sign or a space is rejected.
int CQBMoneyField::PutAmount(const char* text) {
    SetIsSet(true);
    std::string value;
    std::string given = text ? text : "";
    bool point = false;
    for (char c : given) {
        if (c >= '0' && c <= '9') {
            value += c;
        } else if (c == '.' && !point) {
            value += c;
            point = true;
        } else {
            // Whatever digits were read before the bad character are kept, so "12a" leaves "12"
            // stored with the failure.
            SetValue(value.c_str());
            return Fail(Result::InvalidAmount, "Failure to parse ", Shown(given.c_str()),
                        " as dollar amount.");
        }
    }
    // Empty or null input skips the padding, so the stored value stays empty rather than becoming
    // ".00".
    if (!given.empty()) {
        size_t decimals = point ? value.size() - value.find('.') - 1 : 0;
        if (!point) {
            value += ".00";
        } else if (decimals == 0) {
            value += "00";
        } else if (decimals == 1) {
            value += "0";
        }
    }
    return SetValue(value.c_str());
}

// Spaces are trimmed only for the check; the text stored is the text as given. The check is
// skipped when there is no owner, for a non-US edition, at version 6.0 or later, or when the
// trimmed text equals Default().
int CQBTaxIdField::StoreValue(const char* text) {
    std::string given = text ? text : "";
    size_t start = given.find_first_not_of(' ');
    std::string trimmed = start == std::string::npos
                              ? ""
                              : given.substr(start, given.find_last_not_of(' ') - start + 1);
    bool usBelow6 = m_owner && !m_owner->IsNonUSEdition() &&
                    !m_owner->VersionAtLeast(m_owner->QBXMLVersion(), "6.0");
    if (usBelow6 && trimmed != Default()) {
        // Every position listed in dashes must be '-', and every other position a digit. So
        // "12-3456789" passes as 10 characters with a dash at 2, and "123-45-6789" passes as 11
        // characters with dashes at 3 and 6.
        auto shape = [&](std::initializer_list<size_t> dashes) {
            for (size_t i = 0; i < trimmed.size(); ++i) {
                bool dash = false;
                for (size_t d : dashes) dash = dash || d == i;
                if (dash ? trimmed[i] != '-' : (trimmed[i] < '0' || trimmed[i] > '9')) return false;
            }
            return true;
        };
        bool valid =
            (trimmed.size() == 10 && shape({2})) || (trimmed.size() == 11 && shape({3, 6}));
        if (!valid) return Fail(Result::BadTaxIdentity, GetErrorText(Result::BadTaxIdentity));
    }
    return m_value.Assign(given.c_str());
}

}  // namespace acctlink
