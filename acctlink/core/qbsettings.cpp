// The settings of the record objects: their own keys, then the fields by property name.
#include <cstring>
#include <string>

#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/core/qbobject.h"
#include "acctlink/core/qbformattedfields.h"
#include "acctlink/core/spacetrim.h"

namespace acctlink {

namespace {

// Compares the first strlen(prefix) characters of text with prefix, ignoring case, and fails at
// once when text is shorter than the prefix. For example, "Import-Memo" against "import-" compares
// "Import-" and matches.
bool StartsNoCase(const char* text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (std::strlen(text) < n) return false;
    return StrCompareNoCase(std::string(text, n).c_str(), prefix) == 0;
}

}  // namespace

// Shared handler for the boolean settings. A write stores the item's boolean in the referenced
// member and succeeds. A query answers the current flag, as 1 or 0 when asNumber is set, otherwise
// through BoolToResult. StopOnError is the only caller in Config that passes false.
int CQBObject::FlagSetting(CConfigItem& item, const char** answer, bool& flag, bool asNumber) {
    if (!item.IsQuery()) {
        flag = item.BoolValue();
        return Result::NoError;
    }
    if (asNumber) return IntToResult(answer, flag ? 1 : 0);
    BoolToResult(answer, flag);
    return Result::NoError;
}

// Builds a query for one record into m_answer and returns 0 or the first failing code. The key is
// trimmed of spaces, and an empty or null key fails with BadStringFormat before m_answer is
// touched. Its message names the key, or gives the GetByName wording when keyElement is
// "FullName".
int CQBObject::GetQueryRequest(const char* key, const char* keyElement, const char* value) {
    std::string id = TrimSpaces(value ? value : "");
    if (id.empty()) {
        std::string text = std::string("An ") + key + " must be specified to Get.";
        if (std::strcmp(keyElement, "FullName") == 0)
            text = "A full name must be specified to GetByName.";
        return SetError(*this, Result::BadStringFormat, text.c_str());
    }
    m_answer.Clear();
    // The request id text is saved around WriteRequestHead and put back afterwards, so whatever
    // writing the head does to it does not outlast this call.
    std::string saved = RequestIdText();
    // With m_fullRequest set, the query is wrapped in a whole document: a head before it and the
    // closing message tags after it. Otherwise only the inner query element is produced.
    if (m_fullRequest) {
        if (int r = WriteRequestHead(m_answer, Operation::Query)) return r;
    }
    RequestIdText() = saved;
    // For example, object name Customer with keyElement ListID opens "<CustomerQueryRq><ListID>".
    // The escaped key follows, and WriteQueryTail closes the elements.
    std::string head = std::string("<") + GetObjectName() + "QueryRq><" + keyElement + ">";
    if (int r = m_answer.AppendText(head.c_str())) return r;
    if (int r = WriteEscaped(m_answer, id.c_str())) return r;
    if (int r = WriteQueryTail(m_answer, keyElement)) return r;
    if (m_fullRequest) return m_answer.AppendText("</QBXMLMsgsRq></QBXML>");
    return Result::NoError;
}

// Dispatches one setting by name. Dotted names go to SpecialField, the object's own settings are
// matched in order here, and every other name falls to FieldAccess. Settings that exist only as a
// write or only as a query test IsQuery before matching, so the other form of the same name falls
// through to the field lookup.
int CQBObject::Config(CConfigItem& item, const char** answer) {
    // Every request through a record starts with a clean error state.
    ErrorText().Clear();
    SetErrorCodeValue(0);
    const char* name = item.Name().GetBuffer();
    const char* value = item.Value().GetBuffer();
    if (std::strchr(name, '.')) return SpecialField(item, answer);
    if (item.NameIs("FullRequest")) return FlagSetting(item, answer, m_fullRequest, true);
    // A query answers the parser's current path. A write selects an absolute path, and a failure
    // is reported as InvalidXPath with the parser's own error text.
    if (item.NameIs("XPath")) {
        if (item.IsQuery()) return TextToResult(answer, m_responseParser.CurrentPath().GetBuffer());
        if (int r = m_responseParser.SelectAbsolute(value)) {
            return SetError(*this, Result::InvalidXPath, xmlpimpl::ErrorText(r));
        }
        return Result::NoError;
    }
    if (item.NameIs("HasXPath")) {
        // Tests a path without moving: the current path is saved, the given one tried, then the
        // saved one selected again, using "/" when no path was current. An empty value answers
        // false without trying any path.
        std::string current = m_responseParser.CurrentPath().GetBuffer();
        bool exists = *value && m_responseParser.SelectAbsolute(value) == 0;
        m_responseParser.SelectAbsolute(current.empty() ? "/" : current.c_str());
        BoolToResult(answer, exists);
        return Result::NoError;
    }
    if (item.IsQuery() && item.NameIs("XChildren"))
        return IntToResult(answer, m_responseParser.ChildCount());
    if (item.IsQuery() && item.NameIs("XElement")) {
        return TextToResult(answer, m_responseParser.Dom().GetQualifiedName());
    }
    if (item.IsQuery() && item.NameIs("XText")) {
        return TextToResult(answer, m_responseParser.Dom().CurrentNodeValue());
    }
    // A query of Get does nothing and succeeds. A write builds a lookup by ListID and answers the
    // request text, which stays in m_answer until the next request.
    if (item.NameIs("Get")) {
        if (item.IsQuery()) return Result::NoError;
        if (int r = GetQueryRequest("Id", "ListID", value)) return r;
        if (answer) *answer = m_answer.GetBuffer();
        return Result::NoError;
    }
    if (item.NameIs("sendername") || item.NameIs("senderaddress")) {
        // One branch serves both names; the reference picks the member that is read or assigned.
        CDynString& text = item.NameIs("sendername") ? m_senderName : m_senderAddress;
        if (item.IsQuery()) return TextToResult(answer, text.GetBuffer());
        return text.Assign(value);
    }
    if (!item.IsQuery() && item.NameIs("sendrawxml")) {
        // Raw qbXML the host sends on purpose: passed on as given.
        m_answer.Clear();
        // Without a connection nothing is sent and the access error code is recorded.
        if (!m_connection) return SetErrorCode(*this, Result::CouldNotAccessQuickBooks);
        if (int r = m_connection->SendRequest(m_answer, value, 0)) return r;
        if (answer) *answer = m_answer.GetBuffer();
        return Result::NoError;
    }
    if (item.IsQuery() && StartsNoCase(name, "import-")) {
        // "import-" is 7 characters, so name + 7 is the imported name; for example, "import-Memo"
        // looks up "Memo". An unknown name fails with NotSpecialField.
        int i = m_importedNames.Find(name + 7);
        if (i < 0) {
            return SetError(*this, Result::NotSpecialField,
                            (std::string(name) + " may not be accessed by a Config query").c_str());
        }
        return TextToResult(answer, m_importedValues.GetAt(i));
    }
    if (!item.IsQuery() && (item.NameIs("acctsync-import") || item.NameIs("AXMImport"))) {
        return ReadImport(value);
    }
    if (item.NameIs("AXMExport")) {
        const char* document = "";
        // WriteExport hands back a pointer to the document, which is passed to the caller on a
        // query and on a write alike.
        if (int r = WriteExport(&document)) return r;
        if (answer) *answer = document;
        return Result::NoError;
    }
    if (item.NameIs("forcelineitemupdate"))
        return FlagSetting(item, answer, m_forceLineItemUpdate, true);
    if (!item.IsQuery() && StartsNoCase(name, "AppendAfter:")) {
        // "AppendAfter:" is 12 characters. The rest of the name, trimmed of spaces, goes to
        // AppendAfter with the value, so "AppendAfter: Memo " passes "Memo".
        return AppendAfter(TrimSpaces(name + 12).c_str(), value);
    }
    if (item.NameIs("StopOnError")) return FlagSetting(item, answer, m_stopOnError, false);
    // Two setting names share one flag.
    if (item.NameIs("IgnoreQBOEWarnings") || item.NameIs("QBOEIgnoreUnsupportedFields")) {
        return FlagSetting(item, answer, m_ignoreQboeWarnings, true);
    }
    if (item.NameIs("EnforceMaxLength")) return FlagSetting(item, answer, m_enforceMaxLength, true);
    if (item.NameIs("UseNewRateUpdatePriority")) {
        return FlagSetting(item, answer, m_useNewRateUpdatePriority, true);
    }
    return FieldAccess(item, answer);
}

// Resolves a property name to a field, then reads or writes it. A leading "ro-" in any case is
// removed and lets a write reach a read-only field. When no field has the exact name, a trailing
// "Name" or "Id" is stripped and the rest is looked up as a reference field. So "ClassName"
// reaches the full name and "ClassId" the ListID of a reference field named Class.
int CQBObject::FieldAccess(CConfigItem& item, const char** answer) {
    std::string name = item.Name().GetBuffer();
    bool readOnlyAllowed = StartsNoCase(name.c_str(), "ro-");
    if (readOnlyAllowed) name.erase(0, 3);
    name = TrimSpaces(name);
    enum { Whole, AsId, AsName } part = Whole;
    CQBField* field = FieldByProperty(name.c_str());
    // "Name" is tried before "Id". The dynamic_cast leaves field null when the stripped name is
    // not a reference field, so a suffix never reaches a plain field.
    if (!field && name.size() > 4 && name.compare(name.size() - 4, 4, "Name") == 0) {
        field =
            dynamic_cast<CQBRefField*>(FieldByProperty(name.substr(0, name.size() - 4).c_str()));
        part = AsName;
    } else if (!field && name.size() > 2 && name.compare(name.size() - 2, 2, "Id") == 0) {
        field =
            dynamic_cast<CQBRefField*>(FieldByProperty(name.substr(0, name.size() - 2).c_str()));
        part = AsId;
    }
    if (!field) {
        // On a query, an unknown name is looked up first among custom fields, then among the extra
        // values. A write, or a query found in neither, goes to the base class.
        if (item.IsQuery()) {
            const char* custom = "";
            // custom starts as "", so a miss leaves it empty and the search goes on.
            GetCustomFieldValue(name.c_str(), &custom);
            if (*custom) return TextToResult(answer, custom);
            int i = m_extraNames.Find(name.c_str());
            if (i >= 0) return TextToResult(answer, m_extraValues.GetAt(i));
        }
        return CConfigObject::Config(item, answer);
    }
    auto* reference = dynamic_cast<CQBRefField*>(field);
    if (!item.IsQuery()) {
        if (field->Access() == Access::ReadOnly && !readOnlyAllowed) {
            return SetError(*this, Result::ReadOnlyField,
                            ("Write access attempted of read only field " + name).c_str());
        }
        // The field is marked set before the value is parsed, so it stays set even when the new
        // value is refused.
        field->SetIsSet(true);
        const char* value = item.Value().GetBuffer();
        // reference is non-null here, because part becomes AsId or AsName only when the field was
        // found through the reference cast.
        if (part == AsId) return reference->SetId(value);
        if (part == AsName) return reference->SetName(value);
        // A money amount set here follows the same rule as the control's property.
        if (auto* money = dynamic_cast<CQBMoneyField*>(field)) return money->PutAmount(value);
        return field->SetValue(value);
    }
    // Read-only and read-write fields both answer queries; only write-only fields refuse.
    if (field->Access() == Access::WriteOnly) {
        return SetError(*this, Result::WriteOnlyField,
                        ("Read access attempted of write only field " + name).c_str());
    }
    if (part == AsId) return TextToResult(answer, reference->ListID());
    if (part == AsName) return TextToResult(answer, reference->FullName());
    return TextToResult(answer, field->GetValue());
}

// Always fails. A negative index is a syntax error. Otherwise the message rebuilds the name and
// index, so "Lines.Amount" with index 2 gives "The field does not exist: Lines.Amount[2]", and the
// answer is emptied.
int CQBObject::SpecialField(CConfigItem& item, const char** answer) {
    if (item.Index() < 0)
        return SetError(*this, Result::BadSpecialFieldSyntax, "Incorrect special field syntax.");
    std::string name = item.Name().GetBuffer();
    size_t dot = name.find('.');
    std::string text = "The field does not exist: " + name.substr(0, dot) + "." +
                       name.substr(dot + 1) + "[" + std::to_string(item.Index()) + "]";
    if (answer) *answer = "";
    return SetError(*this, Result::NotSpecialField, text.c_str());
}

// Adds GetByName for list records, a lookup by FullName whose answer is empty on failure. Every
// other name goes to CQBObject::Config.
int CQBListObject::Config(CConfigItem& item, const char** answer) {
    if (item.NameIs("GetByName")) {
        if (item.IsQuery()) return Result::NoError;
        // The error text is cleared here because this path does not pass through
        // CQBObject::Config, which clears it for all other settings.
        ErrorText().Clear();
        int r = GetQueryRequest("full name", "FullName", item.Value().GetBuffer());
        if (answer) *answer = r ? "" : m_answer.GetBuffer();
        return r;
    }
    return CQBObject::Config(item, answer);
}

}  // namespace acctlink
