// The record object: one QuickBooks list record held as a table of typed fields, able to write
// the qbXML request that adds, modifies, reads or deletes it, to send it over its connection and
// to load the answer back into its fields.
#pragma once

#include <string>
#include <vector>

#include "acctlink/base/configobject.h"
#include "acctlink/core/qbfield.h"
#include "acctlink/core/qbstatus.h"
#include "acctlink/xml/xmlparser.h"

namespace acctlink {

// What the record object needs of its connection to QuickBooks: one exchange of a request
// for an answer, whether the connection is online, and a fresh request id after each request.
class CQBConnectionSeam {
public:
    virtual ~CQBConnectionSeam() = default;
    virtual int SendRequest(CDynString& response, const char* request, int interaction) = 0;
    virtual bool IsOnline() const = 0;
    // Replaces a request id in use by a new one; "" stays "".
    virtual void RenewRequestId(std::string& requestId) = 0;
    // The connection's one copy of QBXMLVersion, which the host's put writes and the envelope
    // reads; nullptr when the seam keeps none (the record then keeps its own).
    virtual std::string* SharedVersion() { return nullptr; }
    // The connection's one request id, which it makes at start-up and renews on "interrupt";
    // nullptr when the seam keeps none (the record then keeps its own, empty until the host
    // puts one).
    virtual std::string* SharedRequestId() { return nullptr; }
    // Brings the connection's settings up to date with its string, then names the online
    // sign-on ticket and application id of the envelope; a seam that keeps none leaves both as
    // they came. 0 or the string's code.
    virtual int ReadSignOn(std::string& /*ticket*/, std::string& /*applicationId*/) { return 0; }
};

// A QBXMLVersion as the record layer reads it: an optional edition prefix (CA, OZ, AU, UK),
// digits, a point and digits.
bool IsValidQBXMLVersion(const char* version);

class CQBObject : public CConfigObject, public CQBFieldOwner {
public:
    static constexpr int kMaxFields = 60;

    explicit CQBObject(CQBConnectionSeam* connection);
    using CConfigObject::CodePage;

    // Settings the connection layer keeps for the record.
    int SetQBXMLVersion(const char* version);
    const char* QBXMLVersion() const override { return Version().c_str(); }
    bool EnforceMaxLength() const override { return m_enforceMaxLength; }
    bool IsExporting() const override { return m_exporting; }
    CConfigObject& ErrorState() override { return *this; }
    void SetEnforceMaxLength(bool on) { m_enforceMaxLength = on; }
    void SetStopOnError(bool on) { m_stopOnError = on; }
    void SetRequestId(const char* id) { RequestIdText() = id ? id : ""; }
    const std::string& RequestId() const { return RequestIdText(); }
    void SetSessionTicket(const char* ticket) { m_sessionTicket = ticket ? ticket : ""; }
    void SetApplicationId(const char* id) { m_applicationId = id ? id : ""; }
    void SetIgnoreQboeWarnings(bool on) { m_ignoreQboeWarnings = on; }
    void SetFullRequest(bool on) { m_fullRequest = on; }
    void SetWarningSink(CQBWarningSink* sink) { m_warnings = sink; }
    bool IsOnline() const { return m_connection && m_connection->IsOnline(); }

    // The record's own parts.
    virtual const char* GetObjectName() const = 0;
    virtual int DefineFields() = 0;
    virtual int CheckKeyField(int /*operation*/) { return 0; }
    virtual int ReportSpecialUsage(int index, int operation);
    virtual int UpdateNotSupported();
    virtual int OnResponseParsed(const char* /*text*/) { return 0; }
    virtual int WriteQueryByIdHead(CDynString& out) = 0;
    virtual int WriteQueryTail(CDynString& out, const char* keyElement);
    virtual int WriteDeleteHead(CDynString& out) = 0;
    virtual int WriteDeleteTail(CDynString& out) = 0;

    // Requests.
    int WriteRequestHead(CDynString& out, int mode);
    int WriteRequest(CDynString& out, int operation, const char* head, const char* tail);
    virtual int WriteFields(CDynString& out, int operation);
    int Add();
    int Update();
    int Get(const char* id);
    int DeleteRecord();
    int SendAndParse(const char* request, int operation);
    int PostRequest(CDynString& response, const char* request);
    void ResetRecord();
    int GetAddRequestAggregate(const char** text);
    int GetUpdateRequestAggregate(const char** text);
    int CheckRequestStatus(const char* requestId, std::string& out);

    // Answers.
    int ParseForReturnedObject(CDynString& out, const char* response, int operation);
    int TestForQBErrors(CXmlParser& parser, int operation, const char* path);
    int ParseResponse(const char* text, bool importFlag);
    int SetResponseAggregate(const char* text);
    bool IsObjectName(const char* text) const;
    const CDynString& QBResponseAggregate() const { return m_responseAggregate; }

    // Export and import of the AcctSync document.
    int WriteExport(const char** document);
    int ReadImport(const char* text);
    void SetSenderName(const char* text) { m_senderName.Assign(text); }
    void SetSenderAddress(const char* text) { m_senderAddress.Assign(text); }
    const char* SenderName() const { return m_senderName.GetBuffer(); }
    const char* SenderAddress() const { return m_senderAddress.GetBuffer(); }

    // Fields and the elements no field took.
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    CQBField* Field(int i) const { return m_fields[static_cast<size_t>(i)]; }
    CQBField* FieldByProperty(const char* property) const;
    const CStringList& ExtraNames() const { return m_extraNames; }
    const CStringList& ExtraValues() const { return m_extraValues; }
    const CStringList& CustomFieldNames() const { return m_customNames; }
    const CStringList& CustomFieldValues() const { return m_customValues; }
    const CStringList& ImportedNames() const { return m_importedNames; }
    const CStringList& ImportedValues() const { return m_importedValues; }
    int AppendAfter(const char* element, const char* xml);

    // The record's settings: its own keys, then its fields by property name.
    int Config(CConfigItem& item, const char** answer) override;
    int GetQueryRequest(const char* key, const char* keyElement, const char* value);

    // Custom fields (data extensions) of the retrieved record.
    int GetCustomFieldValue(const char* name, const char** value) const;
    int SetCustomField(const char* name, const char* value);
    // "CQBListObject" for list records, "CQBTransactionObject" for transactions.
    virtual const char* ClassKind() const { return ""; }

protected:
    int DefineField(CQBField* field);
    void ClearFieldTable() { m_fields.clear(); }
    int WriteEscaped(CDynString& out, const char* text);
    int FieldAccess(CConfigItem& item, const char** answer);
    int SpecialField(CConfigItem& item, const char** answer);
    int FlagSetting(CConfigItem& item, const char** answer, bool& flag, bool asNumber);
    int WriteRequestAggregate(CDynString& out, int operation, const char* kind);
    // The version in use: the connection's when it keeps one.
    std::string& Version() const;
    // The request id in use: the connection's when it keeps one.
    std::string& RequestIdText() const;
    // The sign-on ticket and application id the envelope writes; 0 or the connection's code.
    int SignOn(std::string& ticket, std::string& applicationId) const;
    int WriteHead(CDynString& out, int mode, bool signOn);
    int Fire801(CQBField& field);

    CQBConnectionSeam* m_connection;
    CQBWarningSink* m_warnings = nullptr;
    mutable std::string m_version = "3.0";
    mutable std::string m_requestId;
    std::string m_sessionTicket;
    std::string m_applicationId;
    bool m_stopOnError = true;
    bool m_enforceMaxLength = true;
    bool m_ignoreQboeWarnings = false;
    bool m_fullRequest = false;
    bool m_exporting = false;
    bool m_useNewRateUpdatePriority = true;
    bool m_forceLineItemUpdate = true;
    CDynString m_answer;

    CXmlParser m_responseParser;
    CDynString m_responseAggregate;
    CDynString m_exportDocument;
    std::vector<CQBField*> m_fields;
    CStringList m_importedNames, m_importedValues;
    CStringList m_extraNames, m_extraValues;
    CStringList m_customNames, m_customValues;
    CStringList m_appendAfterNames, m_appendAfterTexts;
    CDynString m_senderName, m_senderAddress;
    CDynString m_addRequest, m_modRequest;
};

// A list record: queried by ListID or FullName, deleted through ListDelRq.
class CQBListObject : public CQBObject {
public:
    using CQBObject::CQBObject;
    int UpdateNotSupported() override { return 0; }
    const char* ClassKind() const override { return "CQBListObject"; }
    int Config(CConfigItem& item, const char** answer) override;
    int WriteQueryByIdHead(CDynString& out) override;
    int WriteDeleteHead(CDynString& out) override;
    int WriteDeleteTail(CDynString& out) override;
    int GetByName(const char* fullName);
};

}  // namespace acctlink
