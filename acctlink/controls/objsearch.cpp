/*
 * Builds the search control's dispatch surface over one search engine made by MakeSearchEngine.
 * Each property and method is a lambda that reads or writes the engine's criteria object or calls
 * the engine directly. Because the lambdas hold references into the engine, the control owns it
 * for its whole life. The constructor registers every member, then the saved-property list, then
 * clears criteria and results, and finally puts the defaults through the same setters a host would
 * use.
 */
#include "acctlink/controls/objsearch.h"

#include "acctlink/base/eventsink.h"
#include "acctlink/controls/qbconnectionlink.h"

namespace acctlink::controls {

const ControlIdentity kObjSearchIdentity{
    "ObjSearch",
    "OBJSEARCHLib",
    QUuid::fromString(QStringLiteral("{3E9D1C47-8B2A-4F60-A5D3-6E0C9B7F2A18}")),
    QUuid::fromString(QStringLiteral("{B7C4A2E9-1D5F-4A83-9C06-2F8E3D7B5A41}")),
    QUuid::fromString(QStringLiteral("{5F0B8D3A-9E7C-4B12-86A4-C3D1E2F09B76}")),
    QUuid::fromString(QStringLiteral("{8D2E6F1B-4C3A-47D9-B058-1A9C7E6D3F25}")),
    26100,
    46100,
    36100};

ObjSearch::ObjSearch(QObject* container, platform::com::ModuleState* module)
    : CQBControl(kObjSearchIdentity, container, module), m_engine(MakeSearchEngine()) {
    // Sends the engine's error, warning, status and certificate callbacks to this control's event
    // methods, which fire them to the host.
    ConnectEvents(*m_engine);
    CQBSearchCriteria& c = m_engine->Criteria();
    CQBSearchEngine& e = *m_engine;
    // Boolean properties bound straight to a criteria field. The setter always returns 0, so only
    // the base class's read-only and design-mode checks can reject a put.
    auto flag = [this](const char* name, DispId id, bool& value) {
        Bool(
            name, id, [&value] { return value; },
            [&value](bool on) {
                value = on;
                return 0;
            });
    };
    // A given rule replaces the plain assignment entirely, so the rule must store the value
    // itself. The EntityId, EntityName and date rules below do this.
    auto text = [this](const char* name, DispId id, std::string& value,
                       std::function<int(const std::string&)> rule = {}) {
        Text(
            name, id,
            [&value](std::string& out) {
                out = value;
                return 0;
            },
            [&value, rule](const std::string& t) {
                if (rule) return rule(t);
                value = t;
                return 0;
            });
    };
    // Enumerated properties. The base class rejects values below 0 or above maximum before the
    // setter runs: ActiveStatus accepts 0 to 3, and 4 raises out of range.
    auto choice = [this](const char* name, DispId id, int& value, long maximum) {
        Number(
            name, id, [&value] { return value; },
            [&value](long n) {
                value = static_cast<int>(n);
                return 0;
            },
            maximum);
    };
    // Makes a rule that passes the text and the target field to the criteria's date or date-time
    // check. That check's code is returned, and a nonzero code is raised to the host with the
    // property's help context.
    auto dateRule = [this](std::string& into, bool withTime) {
        return [this, &into, withTime](const std::string& t) {
            return withTime ? CQBSearchCriteria::DateTimeRule(*m_engine, t, into)
                            : CQBSearchCriteria::DateRule(*m_engine, t, into);
        };
    };
    // Runtime-only, read-only indexed result lists. The base class checks the index against
    // ResultCount on every read, so index i from 0 to count-1 reads the i-th entry through the
    // given engine accessor.
    auto results = [this, &e](const char* name, DispId id,
                              const char* (CQBSearchEngine::*read)(int) const) {
        IndexedText(
            name, id, [&e] { return e.ResultCount(); },
            [&e, read](int i, std::string& out) {
                out = (e.*read)(i);
                return 0;
            },
            {}, RuntimeOnly | ReadOnly);
    };

    flag("IncludeLineItems", 1, c.IncludeLineItems);
    flag("IncludeLinkedTxns", 2, c.IncludeLinkedTxns);
    flag("IterateResults", 3, c.IterateResults);
    Number(
        "MaxResults", 4, [&c] { return c.MaxResults; },
        [&c](long n) {
            c.MaxResults = static_cast<int>(n);
            return 0;
        });
    // The connection string lives in the engine, and the engine's setter returns the code that is
    // raised on failure. It is saved with the form, but through the scrub set up below.
    Text(
        "QBConnectionString", 5,
        [&e](std::string& out) {
            out = e.ConnectionString();
            return 0;
        },
        [&e](const std::string& t) { return e.SetConnectionString(t.c_str()); });
    // The version is runtime only and is not in the saved list. The engine validates it, and a
    // rejected version is raised as an error.
    Text(
        "QBXMLVersion", 6,
        [&e](std::string& out) {
            out = e.QBXMLVersion();
            return 0;
        },
        [&e](const std::string& t) { return e.SetQBXMLVersion(t.c_str()); }, RuntimeOnly);
    choice("QueryType", 7, c.QueryType, 255);
    // With maximum -1 and the Wide flag, these are read as 32-bit values. Neither has a setter, so
    // a put raises read-only.
    Number(
        "RemainingResults", 8, [&e] { return e.RemainingResults(); }, {}, -1, ReadOnly | Wide);
    Number(
        "ResultCount", 9, [&e] { return e.ResultCount(); }, {}, -1, ReadOnly | RuntimeOnly | Wide);
    results("ResultAggregate", 10, &CQBSearchEngine::ResultAggregate);
    results("ResultId", 11, &CQBSearchEngine::ResultId);
    results("ResultName", 12, &CQBSearchEngine::ResultName);
    flag("RetrieveNamesOnly", 13, c.RetrieveNamesOnly);
    text("AccountId", 14, c.AccountId);
    text("AccountName", 15, c.AccountName);
    choice("AccountType", 16, c.AccountType, 16);
    choice("ActiveStatus", 17, c.ActiveStatus, 3);
    // EntityId and EntityName exclude each other: setting either clears the other, so only the
    // last one set is copied into a search.
    text("EntityId", 18, c.EntityId, [&c](const std::string& t) {
        c.EntityName.clear();
        c.EntityId = t;
        return 0;
    });
    text("EntityName", 19, c.EntityName, [&c](const std::string& t) {
        c.EntityId.clear();
        c.EntityName = t;
        return 0;
    });
    choice("ItemType", 20, c.ItemType, 12);
    // Modified dates go through the date-time check; the transaction dates below go through the
    // date-only check.
    text("ModifiedDateEnd", 21, c.ModifiedDateEnd, dateRule(c.ModifiedDateEnd, true));
    text("ModifiedDateStart", 22, c.ModifiedDateStart, dateRule(c.ModifiedDateStart, true));
    text("NameContains", 23, c.NameContains);
    text("NameEndsWith", 24, c.NameEndsWith);
    text("NameRangeEnd", 25, c.NameRangeEnd);
    text("NameRangeStart", 26, c.NameRangeStart);
    text("NameStartsWith", 27, c.NameStartsWith);
    choice("PaidStatus", 28, c.PaidStatus, 3);
    text("RefNumber", 29, c.RefNumber);
    text("RefNumberContains", 30, c.RefNumberContains);
    text("RefNumberEndsWith", 31, c.RefNumberEndsWith);
    text("RefNumberRangeEnd", 32, c.RefNumberRangeEnd);
    text("RefNumberRangeStart", 33, c.RefNumberRangeStart);
    text("RefNumberStartsWith", 34, c.RefNumberStartsWith);
    text("TotalBalanceMaximum", 35, c.TotalBalanceMaximum);
    text("TotalBalanceMinimum", 36, c.TotalBalanceMinimum);
    text("TransactionDateEnd", 37, c.TransactionDateEnd, dateRule(c.TransactionDateEnd, false));
    text("TransactionDateStart", 38, c.TransactionDateStart,
         dateRule(c.TransactionDateStart, false));
    text("SpecialQueryType", 39, c.SpecialQueryType);
    // Exposes the certificate only while an SSLServerAuthentication event is being fired.
    CertificateProperty(40);

    // Registers argument-free methods. A nonzero code from the body is raised with that method's
    // help context; otherwise the call returns an empty variant.
    auto simple = [this](const char* name, DispId id, std::function<int()> body) {
        Method(name, id, [this, id, body](Args&) {
            Raise(body(), MethodContext(id));
            return Variant();
        });
    };
    simple("CloseQBConnection", 502, [&e] { return e.ClosePersistentConnection(); });
    // Takes exactly one argument, a setting text in the component's code page. It returns the
    // engine's answer converted back; answer starts empty in case the engine leaves it unset.
    Method("Config", 503, [this, &e](Args& a) {
        if (a.size() != 1) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
        const char* answer = "";
        Raise(e.ConfigText(In(a[0]).c_str(), &answer), MethodContext(503));
        return Variant(Out(answer));
    });
    simple("GetNextResults", 504, [&e] { return e.GetNextResults(); });
    simple("OpenQBConnection", 505, [&e] { return e.OpenConnection(); });
    // Clears criteria and results only; it does not put the defaults again the way the constructor
    // does.
    simple("Reset", 506, [this] {
        ResetCriteria();
        return 0;
    });
    simple("Search", 507, [&e] { return e.Search(); });
    // Passes its single argument to ResultFields and returns the text the engine writes into
    // table, raising any nonzero code.
    Method("SearchResultFields", 508, [this, &e](Args& a) {
        if (a.size() != 1) throw ControlError{platform::com::hr::BadParamCount, {}, 0};
        std::string table;
        Raise(e.ResultFields(In(a[0]).c_str(), table), MethodContext(508));
        return Variant(Out(table));
    });
    PageHooks();

    // The connection string is saved through WithoutSecrets; every other listed property is saved
    // exactly as read.
    const auto secret = [this](const Variant& v) { return Variant(Out(WithoutSecrets(In(v)))); };
    std::vector<Persisted> saved;
    // Only these properties are saved and loaded. Result lists, QBXMLVersion and the certificate
    // are left out, so loading a form never touches them.
    for (const char* n : {"IncludeLineItems",    "IncludeLinkedTxns",
                          "IterateResults",      "MaxResults",
                          "QBConnectionString",  "QueryType",
                          "RetrieveNamesOnly",   "AccountId",
                          "AccountName",         "AccountType",
                          "ActiveStatus",        "EntityId",
                          "EntityName",          "ItemType",
                          "ModifiedDateEnd",     "ModifiedDateStart",
                          "NameContains",        "NameEndsWith",
                          "NameRangeEnd",        "NameRangeStart",
                          "NameStartsWith",      "PaidStatus",
                          "RefNumber",           "RefNumberContains",
                          "RefNumberEndsWith",   "RefNumberRangeEnd",
                          "RefNumberRangeStart", "RefNumberStartsWith",
                          "TotalBalanceMaximum", "TotalBalanceMinimum",
                          "TransactionDateEnd",  "TransactionDateStart",
                          "SpecialQueryType"}) {
        const QString name = QString::fromLatin1(n);
        saved.push_back({name, name == QLatin1String("QBConnectionString")
                                   ? std::function<Variant(const Variant&)>(secret)
                                   : std::function<Variant(const Variant&)>()});
    }
    SetPersisted(std::move(saved));
    // Clears first so the defaults land on empty criteria. The defaults then go through the
    // property setters, so the same range checks and rules apply as for a host.
    ResetCriteria();
    ApplyDefaults();
}

// Resets the engine's criteria fields, then drops any results held from an earlier search.
void ObjSearch::ResetCriteria() {
    m_engine->Criteria().Reset();
    m_engine->ClearResults();
}

// The PutInitial results are ignored. The error text and code are cleared at the end so nothing
// recorded during the puts is left for the host to read.
void ObjSearch::ApplyDefaults() {
    PutInitial("IncludeLineItems", Variant(true));
    PutInitial("IncludeLinkedTxns", Variant(false));
    PutInitial("IterateResults", Variant(true));
    PutInitial("MaxResults", Variant(std::int16_t(0)));
    PutInitial("QBConnectionString", Variant(QString()));
    PutInitial("QueryType", Variant(std::int32_t(0)));
    PutInitial("RetrieveNamesOnly", Variant(false));
    for (const char* n : {"AccountType", "ActiveStatus", "ItemType", "PaidStatus"})
        PutInitial(n, Variant(std::int32_t(0)));
    m_engine->ErrorText().Clear();
    m_engine->SetErrorCodeValue(0);
}

}  // namespace acctlink::controls
