/*
 * Builds, sends and reads back the qbXML for one record. A request is the envelope head from
 * WriteHead (declaration, sign-on, message-set start), then a kind-specific head, the fields in
 * table order from WriteFields, a tail and the closing tags. SendAndParse posts it through the
 * connection seam. ParseForReturnedObject then checks the sign-on and status and takes out the
 * first answer element's inner XML, ResetRecord rebuilds the field table, and ParseResponse
 * spreads the child elements over fields, custom fields and extras. The version and request id
 * live on the connection when it keeps them, otherwise on the record. Export wraps the fields in a
 * checksummed AcctSync document, and import feeds that document back through ParseResponse.
 */
#include "acctlink/core/qbobject.h"

#include <cstring>
#include <ctime>

#include "acctlink/base/acctsync.h"
#include "acctlink/base/bytetext.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/core/qbenvelope.h"
#include "acctlink/core/spacetrim.h"
#include "acctlink/xml/xmlcomponent.h"
#include "acctlink/xml/xmlescape.h"

namespace acctlink {

namespace {

// True only for one or more ASCII digits: null, empty, a sign or a space all give false. Status
// codes are checked with this before StrToInt sees them.
bool NonEmptyDigits(const char* text) {
    if (!text || !*text) return false;
    for (; *text; ++text) {
        if (*text < '0' || *text > '9') return false;
    }
    return true;
}

// Searches the attributes of the current element by exact, case-sensitive name. The first match
// wins, and nullptr means the attribute is absent.
const char* AttributeByName(xmlpimpl& parser, const char* name) {
    for (int i = 0; i < parser.GetAttrCount(); ++i) {
        const char* n = parser.GetAttrName(i);
        if (n && std::strcmp(n, name) == 0) return parser.GetAttrValue(i);
    }
    return nullptr;
}

// The value of the selected element as records read it: inner XML when it has children.
int NodeValue(CXmlParser& parser, const std::string& path, CDynString& out) {
    // Cleared first, so a failed selection leaves out empty.
    out.Clear();
    if (int r = parser.SelectAbsolute(path.c_str())) return r;
    // An element with child elements yields its inner XML; a leaf yields its text value.
    if (parser.ChildCount() > 0) return parser.WriteContent(out);
    return out.Assign(parser.Dom().CurrentNodeValue());
}

constexpr char kInternalParserError[] = "Internal error in XML Parser (ParseForReturnedObject)";

}  // namespace

// Traced: "CA3.0" and "12.1" pass. "3" fails for lack of a point, "3." fails for an empty minor
// part, "3.0a" fails on the trailing character, and ".5" fails for an empty major part.
bool IsValidQBXMLVersion(const char* version) {
    if (!version) return false;
    const char* p = HasEditionPrefix(version) ? version + 2 : version;
    const char* digits = p;
    while (*p >= '0' && *p <= '9') ++p;
    if (p == digits || *p != '.') return false;
    const char* minor = ++p;
    while (*p >= '0' && *p <= '9') ++p;
    return p != minor && *p == 0;
}

CQBObject::CQBObject(CQBConnectionSeam* connection) : m_connection(connection) {
    // The DOM is built so that answers can be walked by paths such as "/QBXML/QBXMLMsgsRs/[1]".
    m_responseParser.SetBuildDOM(true);
}

int CQBObject::SetQBXMLVersion(const char* version) {
    // The version goes into every request's processing instruction: only its known forms do.
    if (!IsValidQBXMLVersion(version)) {
        // A rejected version leaves the stored version unchanged.
        return SetError(*this, Result::BadStringFormat,
                        "QBXMLVersion must be a version such as 3.0 or CA3.0.");
    }
    // Version() returns a reference, so when the seam keeps a shared copy this write changes it
    // for every record on that connection.
    Version() = version;
    return Result::NoError;
}

std::string& CQBObject::Version() const {
    // Returning a mutable reference from a const method is why the record's own fallback members
    // are declared mutable.
    std::string* shared = m_connection ? m_connection->SharedVersion() : nullptr;
    return shared ? *shared : m_version;
}

std::string& CQBObject::RequestIdText() const {
    std::string* shared = m_connection ? m_connection->SharedRequestId() : nullptr;
    return shared ? *shared : m_requestId;
}

int CQBObject::SignOn(std::string& ticket, std::string& applicationId) const {
    // The record's own ticket and application id seed the outputs, which the connection may then
    // overwrite. Without a connection they pass through unchanged, with 0.
    ticket = m_sessionTicket;
    applicationId = m_applicationId;
    return m_connection ? m_connection->ReadSignOn(ticket, applicationId) : 0;
}

int CQBObject::DefineField(CQBField* field) {
    // The table holds at most kMaxFields (60) fields; a 61st is refused with ArrayIndexOutOfBounds
    // and not added.
    if (FieldCount() >= kMaxFields) {
        return SetError(*this, Result::ArrayIndexOutOfBounds, "Internal error in DefineField.");
    }
    m_fields.push_back(field);
    return Result::NoError;
}

CQBField* CQBObject::FieldByProperty(const char* property) const {
    for (CQBField* f : m_fields) {
        // Exact, case-sensitive match on the property name; the first match wins, and nullptr is
        // returned when none matches.
        if (std::strcmp(f->PropertyName(), property) == 0) return f;
    }
    return nullptr;
}

int CQBObject::AppendAfter(const char* element, const char* xml) {
    // The two lists are read together by index in WriteFields. The same element name may be added
    // more than once, and each text is then written in the order added.
    if (int r = m_appendAfterNames.Add(element)) return r;
    return m_appendAfterTexts.Add(xml);
}

int CQBObject::WriteEscaped(CDynString& out, const char* text) {
    return AppendXmlEscaped(text, StrLength(text), CodePage(), out);
}

// The base version records an error and returns -1, which WriteFields turns into
// SpecialUsageUndecided. A record whose fields use Usage::Special overrides this to return the
// real usage for that field index under the operation.
int CQBObject::ReportSpecialUsage(int index, int operation) {
    std::string text = "Internal Error: Special usage for field " + std::to_string(index) +
                       " under operation " + std::to_string(operation) + " should not exist.";
    SetError(*this, Result::SpecialUsageUndecided, text.c_str());
    return -1;
}

// The base always fails, so Update stops before writing anything; CQBListObject overrides this to
// return 0.
int CQBObject::UpdateNotSupported() {
    return SetError(*this, Result::UpdateNotSupported,
                    "Update is not supported for this component.");
}

// ---- requests -------------------------------------------------------------------------------

int CQBObject::WriteRequestHead(CDynString& out, int mode) { return WriteHead(out, mode, true); }

int CQBObject::WriteHead(CDynString& out, int mode, bool signOn) {
    // The id is read before any writing. A query writes an empty message-set id, while other
    // modes, including the -1 passed by WriteRequest, write the current id ("" when none is set).
    std::string& requestId = RequestIdText();
    bool idWasEmpty = requestId.empty();
    std::string id = mode == Operation::Query ? "" : requestId;
    // The connection string may name the version, so it is read before the declaration.
    std::string ticket, applicationId;
    if (int r = SignOn(ticket, applicationId)) return r;
    if (int r = WriteQbxmlDeclaration(out, *this, Version(), IsOnline())) return r;
    // With signOn false an empty ticket is passed to the envelope; CheckRequestStatus uses this.
    if (!signOn) ticket.clear();
    if (int r = WriteSignonTicket(out, *this, ticket, applicationId)) return r;
    if (int r = WriteMessageSetStart(out, *this, id, IsOnline(), m_stopOnError)) return r;
    // A query carries no message set id; the id in use is renewed after the send.
    if (mode == Operation::Query && !idWasEmpty) requestId = "*";
    return Result::NoError;
}

int CQBObject::WriteRequest(CDynString& out, int operation, const char* head, const char* tail) {
    // Mode -1 is not Query, so the message-set id is written. If any append fails, that code is
    // returned and out holds a partial request.
    if (int r = WriteRequestHead(out, -1)) return r;
    if (int r = out.AppendText(head)) return r;
    if (int r = WriteFields(out, operation)) return r;
    if (int r = out.AppendText(tail)) return r;
    return out.AppendText("</QBXMLMsgsRq></QBXML>");
}

int CQBObject::Fire801(CQBField& field) {
    // Only when a warning sink is set. A confidential value is shown as "(hidden)". NoError is
    // always returned, so the warning never stops the request.
    if (!m_warnings) return Result::NoError;
    std::string text = std::string("User-set value of ") + field.PropertyName() + ": " +
                       (field.IsConfidential() ? "(hidden)" : field.GetValue()) +
                       " cannot be set for this operation. Ignoring.";
    m_warnings->FireWarning(Result::UnsentFieldWarning, text.c_str());
    return Result::NoError;
}

int CQBObject::WriteFields(CDynString& out, int operation) {
    // The key check runs first, so a missing key aborts before any field is written.
    if (int r = CheckKeyField(operation)) return r;
    bool online = IsOnline();
    for (int i = 0; i < FieldCount(); ++i) {
        CQBField& field = *m_fields[static_cast<size_t>(i)];
        // Fields that online does not support are skipped entirely when the connection is online,
        // including any append-after text tied to them.
        if (field.OnlineUnsupported() && online) continue;
        int usage = field.GetUsage(operation);
        bool special = usage == Usage::Special;
        if (special) {
            // A result of -1 aborts with SpecialUsageUndecided. SpecialUsageEnds is returned as it
            // stands, so the remaining fields are not written.
            usage = ReportSpecialUsage(i, operation);
            if (usage == -1) return Result::SpecialUsageUndecided;
            if (usage == Result::SpecialUsageEnds) return usage;
        }
        if (usage == Usage::NotSent) {
            // A field the host set but that this operation does not send only draws a warning, and
            // only under Mod.
            if (field.IsSet() && operation == Operation::Mod) Fire801(field);
        } else {
            if (usage == Usage::Required && !field.HasValue()) {
                // The message depends on the path taken: a field required through special usage
                // reads "Field X is required in this context.", and any other reads "Required
                // field X not specified."
                std::string text = special ? std::string("Field ") + field.PropertyName() +
                                                 " is required in this context."
                                           : std::string("Required field ") + field.PropertyName() +
                                                 " not specified.";
                return SetError(*this, Result::RequiredFieldUnspecified, text.c_str());
            }
            if (int r = field.Emit(out, operation)) return r;
        }
        // Append-after text goes in at the field's place in the table whether or not the field
        // itself was written. Names are matched against the element name as it stands at this
        // call.
        for (int k = 0; k < m_appendAfterNames.GetCount(); ++k) {
            // Raw XML the host places after a field on purpose: written as given.
            if (std::strcmp(m_appendAfterNames.GetAt(k), field.GetElementName()) == 0) {
                if (int r = out.AppendText(m_appendAfterTexts.GetAt(k))) return r;
            }
        }
    }
    // Only for export: elements that no field took on the last parse are written back, so they
    // survive an export of a record that was loaded or imported.
    if (operation == Operation::ExportWithId || operation == Operation::ExportWithoutId) {
        for (int k = 0; k < m_extraNames.GetCount(); ++k) {
            if (int r = WriteElement(out, m_extraNames.GetAt(k), m_extraValues.GetAt(k), false)) {
                return r;
            }
        }
    }
    return Result::NoError;
}

int CQBObject::Add() {
    // For an object named Customer, this writes "<CustomerAddRq><CustomerAdd>", the fields under
    // Add, then "</CustomerAdd></CustomerAddRq>".
    std::string name = GetObjectName();
    CDynString request;
    if (int r =
            WriteRequest(request, Operation::Add, ("<" + name + "AddRq><" + name + "Add>").c_str(),
                         ("</" + name + "Add></" + name + "AddRq>").c_str())) {
        return r;
    }
    return SendAndParse(request.GetBuffer(), Operation::Add);
}

int CQBObject::Update() {
    // For the base class this fails every time; list records return 0 and go on to write a ModRq.
    if (int r = UpdateNotSupported()) return r;
    std::string name = GetObjectName();
    CDynString request;
    if (int r =
            WriteRequest(request, Operation::Mod, ("<" + name + "ModRq><" + name + "Mod>").c_str(),
                         ("</" + name + "Mod></" + name + "ModRq>").c_str())) {
        return r;
    }
    return SendAndParse(request.GetBuffer(), Operation::Mod);
}

int CQBObject::WriteQueryTail(CDynString& out, const char* keyElement) {
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(keyElement)) return r;
    if (int r = out.AppendChar('>')) return r;
    if (VersionAtLeast(QBXMLVersion(), "2.0") && !IsOnline()) {
        if (int r = out.AppendText("<OwnerID>0</OwnerID>")) return r;
    }
    if (int r = out.Append("</", 2)) return r;
    if (int r = out.AppendText(GetObjectName())) return r;
    return out.AppendText("QueryRq>");
}

int CQBObject::Get(const char* id) {
    // Spaces are trimmed, and an empty id is rejected before any request is built.
    std::string key = TrimSpaces(id);
    if (key.empty())
        return SetError(*this, Result::BadStringFormat, "An id must be specified to Get.");
    CDynString request;
    if (int r = WriteRequestHead(request, Operation::Query)) return r;
    if (int r = WriteQueryByIdHead(request)) return r;
    if (int r = WriteEscaped(request, key.c_str())) return r;
    // The tail always closes "ListID", so any override of WriteQueryByIdHead must open ListID.
    if (int r = WriteQueryTail(request, "ListID")) return r;
    if (int r = request.AppendText("</QBXMLMsgsRq></QBXML>")) return r;
    return SendAndParse(request.GetBuffer(), Operation::Query);
}

int CQBObject::DeleteRecord() {
    // The head and tail are written into their own buffers first. WriteRequest then places between
    // them the fields whose usage under Delete sends them.
    CDynString head, tail, request;
    if (int r = WriteDeleteHead(head)) return r;
    if (int r = WriteDeleteTail(tail)) return r;
    if (int r = WriteRequest(request, Operation::Delete, head.GetBuffer(), tail.GetBuffer()))
        return r;
    return SendAndParse(request.GetBuffer(), Operation::Delete);
}

int CQBObject::PostRequest(CDynString& response, const char* request) {
    // With no connection this fails with CouldNotAccessQuickBooks and nothing is renewed.
    if (!m_connection) return SetErrorCode(*this, Result::CouldNotAccessQuickBooks);
    int r = m_connection->SendRequest(response, request, 0);
    std::string& requestId = RequestIdText();
    // The request id is renewed after the send whether it succeeded or failed, so the next request
    // does not reuse it; an empty id stays empty.
    if (!requestId.empty()) m_connection->RenewRequestId(requestId);
    return r;
}

int CQBObject::SendAndParse(const char* request, int operation) {
    CDynString response;
    // If the send or the status check fails, the function returns before ResetRecord, so the
    // fields keep their earlier values.
    if (int r = PostRequest(response, request)) return r;
    CDynString returned;
    if (int r = ParseForReturnedObject(returned, response.GetBuffer(), operation)) return r;
    // ResetRecord clears m_responseAggregate, which is why the returned XML is held in a local
    // buffer until here.
    ResetRecord();
    // Add, Mod and Query reload the fields from the answer. Delete leaves the record reset with an
    // empty aggregate.
    if (operation == Operation::Add || operation == Operation::Mod ||
        operation == Operation::Query) {
        if (int r = m_responseAggregate.AssignN(returned.GetBuffer(), returned.GetLength()))
            return r;
        return ParseResponse(m_responseAggregate.GetBuffer(), false);
    }
    m_responseAggregate.Clear();
    return Result::NoError;
}

void CQBObject::ResetRecord() {
    m_responseAggregate.Clear();
    // The field table is rebuilt from DefineFields, and its return value is not checked. The
    // custom-field lists are emptied later by ParseResponse rather than here.
    ClearFieldTable();
    DefineFields();
    std::string& requestId = RequestIdText();
    if (!requestId.empty() && m_connection) m_connection->RenewRequestId(requestId);
    for (CStringList* list :
         {&m_extraNames, &m_extraValues, &m_appendAfterNames, &m_appendAfterTexts}) {
        list->SetCount(0);
    }
    m_addRequest.Clear();
    m_modRequest.Clear();
}

// This writes and returns the request without sending it. With m_fullRequest off, only the message
// is written, for example "<CustomerAddRq><CustomerAdd>…</CustomerAdd></CustomerAddRq>". With it
// on, the message is wrapped in the envelope head and closing tags.
int CQBObject::WriteRequestAggregate(CDynString& out, int operation, const char* kind) {
    std::string name = GetObjectName();
    out.Clear();
    if (m_fullRequest) {
        if (int r = WriteRequestHead(out, -1)) return r;
    }
    if (int r = out.AppendText(("<" + name + kind + "Rq><" + name + kind + ">").c_str())) return r;
    if (int r = WriteFields(out, operation)) return r;
    if (int r = out.AppendText(("</" + name + kind + "></" + name + kind + "Rq>").c_str()))
        return r;
    return m_fullRequest ? out.AppendText("</QBXMLMsgsRq></QBXML>") : Result::NoError;
}

int CQBObject::GetAddRequestAggregate(const char** text) {
    // On failure *text is set to "" and the code is returned; on success it points into
    // m_addRequest, which is rebuilt on the next call and cleared by ResetRecord.
    int r = WriteRequestAggregate(m_addRequest, Operation::Add, "Add");
    *text = r ? "" : m_addRequest.GetBuffer();
    return r;
}

int CQBObject::GetUpdateRequestAggregate(const char** text) {
    int r = WriteRequestAggregate(m_modRequest, Operation::Mod, "Mod");
    *text = r ? "" : m_modRequest.GetBuffer();
    return r;
}

// Asks whether an earlier message set was processed by sending an empty message set whose old and
// new ids both equal requestId. A message set with no children, or a first child with no
// statusCode, gives "Request not processed.". A status of 1000 or more gives the mapped code, ": "
// and the message. A status below 1000 leaves out empty.
int CQBObject::CheckRequestStatus(const char* requestId, std::string& out) {
    out.clear();
    CDynString request;
    // The declaration of the head alone: no sign-on and no message set of its own.
    std::string savedId;
    // The stored id is emptied while the head is written and restored before WriteHead's result is
    // checked, so a failure still puts it back.
    savedId.swap(RequestIdText());
    CDynString head;
    int r = WriteHead(head, -1, false);
    RequestIdText().swap(savedId);
    if (r) return r;
    std::string declaration = head.GetBuffer();
    // Everything from "<QBXMLMsgsRq" on is dropped, so only the declaration and whatever the
    // envelope wrote for an empty ticket remain.
    declaration = declaration.substr(0, declaration.find("<QBXMLMsgsRq"));
    request.AppendText(declaration.c_str());
    request.AppendText("<QBXMLMsgsRq oldMessageSetID = \"");
    WriteEscaped(request, requestId);
    request.AppendText("\" newMessageSetID = \"");
    WriteEscaped(request, requestId);
    if (int w = request.AppendText("\" onError=\"stopOnError\"></QBXMLMsgsRq></QBXML>")) return w;
    CDynString response;
    if (!m_connection) return SetErrorCode(*this, Result::CouldNotAccessQuickBooks);
    if (int s = m_connection->SendRequest(response, request.GetBuffer(), 0)) return s;
    CXmlParser parser;
    parser.SetBuildDOM(true);
    parser.SetCodePage(CodePage());
    parser.Reset();
    r = parser.ParseText(response.GetBuffer());
    if (r == 0) r = parser.SelectAbsolute("/QBXML/QBXMLMsgsRs");
    if (r == 0 && parser.ChildCount() == 0) {
        out = "Request not processed.";
        return Result::NoError;
    }
    if (r == 0) r = parser.SelectAbsolute("/QBXML/QBXMLMsgsRs/[1]");
    if (r) {
        return SetError(
            *this, Result::XmlParseFailure,
            (std::string("Error in CheckRequestStatus: ") + xmlpimpl::ErrorText(r)).c_str());
    }
    const char* code = AttributeByName(parser, "statusCode");
    if (!code || !*code) {
        out = "Request not processed.";
        return Result::NoError;
    }
    if (!NonEmptyDigits(code)) {
        return SetError(*this, Result::XmlParseFailure,
                        "Failed to parse status in CheckRequestStatus.");
    }
    int status = StrToInt(code);
    if (status >= 1000) {
        const char* message = AttributeByName(parser, "statusMessage");
        // For "3100" the text reads MapStatusCode(3100), then ": ", then the statusMessage
        // attribute, or nothing when that is absent.
        out = std::to_string(MapStatusCode(status)) + ": " + (message ? message : "");
    }
    return Result::NoError;
}

// ---- answers --------------------------------------------------------------------------------

int CQBObject::ParseForReturnedObject(CDynString& out, const char* response, int operation) {
    // Cleared first, so a failure before WriteContent leaves out empty. The sign-on answer is
    // checked only when a ticket is in use.
    out.Clear();
    m_responseParser.SetBuildDOM(true);
    m_responseParser.SetCodePage(CodePage());
    m_responseParser.Reset();
    if (m_responseParser.ParseText(response)) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure, kInternalParserError, response);
    }
    std::string ticket, applicationId;
    if (int r = SignOn(ticket, applicationId)) return r;
    if (!ticket.empty()) {
        if (int r = TestForQBErrors(m_responseParser, operation,
                                    "/QBXML/SignonMsgsRs/SignonTicketRs")) {
            return r;
        }
    }
    if (m_responseParser.SelectAbsolute("/QBXML/QBXMLMsgsRs")) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure, kInternalParserError, response);
    }
    // The mere presence of messageSetStatusCode, whatever its value, is taken as a reused request
    // id and reported as 511.
    if (AttributeByName(m_responseParser, "messageSetStatusCode")) {
        return SetError(*this, 511,
                        "The QBRequestId has been used previously for another request. Please use "
                        "a different Id.");
    }
    const char* path = "/QBXML/QBXMLMsgsRs/[1]";
    if (m_responseParser.SelectAbsolute(path)) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure, kInternalParserError, response);
    }
    // Code and message are read by position, attribute 0 and attribute 2, as in statusCode="0"
    // statusSeverity="Info" statusMessage="Status OK", so the order of the answer's attributes
    // matters.
    const char* code = m_responseParser.GetAttrValue(0);
    if (!NonEmptyDigits(code)) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure, "Failure to parse error code",
                                  response);
    }
    const char* message = m_responseParser.GetAttrValue(2);
    StatusContext context{IsOnline(), m_ignoreQboeWarnings, m_warnings};
    if (int r = HandleStatusCode(*this, StrToInt(code), message ? message : "", context)) return r;
    // Writes the inner XML of the first answer element, for example its CustomerRet element, which
    // ParseResponse later reads.
    if (m_responseParser.WriteContent(out) || m_responseParser.SelectAbsolute(path)) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure, kInternalParserError, response);
    }
    return Result::NoError;
}

int CQBObject::TestForQBErrors(CXmlParser& parser, int /*operation*/, const char* path) {
    if (parser.SelectAbsolute(path)) {
        return SetError(*this, Result::XmlParseFailure,
                        "Internal error in XML Parser (TestForQBErrors)");
    }
    // The operation argument is unused. The code is read by position, and the message is prefixed
    // with "QuickBooks Online login failed: ".
    const char* code = parser.GetAttrValue(0);
    const char* message = parser.GetAttrValue(2);
    std::string text = std::string("QuickBooks Online login failed: ") + (message ? message : "");
    StatusContext context{IsOnline(), m_ignoreQboeWarnings, m_warnings};
    return HandleStatusCode(*this, StrToInt(code ? code : ""), text.c_str(), context);
}

// Each child of the root element gives one name and one value. Each field, in table order, takes
// the first child whose qualified name equals its element name. DataExtRet children become custom
// fields. Names containing LineRet or LineGroupRet are skipped. Everything else becomes an extra.
// OnResponseParsed runs last.
int CQBObject::ParseResponse(const char* text, bool importFlag) {
    CXmlParser parser;
    parser.SetBuildDOM(true);
    parser.SetCodePage(CodePage());
    parser.Reset();
    if (int r = parser.ParseText(text)) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure,
                                  ("Error in XML Parser: " + std::to_string(r)).c_str(), text);
    }
    if (int r = parser.SelectAbsolute("/")) {
        return SetErrorWithDetail(*this, Result::XmlParseFailure,
                                  ("Error in XML Parser: " + std::to_string(r)).c_str(), text);
    }
    // The path selected by "/" is kept as root, and every child is then addressed from it as root
    // + "/[i]", counting from 1.
    std::string root = parser.CurrentPath().GetBuffer();
    parser.SelectAbsolute(root.c_str());
    int n = parser.ChildCount();
    std::vector<std::string> names, values;
    // Marks the children a field consumed, so they are not also listed as extras.
    std::vector<bool> taken(static_cast<size_t>(n), false);
    CDynString value;
    for (int i = 1; i <= n; ++i) {
        if (int r = NodeValue(parser, root + "/[" + std::to_string(i) + "]", value)) {
            return SetErrorWithDetail(*this, Result::XmlParseFailure,
                                      ("Error in XML Parser: " + std::to_string(r)).c_str(), text);
        }
        names.push_back(parser.Dom().GetQualifiedName());
        values.emplace_back(value.GetBuffer(), static_cast<size_t>(value.GetLength()));
    }
    // Extras and custom fields are emptied here, so they always describe the latest parse only.
    for (CStringList* list : {&m_extraNames, &m_extraValues, &m_customNames, &m_customValues}) {
        list->SetCount(0);
    }
    for (CQBField* field : m_fields) {
        // Asked once a field: the name depends on the version and edition, read afresh each time.
        const std::string element = field->GetElementName();
        for (size_t i = 0; i < names.size(); ++i) {
            if (names[i] != element) continue;
            // The loop breaks after the first match, so a repeated element fills its field once
            // and later copies fall through to extras.
            if (int r = field->SetValue(values[i].c_str())) return r;
            // On import, an element that leaves its field without a value still marks the field as
            // set.
            if (importFlag && !field->HasValue()) field->SetIsSet(true);
            taken[i] = true;
            break;
        }
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // Matched case-insensitively, before the taken check. The inner XML gets a single root so
        // that DataExtName and DataExtValue can be selected; if either is missing, the whole parse
        // fails.
        if (StrCompareNoCase(name.c_str(), "DataExtRet") == 0) {
            CXmlParser custom;
            custom.SetBuildDOM(true);
            custom.SetCodePage(CodePage());
            custom.Reset();
            std::string doc = "<Dummy>" + values[i] + "</Dummy>";
            CDynString customName, customValue;
            if (custom.ParseText(doc.c_str()) ||
                NodeValue(custom, "/Dummy/DataExtName", customName) ||
                NodeValue(custom, "/Dummy/DataExtValue", customValue)) {
                return SetError(*this, Result::XmlParseFailure, "Error in XML Parser.");
            }
            if (int r = m_customNames.Add(customName.GetBuffer())) return r;
            if (int r = m_customValues.Add(customValue.GetBuffer())) return r;
            continue;
        }
        // Any name containing LineRet or LineGroupRet is skipped, for example InvoiceLineRet.
        if (taken[i] || name.find("LineRet") != std::string::npos ||
            name.find("LineGroupRet") != std::string::npos) {
            continue;
        }
        if (int r = m_extraNames.Add(name.c_str())) return r;
        if (int r = m_extraValues.Add(values[i].c_str())) return r;
    }
    return OnResponseParsed(text);
}

int CQBObject::SetResponseAggregate(const char* text) {
    // The record is reset first, so null or empty text leaves it cleared and returns NoError.
    ResetRecord();
    if (!text || !*text) return Result::NoError;
    // Only an exact "<QBXML>" tag marks a full answer, which is then unwrapped with status checks;
    // any other text is taken as the inner aggregate itself.
    if (std::strstr(text, "<QBXML>")) {
        if (int r = ParseForReturnedObject(m_responseAggregate, text, Operation::Add)) return r;
    } else if (int r = m_responseAggregate.Assign(text)) {
        return r;
    }
    if (m_responseAggregate.GetLength() == 0) return Result::NoError;
    CDynString copy;
    if (int r = copy.AssignN(m_responseAggregate.GetBuffer(), m_responseAggregate.GetLength()))
        return r;
    return ParseResponse(copy.GetBuffer(), false);
}

bool CQBObject::IsObjectName(const char* text) const {
    // Exact, case-sensitive comparison; null gives false.
    return text && std::strcmp(text, GetObjectName()) == 0;
}

// ---- export and import ----------------------------------------------------------------------

int CQBObject::WriteExport(const char** document) {
    *document = "";
    // *document stays "" on any failure. An Id field with a value selects ExportWithId.
    m_exportDocument.Clear();
    CQBField* id = FieldByProperty("Id");
    int operation = id && id->HasValue() ? Operation::ExportWithId : Operation::ExportWithoutId;
    CDynString fields;
    // IsExporting() is true only while the fields are written, and it is switched back off even
    // when writing fails.
    m_exporting = true;
    int r = WriteFields(fields, operation);
    m_exporting = false;
    if (r) return r;
    CDynString body;
    for (auto [element, text] :
         {std::pair{"SenderName", &m_senderName}, std::pair{"SenderAddress", &m_senderAddress}}) {
        // Sender elements are written only when non-empty, and they come before the record
        // element.
        if (!text->GetLength()) continue;
        CDynString escaped;
        if (int w = WriteEscaped(escaped, text->GetBuffer())) return w;
        if (int w = WriteElement(body, element, escaped.GetBuffer(), true)) return w;
    }
    std::string name = GetObjectName();
    if (int w = body.AppendText(("<" + name + ">").c_str())) return w;
    if (int w = body.Append(fields.GetBuffer(), fields.GetLength())) return w;
    if (int w = body.AppendText(("</" + name + ">").c_str())) return w;
    // The MIC attribute is AcctSyncChecksum of the body: the sender elements plus the record
    // element, without the declaration or the wrapper.
    std::string head = "<?xml version=\"1.0\" ?><AcctSync-Export Version=\"1.0.2\" MIC=\"" +
                       std::to_string(AcctSyncChecksum(body.GetBuffer())) + "\">";
    if (int w = m_exportDocument.AppendText(head.c_str())) return w;
    if (int w = m_exportDocument.Append(body.GetBuffer(), body.GetLength())) return w;
    if (int w = m_exportDocument.AppendText("</AcctSync-Export>")) return w;
    *document = m_exportDocument.GetBuffer();
    return Result::NoError;
}

int CQBObject::ReadImport(const char* text) {
    // Only the imported lists are emptied here; there is no ResetRecord, so fields whose element
    // is absent from the import keep their earlier values.
    m_importedNames.SetCount(0);
    m_importedValues.SetCount(0);
    CXmlComponent xml;
    xml.SetCodePage(CodePage());
    xml.Reset();
    if (xml.Input(text) || xml.Select("/AcctSync-Export")) {
        return SetError(*this, Result::InvalidImportData, "Invalid data for import.");
    }
    int attributes = 0;
    xml.AttrCount(&attributes);
    // Every attribute of the root, such as Version and MIC, is copied into the imported name and
    // value lists in order.
    for (int i = 0; i < attributes; ++i) {
        const char* name = "";
        const char* value = "";
        xml.AttrName(i, &name);
        xml.AttrValue(i, &value);
        if (int r = m_importedNames.Add(name)) return r;
        if (int r = m_importedValues.Add(value)) return r;
    }
    int children = xml.Parser().ChildCount();
    bool recordSeen = false;
    for (int i = 1; i <= children; ++i) {
        if (xml.Select(("/AcctSync-Export/[" + std::to_string(i) + "]").c_str())) {
            return SetError(*this, Result::InvalidImportData, "Invalid data for import.");
        }
        std::string name = xml.Parser().Dom().GetQualifiedName();
        if (name == "SenderName" || name == "SenderAddress") {
            (name == "SenderName" ? m_senderName : m_senderAddress)
                .Assign(xml.Parser().Dom().CurrentNodeValue());
            continue;
        }
        // The only children accepted are SenderName, SenderAddress and one element named exactly
        // as this record. A second record element is refused, and a document with none succeeds
        // without touching the fields.
        if (!IsObjectName(name.c_str())) {
            return SetError(*this, Result::InvalidImportData,
                            ("Import: Unrecognized element " + name + ".").c_str());
        }
        if (recordSeen) {
            return SetError(*this, Result::InvalidImportData,
                            "Can't import multiple objects at once.");
        }
        recordSeen = true;
        const char* subTree = "";
        if (int r = xml.XSubTree(&subTree)) return SetError(*this, r, xml.ErrorText().GetBuffer());
        std::string record = subTree;
        // The record's subtree is parsed with importFlag set, so present-but-empty elements still
        // mark their fields as set.
        if (int r = ParseResponse(record.c_str(), true)) return r;
    }
    return Result::NoError;
}

// ---- list records ---------------------------------------------------------------------------

int CQBListObject::WriteQueryByIdHead(CDynString& out) {
    // For Customer this writes "<CustomerQueryRq><ListID>", which WriteQueryTail closes.
    return out.AppendText((std::string("<") + GetObjectName() + "QueryRq><ListID>").c_str());
}

int CQBListObject::WriteDeleteHead(CDynString& out) {
    // For Customer this writes "<ListDelRq><ListDelType>Customer</ListDelType>", followed by the
    // fields sent under Delete and "</ListDelRq>".
    return out.AppendText(
        (std::string("<ListDelRq><ListDelType>") + GetObjectName() + "</ListDelType>").c_str());
}

int CQBListObject::WriteDeleteTail(CDynString& out) { return out.AppendText("</ListDelRq>"); }

int CQBListObject::GetByName(const char* fullName) {
    // Works like Get, except the trimmed full name is escaped into a FullName element, and the
    // tail closes FullName.
    std::string name = TrimSpaces(fullName);
    if (name.empty()) {
        return SetError(*this, Result::BadStringFormat,
                        "A full name must be specified to GetByName.");
    }
    CDynString request;
    if (int r = WriteRequestHead(request, Operation::Query)) return r;
    if (int r = request.AppendText(
            (std::string("<") + GetObjectName() + "QueryRq><FullName>").c_str())) {
        return r;
    }
    if (int r = WriteEscaped(request, name.c_str())) return r;
    if (int r = WriteQueryTail(request, "FullName")) return r;
    if (int r = request.AppendText("</QBXMLMsgsRq></QBXML>")) return r;
    return SendAndParse(request.GetBuffer(), Operation::Query);
}

}  // namespace acctlink
