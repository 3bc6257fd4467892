// The controls' production binding: the connection that picks the road (local request
// processor, Remote Connector, online) and the search object over it. A bound factory (a host's
// stand-in) replaces either one.
#include "acctlink/controls/productionlink.h"

#include <QAbstractEventDispatcher>

#include "acctlink/base/eventsink.h"
#include "acctlink/base/resultcodes.h"
#include "acctlink/connection/qbconnection.h"
#include "acctlink/core/qbobject.h"
#include "acctlink/search/qbobjsearch.h"

namespace acctlink::controls {

namespace {

// Moves a failure of the inner object into the error state the host reads.
int Report(CConfigObject& from, CConfigObject* to, int code) {
    // A zero code passes through untouched, and without an owner a failure is returned but
    // recorded nowhere. Otherwise the inner object's error text is copied onto the owner through
    // SetError, and SetError's result is returned.
    if (code == 0 || !to) return code;
    return SetError(*to, code, from.ErrorText().GetBuffer());
}

// Asks the host, through the events of the component it embeds, about a server certificate.
void AskHost(CConfigObject* component, const char* certificate, int length, const char* subject,
             const char* issuer, const char* status, bool& accept) {
    if (!component) return;
    // The event carries the verdict as an int in both directions: the current answer goes in as 1
    // or 0, and any nonzero value the host leaves means accept.
    int verdict = accept ? 1 : 0;
    acctlink::FireSSLServerAuthentication(*component, certificate, length, subject, issuer, status,
                                          &verdict);
    accept = verdict != 0;
}

// The production connection wraps CQBConnection, records each failure on the attached owner, and
// forwards status and certificate questions to that owner's events.
class CQBRoadConnection final : public CQBConnectionLink, private CQBStatusSink {
public:
    // Registers itself as the connection's status sink, so status text and certificate questions
    // arrive at the private overrides below. The connection is a member, so it never outlives its
    // sink.
    CQBRoadConnection() { m_connection.SetStatusSink(this); }

    // Until Attach is called, failures are returned without being recorded, status text is
    // dropped, and certificate questions keep the verdict the connection proposed.
    void Attach(CConfigObject* owner) override { m_owner = owner; }
    int SetConnectionString(const char* text) override {
        // A null text is treated as an empty string.
        return Report(m_connection, m_owner, m_connection.SetConnectionString(text ? text : ""));
    }
    const char* ConnectionString() const override {
        return m_connection.ConnectionString().c_str();
    }
    int SendRequest(CDynString& response, const char* request, int interaction) override {
        return Report(m_connection, m_owner,
                      m_connection.SendRequest(response, request, interaction));
    }
    bool IsOnline() const override { return m_connection.IsOnline(); }
    void RenewRequestId(std::string& id) override { m_connection.RenewRequestId(id); }
    std::string* SharedVersion() override { return m_connection.SharedVersion(); }
    std::string* SharedRequestId() override { return m_connection.SharedRequestId(); }
    int ReadSignOn(std::string& ticket, std::string& applicationId) override {
        return Report(m_connection, m_owner, m_connection.ReadSignOn(ticket, applicationId));
    }
    int OpenConnection() override {
        return Report(m_connection, m_owner, m_connection.OpenConnection());
    }
    int ClosePersistentConnection() override {
        return Report(m_connection, m_owner, m_connection.ClosePersistentConnection());
    }
    int Config(CConfigItem& item, const char** answer) override {
        const int r = m_connection.Config(item, answer);
        // An unknown-setting code is returned without recording an error, so the caller can try
        // the name elsewhere instead of reporting a failure.
        return r == Result::UnknownSetting ? r : Report(m_connection, m_owner, r);
    }

private:
    void FireStatus(const char* text) override {
        if (m_owner) acctlink::FireStatus(*m_owner, text);
    }
    void FireSSLServerAuthentication(const char* certificate, int length, const char* subject,
                                     const char* issuer, const char* status,
                                     bool& accept) override {
        AskHost(m_owner, certificate, length, subject, issuer, status, accept);
    }

    CQBConnection m_connection;
    CConfigObject* m_owner = nullptr;
};

// The production search engine keeps its own criteria, which the control's properties edit, and
// copies them into the search object on each search or response parse. Failures are recorded on
// this engine itself, which is the component the control reports through.
class CQBRoadSearch final : public CQBSearchEngine, private CQBStatusSink {
public:
    CQBRoadSearch() { m_search.SetStatusSink(this); }

    CQBSearchCriteria& Criteria() override { return m_criteria; }

    int SetConnectionString(const char* text) override {
        return Report(m_search, this, m_search.SetConnectionString(text ? text : ""));
    }
    const char* ConnectionString() const override { return m_search.ConnectionString().c_str(); }
    int SetQBXMLVersion(const char* version) override {
        // A rejected version leaves the current one unchanged and records BadStringFormat with its
        // message. An accepted version is written straight into the search object.
        if (!version || !IsValidQBXMLVersion(version))
            return SetError(*this, Result::BadStringFormat, "Invalid QBXMLVersion.");
        m_search.MutableVersion() = version;
        return 0;
    }
    const char* QBXMLVersion() const override { return m_search.QBXMLVersion(); }
    int OpenConnection() override { return Report(m_search, this, m_search.OpenConnection()); }
    int ClosePersistentConnection() override {
        return Report(m_search, this, m_search.ClosePersistentConnection());
    }

    int Search() override {
        // The criteria are copied first. If a checked value is rejected, the search does not start
        // and that code is returned.
        if (int r = Apply()) return r;
        return Report(m_search, this, m_search.Search());
    }
    // Does not copy the criteria again; it continues with whatever the search object already
    // holds.
    int GetNextResults() override { return Report(m_search, this, m_search.GetNextResults()); }
    int ResultCount() const override { return m_search.ResultCount(); }
    int RemainingResults() const override { return m_search.RemainingResults(); }
    // The search object's result getters are non-const, so these const accessors reach them
    // through Mutable.
    const char* ResultAggregate(int i) const override { return Mutable().GetResultAggregate(i); }
    const char* ResultId(int i) const override { return Mutable().GetResultId(i); }
    const char* ResultName(int i) const override { return Mutable().GetResultName(i); }
    int ResultFields(const char* paths, std::string& out) override {
        return Report(m_search, this, m_search.GetResultFields(paths, out));
    }
    void ClearResults() override {
        // The search object forgets results only with its criteria; they are applied anew on
        // every search.
        m_search.Reset();
    }

    // The criteria the properties also set are kept here, so their keys are answered here;
    // every other key goes down the search object's chain.
    int Config(CConfigItem& item, const char** answer) override {
        CQBSearchCriteria& c = m_criteria;
        // The value is read once as text; the text helper and the DeletionType and Date branches
        // all use it.
        const std::string value = item.Value().GetBuffer();
        // A query answers 1 or 0; a set stores the item's boolean value and succeeds.
        auto flag = [&](bool& member) {
            if (item.IsQuery()) return IntToResult(answer, member ? 1 : 0);
            member = item.BoolValue();
            return 0;
        };
        auto text = [&](std::string& member) {
            if (item.IsQuery()) return TextToResult(answer, member.c_str());
            member = value;
            return 0;
        };
        if (item.NameIs("RefNumberCaseSensitive")) return flag(c.RefNumberCaseSensitive);
        // Setting EntityId clears EntityName, as the property does; a query leaves both fields
        // alone.
        if (item.NameIs("EntityId")) {
            if (!item.IsQuery()) c.EntityName.clear();
            return text(c.EntityId);
        }
        if (item.NameIs("IterateResults")) return flag(c.IterateResults);
        // A response is read for the kind the properties name now, as a search would.
        if ((item.IsQuery() && item.NameIs("SearchAggregate")) || item.NameIs("ParseResponse")) {
            // Copies the criteria so the response is read for the query type set now. On success
            // the branch does not return but falls through to the search object's chain; a
            // rejected value returns its code.
            if (int r = Apply()) return r;
        } else if (item.NameIs("FindWithChildren")) {
            return flag(c.FindWithChildren);
        } else if (item.NameIs("DeletionType")) {
            // A new DeletionType is tried on the search object first, so a bad value is rejected
            // and recorded before it is stored here. Apply sets it again on each search.
            if (!item.IsQuery())
                if (int r = m_search.SetDeletionType(value.c_str()))
                    return Report(m_search, this, r);
            return text(c.DeletionType);
        } else if (item.NameIs("Date")) {
            if (item.IsQuery()) return text(c.Date);
            // The date check validates the value and stores it in c.Date itself; its code is
            // returned.
            return CQBSearchCriteria::DateRule(*this, value, c.Date);
        } else if (item.NameIs("CurrencyId")) {
            return text(c.CurrencyId);
        } else if (item.NameIs("CurrencyName")) {
            return text(c.CurrencyName);
        } else if (item.NameIs("RetrieveNamesOnly")) {
            return flag(c.RetrieveNamesOnly);
        }
        // Other names, plus SearchAggregate queries and ParseResponse after their criteria copy,
        // are answered by the search object. Any nonzero code it returns is recorded on this
        // engine.
        return Report(m_search, this, m_search.Config(item, answer));
    }

private:
    CQBObjSearch& Mutable() const { return const_cast<CQBObjSearch&>(m_search); }

    // Status text from the search object is fired through this engine's own event sink, which the
    // control connected to itself.
    void FireStatus(const char* text) override { acctlink::FireStatus(*this, text); }
    void FireSSLServerAuthentication(const char* certificate, int length, const char* subject,
                                     const char* issuer, const char* status,
                                     bool& accept) override {
        AskHost(this, certificate, length, subject, issuer, status, accept);
    }

    // The control checked each value with its rule; the search object checks them again.
    int Apply() {
        const CQBSearchCriteria& c = m_criteria;
        // Starts from reset criteria, so nothing from the previous search survives into this one.
        m_search.ResetCriteria();
        CQBObjSearch& s = m_search;
        // The checked setters run in this order and stop at the first rejection, and empty text
        // fields are skipped. For example, if QueryType is accepted and ModifiedDateStart is
        // rejected, nothing later is set and that code is recorded and returned.
        int r = s.SetQueryType(c.QueryType);
        if (!r && !c.SpecialQueryType.empty())
            r = s.SetSpecialQueryType(c.SpecialQueryType.c_str());
        if (!r && !c.ModifiedDateStart.empty())
            r = s.SetModifiedDateStart(c.ModifiedDateStart.c_str());
        if (!r && !c.ModifiedDateEnd.empty()) r = s.SetModifiedDateEnd(c.ModifiedDateEnd.c_str());
        if (!r && !c.TransactionDateStart.empty())
            r = s.SetTransactionDateStart(c.TransactionDateStart.c_str());
        if (!r && !c.TransactionDateEnd.empty())
            r = s.SetTransactionDateEnd(c.TransactionDateEnd.c_str());
        if (!r && !c.Date.empty()) r = s.SetDate(c.Date.c_str());
        if (!r && !c.TotalBalanceMinimum.empty())
            r = s.SetTotalBalanceMinimum(c.TotalBalanceMinimum.c_str());
        if (!r && !c.TotalBalanceMaximum.empty())
            r = s.SetTotalBalanceMaximum(c.TotalBalanceMaximum.c_str());
        if (!r && !c.DeletionType.empty()) r = s.SetDeletionType(c.DeletionType.c_str());
        // On a rejection the plain fields below are not copied, so the search object keeps its
        // reset values for them.
        if (r) return Report(m_search, this, r);
        // These values go across without checks, directly or by plain assignment into the search
        // object's criteria.
        s.SetMaxResults(c.MaxResults);
        s.SetEntityName(c.EntityName.c_str());
        s.SetEntityId(c.EntityId.c_str());
        acctlink::CQBSearchCriteria& d = s.Criteria();
        d.ActiveStatus = c.ActiveStatus;
        d.NameRangeStart = c.NameRangeStart;
        d.NameRangeEnd = c.NameRangeEnd;
        d.NameContains = c.NameContains;
        d.NameStartsWith = c.NameStartsWith;
        d.NameEndsWith = c.NameEndsWith;
        d.RefNumberRangeStart = c.RefNumberRangeStart;
        d.RefNumberRangeEnd = c.RefNumberRangeEnd;
        d.RefNumberContains = c.RefNumberContains;
        d.RefNumberStartsWith = c.RefNumberStartsWith;
        d.RefNumberEndsWith = c.RefNumberEndsWith;
        d.AccountName = c.AccountName;
        d.AccountId = c.AccountId;
        d.PaidStatus = c.PaidStatus;
        d.ItemType = c.ItemType;
        d.RefNumberCaseSensitive = c.RefNumberCaseSensitive;
        d.RefNumber = c.RefNumber;
        d.IncludeLinkedTxns = c.IncludeLinkedTxns;
        d.IncludeLineItems = c.IncludeLineItems;
        d.FindWithChildren = c.FindWithChildren;
        d.AccountType = c.AccountType;
        d.CurrencyId = c.CurrencyId;
        d.CurrencyName = c.CurrencyName;
        d.RetrieveNamesOnly = c.RetrieveNamesOnly;
        d.IterateResults = c.IterateResults;
        return 0;
    }

    CQBSearchCriteria m_criteria;
    CQBObjSearch m_search;
};

}  // namespace

void SetRequestProcessorFactory(IRequestProcessorFactory* factory) {
    BindRequestProcessorFactory(factory);
}

namespace {

// Qt's events of the waiting thread, served between the waits of an exchange so the host's
// windows repaint and take input. Each pass says nothing is left, so a host that is never idle
// (a timer of no interval) cannot keep the exchange from polling its own sockets.
class QtEventPump final : public HostPump {
public:
    Result PumpOne(int&) override {
        if (QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance())
            d->processEvents(QEventLoop::AllEvents);
        return Result::None;
    }
    void RepostQuit(int) override {}  // Qt keeps a quit request in its own loops
};

// Per-thread flag. SetHostPump sets it even for a nullptr pump, after which controls made on this
// thread never install the Qt pump.
thread_local bool t_hostBound = false;

// A control made on a thread that runs Qt's events serves them while it waits, unless the host
// bound a pump of its own (or none).
void ServeQtEventsUnlessBound() {
    // Threads without a Qt event dispatcher get no pump. The pump keeps no state, so one static
    // instance serves every thread.
    if (t_hostBound || !QAbstractEventDispatcher::instance()) return;
    static QtEventPump pump;
    // Runs on each control creation on an unbound thread, setting the same Qt pump again.
    EventLoop::ForThread().SetHostPump(&pump);
}

}  // namespace

void SetHostPump(HostPump* pump) {
    // The thread is marked bound before the pump is set, so no later control creation here
    // replaces the host's choice.
    t_hostBound = true;
    EventLoop::ForThread().SetHostPump(pump);
}

std::unique_ptr<CQBConnectionLink> MakeRoadConnection() {
    // The pump is set before the object exists, so the exchanges it makes on this thread already
    // serve Qt's events.
    ServeQtEventsUnlessBound();
    return std::make_unique<CQBRoadConnection>();
}

std::unique_ptr<CQBSearchEngine> MakeRoadSearchEngine() {
    ServeQtEventsUnlessBound();
    return std::make_unique<CQBRoadSearch>();
}

}  // namespace acctlink::controls
