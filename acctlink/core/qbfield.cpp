/*
 * Implements the typed qbXML fields: each parses host text into its own stored form, reports parse
 * failures through the owner's error state, and writes itself as an element. Emit is the entry
 * point for a request. GetUsage and IsIncluded, both reading the owner's version and edition,
 * decide whether the field is written, and then the subclass WriteXml runs while m_requestType
 * holds the request type. Subclasses compare their value with a default given to Init to answer
 * HasValue, and most write nothing when the value is empty.
 */
#include "acctlink/core/qbfield.h"

#include <cstring>
#include <string>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/xml/xmlescape.h"

namespace acctlink {

namespace {

// These are the marker words that make GetUsage drop the field; GetElementName must not use them
// as an element name.
bool IsExclusionWord(const CDynString& marker) {
    for (const char* word : {"EXCLUDEALL", "EXCLUDE", "EXCLUDEOLD", "EXCLUDEUNIFIED"}) {
        if (marker.Equals(word)) return true;
    }
    return false;
}

// An optional "-" followed by digits only; with atLeastOneDigit, "-" or "" alone does not do.
bool IsSignedDigits(const std::string& text, bool atLeastOneDigit) {
    // With atLeastOneDigit false, "" and "-" both pass; with it true, both fail because no digit
    // follows the sign.
    size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (atLeastOneDigit && i == text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// Strips spaces only, not tabs or line ends; null or all-space text gives "".
std::string Trimmed(const char* text) {
    std::string s = text ? text : "";
    size_t start = s.find_first_not_of(' ');
    if (start == std::string::npos) return "";
    size_t end = s.find_last_not_of(' ');
    return s.substr(start, end - start + 1);
}

bool IsDigitAt(const std::string& s, size_t i) { return s[i] >= '0' && s[i] <= '9'; }

}  // namespace

// The value is appended unescaped, so callers escape it first. Any failed append returns its code
// at once and leaves out holding a partial element.
int WriteElement(CDynString& out, const char* element, const char* value, bool always) {
    if (!always && (!value || !*value)) return Result::NoError;
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.AppendText(element)) return r;
    if (int r = out.AppendChar('>')) return r;
    if (int r = out.AppendText(value)) return r;
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(element)) return r;
    return out.AppendChar('>');
}

// ---- CQBField -------------------------------------------------------------------------------

void CQBField::Init(CQBFieldOwner* owner, const char* property, const char* element, int addUsage,
                    int modUsage, int access) {
    // Every setting goes back to its starting value except m_confidential, which keeps what was
    // set before.
    m_owner = owner;
    m_property.Assign(property);
    m_element.Assign(element);
    m_addUsage = addUsage;
    m_modUsage = modUsage;
    m_access = access;
    m_inclusion = Inclusion::WhenValued;
    m_isSet = false;
    m_editionMarker.Clear();
    m_ukElementName.Clear();
    m_minVersion.Clear();
    m_maxVersion.Clear();
    m_modMinVersion.Clear();
    // -1 means no Emit is in progress.
    m_requestType = -1;
    m_onlineUnsupported = false;
}

// An empty bound means no bound, since VersionAtLeast and VersionAtMost return true for empty
// text.
void CQBField::SetVersions(const char* minimum, const char* maximum, const char* modMinimum) {
    m_minVersion.Assign(minimum);
    m_maxVersion.Assign(maximum);
    m_modMinVersion.Assign(modMinimum);
}

int CQBField::Fail(int code, const char* a, const char* b, const char* c, const char* d) {
    if (!m_owner) return code;
    // If recording the text fails, that code is returned instead of code.
    if (int r = m_owner->ErrorState().SetErrorText(a, b, c, d)) return r;
    return code;
}

int CQBField::FailWithNumber(int code, const char* a, int n) {
    std::string text = std::string(a) + std::to_string(n);
    return Fail(code, text.c_str());
}

int CQBField::GetUsage(int requestType) {
    // Edition markers act only for non-US editions: EXCLUDEALL always drops the field, EXCLUDE and
    // EXCLUDEOLD drop it up to 6.0, and EXCLUDEUNIFIED drops it from 7.0 on. For example, version
    // "6.1" with EXCLUDE gives VersionAtMost("6.0") comparing minors 1 <= 0, which is false, so
    // the field stays.
    if (m_owner && m_owner->IsNonUSEdition()) {
        if (m_editionMarker.Equals("EXCLUDEALL")) return Usage::NotSent;
        if ((m_editionMarker.Equals("EXCLUDE") || m_editionMarker.Equals("EXCLUDEOLD")) &&
            m_owner->VersionAtMost("6.0")) {
            return Usage::NotSent;
        }
        if (m_editionMarker.Equals("EXCLUDEUNIFIED") &&
            m_owner->VersionAtLeast(m_owner->QBXMLVersion(), "7.0")) {
            return Usage::NotSent;
        }
    }
    // Exports and AllOptional make every field optional. Delete and KeyOnly send only the field
    // whose property is "Id". Add uses the add usage, and Mod, Query and any other type fall to
    // the modify usage.
    switch (requestType) {
        case Operation::ExportWithId:
        case Operation::ExportWithoutId:
        case Operation::AllOptional:
            return Usage::Optional;
        case Operation::Delete:
        case Operation::KeyOnly:
            return m_property.Equals("Id") ? Usage::Required : Usage::NotSent;
        case Operation::Add:
            return m_addUsage;
        default:
            return m_modUsage;
    }
}

// The base field holds no value: it parses nothing, returns "" and writes nothing.
int CQBField::SetValue(const char*) { return Result::NoError; }
const char* CQBField::GetValue() { return ""; }
bool CQBField::HasValue() const { return false; }
int CQBField::WriteXml(CDynString&) { return Result::NoError; }

bool CQBField::IsIncluded(int requestType) {
    // The version window is checked before the inclusion mode, so Inclusion::Always cannot bring
    // in a field outside its versions; m_modMinVersion applies only to Mod.
    if (m_owner) {
        const char* version = m_owner->QBXMLVersion();
        if (!m_owner->VersionAtLeast(version, m_minVersion.GetBuffer()) ||
            !m_owner->VersionAtMost(m_maxVersion.GetBuffer())) {
            return false;
        }
        if (requestType == Operation::Mod &&
            !m_owner->VersionAtLeast(version, m_modMinVersion.GetBuffer())) {
            return false;
        }
    }
    if (m_inclusion == Inclusion::Never) return false;
    if (m_inclusion == Inclusion::Always) return true;
    // For Mod and ExportWithId, a field marked set is written even when its value equals the
    // default, so a value put back to the default still reaches the request.
    if (requestType == Operation::Mod || requestType == Operation::ExportWithId) {
        return HasValue() || m_isSet;
    }
    return HasValue();
}

int CQBField::Emit(CDynString& out, int requestType) {
    if (GetUsage(requestType) == Usage::NotSent || !IsIncluded(requestType)) return Result::NoError;
    // WriteXml overrides can read RequestType() while writing; it goes back to -1 afterwards, also
    // when the write failed.
    m_requestType = requestType;
    int r = WriteXml(out);
    m_requestType = -1;
    return r;
}

const char* CQBField::GetElementName() const {
    // From 7.0 on, the base element name is always used. Below 7.0, a UK/AU/OZ name wins over an
    // edition marker, and a marker that is an exclusion word is never used as a name.
    if (m_owner && !m_owner->VersionAtLeast(m_owner->QBXMLVersion(), "7.0")) {
        if (m_owner->IsUkAuOzEdition() && m_ukElementName.GetLength()) {
            return m_ukElementName.GetBuffer();
        }
        if (m_owner->IsNonUSEdition() && m_editionMarker.GetLength() &&
            !IsExclusionWord(m_editionMarker)) {
            return m_editionMarker.GetBuffer();
        }
    }
    return m_element.GetBuffer();
}

int CQBField::WriteOwnElement(CDynString& out, const char* value, bool always) {
    return WriteElement(out, GetElementName(), value, always);
}

// ---- string and date ------------------------------------------------------------------------

void CQBStringField::Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
                          const char* element, int addUsage, int modUsage, int access) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    // The value starts equal to the default, so HasValue is false until a different value is
    // stored. An m_maxLength of 0 means no length limit.
    m_value.Assign(defaultValue);
    m_default.Assign(defaultValue);
    m_maxLength = 0;
}

int CQBStringField::Put(const char* text) {
    // Unlike SetValue, Put marks the field set, so IsIncluded writes it for Mod even when it
    // equals the default.
    m_isSet = true;
    return StoreValue(text);
}

int CQBStringField::GetInt() const { return StrToInt(m_value.GetBuffer()); }

int CQBStringField::StoreValue(const char* text) {
    if (!text) text = "";
    int length = StrLength(text);
    // An over-long value is kept, cut to the maximum, and the call still fails. For example,
    // maximum 5 and "abcdefgh" leave "abcde" with StringTooLong. The error names the text unless
    // the field is confidential.
    if (m_owner && m_owner->EnforceMaxLength() && m_maxLength > 0 && length > m_maxLength) {
        if (int r = m_value.AssignN(text, m_maxLength)) return r;
        std::string maximum = std::to_string(m_maxLength);
        return Fail(Result::StringTooLong, "String ", Shown(text), " too long.",
                    (" Maximum Length: " + maximum).c_str());
    }
    return m_value.Assign(text);
}

int CQBStringField::WriteXml(CDynString& out) {
    // A copy is escaped so m_value keeps the host's raw text. Because always is true, an included
    // empty string still writes an empty element.
    CDynString escaped;
    if (int r = escaped.AssignN(m_value.GetBuffer(), m_value.GetLength())) return r;
    if (int r = XmlEscapeString(escaped, CodePage())) return r;
    return WriteOwnElement(out, escaped.GetBuffer(), true);
}

int CQBDateField::StoreValue(const char* text) {
    if (!text) text = "";
    // Text equal to the default is stored unchecked, so the default never has to be a valid date.
    if (m_default.Equals(text)) return m_value.Assign(text);
    std::string date = Trimmed(text);
    char separator = 0;
    // A '/' anywhere, or a '-' in the first three characters, marks month-day-year order. A
    // "YYYY-MM-DD" text has its first '-' at index 4 and skips the reordering.
    if (date.find('/') != std::string::npos) {
        separator = '/';
    } else if (date.substr(0, 3).find('-') != std::string::npos) {
        separator = '-';
    }
    if (separator) {
        size_t first = date.find(separator);
        size_t second = date.find(separator, first + 1);
        // Only with both separators found is the text reordered: a one-digit month or day gets a
        // leading zero and a two-digit year gets "20", so M/D/YY becomes 20YY-0M-0D. Text with a
        // single separator is left as it is and then fails the check below.
        if (second != std::string::npos) {
            std::string month = date.substr(0, first);
            std::string day = date.substr(first + 1, second - first - 1);
            std::string year = date.substr(second + 1);
            if (month.size() == 1) month = "0" + month;
            if (day.size() == 1) day = "0" + day;
            if (year.size() == 2) year = "20" + year;
            date = year + "-" + month + "-" + day;
        }
    }
    // Only the shape is checked, not the ranges of month or day. The && stops IsDigitAt before it
    // could read past a text shorter than 10. On failure m_value keeps its old value.
    bool valid = date.size() == 10 && date[4] == '-' && date[7] == '-';
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) valid = valid && IsDigitAt(date, i);
    if (!valid) return Fail(Result::InvalidDate, "Bad date format. Dates may be YYYY-MM-DD.");
    return m_value.Assign(date.c_str());
}

// ---- float ----------------------------------------------------------------------------------

void CQBFloatField::Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
                         const char* element, int addUsage, int modUsage, int access) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    m_value.Assign(defaultValue);
    m_default.Assign(defaultValue);
}

int CQBFloatField::SetValue(const char* text) {
    // Empty input stores empty text, not the default.
    if (!text || !*text) return m_value.Assign("");
    std::string number = Trimmed(text);
    // Each side of the point may be empty or an optional '-' followed by digits. For example, "
    // -12.50 " is trimmed and stored as "-12.50", while "1e5" or "1,5" fails and leaves the old
    // value.
    size_t point = number.find('.');
    std::string before = number.substr(0, point);
    std::string after = point == std::string::npos ? "" : number.substr(point + 1);
    if (!IsSignedDigits(before, false) || !IsSignedDigits(after, false)) {
        return Fail(Result::InvalidNumber, "Internal Error: Failure to parse float.");
    }
    return m_value.Assign(point == std::string::npos ? before.c_str()
                                                     : (before + "." + after).c_str());
}

int CQBFloatField::WriteXml(CDynString& out) {
    // With always false, an empty value writes nothing.
    return WriteOwnElement(out, m_value.GetBuffer(), false);
}

// ---- boolean --------------------------------------------------------------------------------

void CQBBoolField::Init(CQBFieldOwner* owner, const char* property, const char* element,
                        int addUsage, int modUsage, int access, bool value) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    // Because m_valueSet is false, the field stays out of the request until SetValue succeeds,
    // whatever the starting value.
    m_value = value;
    m_valueSet = false;
}

int CQBBoolField::SetValue(const char* text) {
    // Empty text changes nothing. "true" and "false" match in any case, "1" and "0" only exactly.
    // Any other text fails and leaves both the value and the set state as they were.
    if (!text || !*text) return Result::NoError;
    if (StrCompareNoCase(text, "true") == 0 || std::strcmp(text, "1") == 0) {
        m_value = true;
    } else if (StrCompareNoCase(text, "false") == 0 || std::strcmp(text, "0") == 0) {
        m_value = false;
    } else {
        return Fail(Result::InvalidBoolean, "Failure to parse ", Shown(text),
                    " as boolean (must be 'true' or 'false')");
    }
    m_valueSet = true;
    return Result::NoError;
}

int CQBBoolField::WriteXml(CDynString& out) {
    // Once included, the element is always written, as "1" or "0".
    return WriteOwnElement(out, m_value ? "1" : "0", true);
}

// ---- integer --------------------------------------------------------------------------------

void CQBIntField::Init(CQBFieldOwner* owner, int defaultValue, const char* property,
                       const char* element, int addUsage, int modUsage, int access) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    m_default = defaultValue;
    // An empty value means no value, so HasValue stays false until SetValue or SetNumber.
    m_value.Clear();
}

int CQBIntField::SetValue(const char* text) {
    if (!text || !*text) return Result::NoError;
    // The number is stored in normalized form, so " 007 " becomes "7". Text with inner spaces, a
    // point or a lone "-" fails and keeps the old value.
    std::string number = Trimmed(text);
    if (!IsSignedDigits(number, true)) {
        return Fail(Result::InvalidInteger, "Failure to parse integer ", Shown(text));
    }
    m_value.Clear();
    return m_value.AppendInt(StrToInt(number.c_str()));
}

void CQBIntField::SetNumber(int n) {
    m_value.Clear();
    m_value.AppendInt(n);
}

bool CQBIntField::HasValue() const {
    // A stored number equal to the default counts as no value. With default 0, a stored "0" is
    // written only under Inclusion::Always, or in Mod and ExportWithId when the field is marked
    // set.
    return m_value.GetLength() && StrToInt(m_value.GetBuffer()) != m_default;
}

int CQBIntField::WriteXml(CDynString& out) {
    return WriteOwnElement(out, m_value.GetBuffer(), false);
}

// ---- enumeration ----------------------------------------------------------------------------

void CQBEnumField::Init(CQBFieldOwner* owner, int defaultValue, const char* property,
                        const char* element, int addUsage, int modUsage, int access, int count,
                        const char* const* names) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    // names must hold count + 1 entries; a null names gives count + 1 empty names.
    m_value = m_default = defaultValue;
    m_count = count;
    m_names.SetCount(0);
    for (int i = 0; i <= count; ++i) m_names.Add(names ? names[i] : "");
}

int CQBEnumField::SetIndex(int index) {
    // Valid indexes run from 0 to m_count inclusive. Unlike SetValue, SetIndex marks the field
    // set.
    if (index < 0 || index > m_count) {
        return Fail(Result::InvalidEnum,
                    ("Illegal value " + std::to_string(index) + " for enumerated field ").c_str(),
                    GetElementName());
    }
    m_isSet = true;
    m_value = index;
    return Result::NoError;
}

int CQBEnumField::SetValue(const char* text) {
    if (!text || !*text) return Result::NoError;
    // Names match exactly and case-sensitively. With count 3 and names "", "A", "B", "C": "B" and
    // "2" both give 2, "5" fails with InvalidEnum, and "X" or " 2" fails and resets the value to
    // 0.
    for (int i = 0; i <= m_count; ++i) {
        if (std::strcmp(m_names.GetAt(i), text) == 0) {
            m_value = i;
            return Result::NoError;
        }
    }
    if (IsSignedDigits(text, true)) {
        // The number is stored before the range test, so a failed out-of-range number stays in
        // m_value. GetValue and WriteXml test the range before indexing m_names.
        m_value = StrToInt(text);
        if (m_value >= 0 && m_value <= m_count) return Result::NoError;
        return Fail(Result::InvalidEnum, "Illegal value ", text, " for enumerated field ",
                    GetElementName());
    }
    m_value = 0;
    return Fail(Result::InvalidEnum, "Unrecognized value ", text, " in enumerated field ",
                GetElementName());
}

const char* CQBEnumField::GetValue() {
    if (m_value < 0 || m_value > m_count) return "Internal error! Malformed enumerated field!";
    return m_names.GetAt(m_value);
}

int CQBEnumField::WriteXml(CDynString& out) {
    // Index 0 has the empty name, so with always false a value of 0 writes nothing, and so does an
    // out-of-range value.
    const char* name = m_value >= 0 && m_value <= m_count ? m_names.GetAt(m_value) : "";
    return WriteOwnElement(out, name, false);
}

// ---- reference ------------------------------------------------------------------------------

void CQBRefField::Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
                       const char* element, int addUsage, int modUsage, int access) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    m_listId.Assign(defaultValue);
    m_fullName.Assign(defaultValue);
    m_default.Assign(defaultValue);
}

int CQBRefField::SetValue(const char* text) {
    // Both parts go back to the default first. A text with neither tag therefore clears the
    // reference, and a text with one tag leaves the other part at the default.
    if (int r = m_listId.Assign(m_default.GetBuffer())) return r;
    if (int r = m_fullName.Assign(m_default.GetBuffer())) return r;
    if (!text || !*text) return Result::NoError;
    std::string value = Trimmed(text);
    // Returns 0 when either tag is missing, 1 when the text between the tags was copied, and -1
    // when the copy failed.
    auto between = [&](const char* open, const char* close, CDynString& into) -> int {
        size_t start = value.find(open);
        if (start == std::string::npos) return 0;
        start += std::strlen(open);
        size_t end = value.find(close, start);
        if (end == std::string::npos) return 0;
        return into.AssignN(value.data() + start, static_cast<int>(end - start)) ? -1 : 1;
    };
    int id = between("<ListID>", "</ListID>", m_listId);
    int name = between("<FullName>", "</FullName>", m_fullName);
    if (id < 0 || name < 0) return Result::OutOfMemory;
    // Only the name is unescaped; a ListID is kept as found. For example, "<ListID>X1</ListID>"
    // sets m_listId to "X1" and leaves m_fullName at the default.
    if (name > 0) return XmlUnescapeString(m_fullName, CodePage());
    return Result::NoError;
}

// Setting the ID resets the name, and SetName resets the ID, so after either call at most one of
// the two differs from the default.
int CQBRefField::SetId(const char* listId) {
    m_isSet = true;
    if (int r = m_fullName.Assign(m_default.GetBuffer())) return r;
    return m_listId.Assign(listId);
}

int CQBRefField::SetName(const char* fullName) {
    m_isSet = true;
    if (int r = m_listId.Assign(m_default.GetBuffer())) return r;
    return m_fullName.Assign(fullName);
}

bool CQBRefField::HasValue() const {
    return !m_listId.Equals(m_default.GetBuffer()) || !m_fullName.Equals(m_default.GetBuffer());
}

int CQBRefField::WriteXml(CDynString& out) {
    // When exporting, the name is written if one is set and the ListID otherwise. In other
    // requests the ListID is preferred, and the name is written only when no ListID is set.
    bool exporting = m_owner && m_owner->IsExporting();
    bool byName = exporting ? !m_fullName.Equals(m_default.GetBuffer())
                            : m_listId.Equals(m_default.GetBuffer());
    const char* element = GetElementName();
    CDynString inner;
    if (byName) {
        if (int r = inner.AssignN(m_fullName.GetBuffer(), m_fullName.GetLength())) return r;
        if (int r = XmlEscapeString(inner, CodePage())) return r;
    } else if (int r = inner.AssignN(m_listId.GetBuffer(), m_listId.GetLength())) {
        return r;
    }
    if (int r = out.AppendChar('<')) return r;
    if (int r = out.AppendText(element)) return r;
    if (int r = out.AppendChar('>')) return r;
    // The inner element has always false, so an empty inner value still writes the outer element
    // with nothing inside it.
    if (int r = WriteElement(out, byName ? "FullName" : "ListID", inner.GetBuffer(), false))
        return r;
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(element)) return r;
    return out.AppendChar('>');
}

const char* CQBRefField::GetValue() {
    // The text lives in m_scratch, so the returned pointer changes on the next GetValue. A failed
    // write records OutOfMemory in the owner and returns "".
    m_scratch.Clear();
    if (WriteXml(m_scratch)) {
        if (m_owner) m_owner->ErrorState().SetErrorCodeValue(Result::OutOfMemory);
        return "";
    }
    return m_scratch.GetBuffer();
}

// ---- raw text -------------------------------------------------------------------------------

void CQBTextField::Init(CQBFieldOwner* owner, const char* defaultValue, const char* property,
                        const char* element, int addUsage, int modUsage, int access) {
    CQBField::Init(owner, property, element, addUsage, modUsage, access);
    m_value.Assign(defaultValue);
    m_default.Assign(defaultValue);
}

int CQBTextField::WriteXml(CDynString& out) {
    // The text goes out unescaped as raw XML; an empty value writes nothing.
    return WriteOwnElement(out, m_value.GetBuffer(), false);
}

}  // namespace acctlink
