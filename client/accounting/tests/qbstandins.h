/*
 * Builds test doubles that answer dispatch calls by id through a per-object DispatchTable, with
 * every handler reading or writing a script struct that it holds by reference. makeSearch
 * registers settable properties and methods that append to SearchScript::log and serve
 * SearchScript::results. makeRecord registers a setter that parses one aggregate into
 * RecordScript::fields and read-only properties that serve those fields by name. StandIns owns one
 * search script and three record scripts, and while it lives it installs a control factory that
 * builds the matching double for each program id, or throws for ids listed in missing. Because the
 * handlers hold references into those scripts, an object made through the factory must not be used
 * after its StandIns is destroyed.
 */
#pragma once
// Stand-ins for the accounting-link components, played through their dispatch ids: a search
// component that returns the aggregates a test scripts, and record components that load
// "Name=value" lines from an aggregate. Each keeps a log of what the window asked of it.
#include <QHash>
#include <QStringList>
#include <functional>
#include <memory>

#include "client/accounting/searchids.h"
#include "client/accounting/sitedcontrol.h"
#include "platform/com/dispatch.h"

namespace accttest {

using platform::com::Args;
using platform::com::DispatchTable;
using platform::com::Variant;

// A DispatchObject whose every call goes to its table, so its behaviour is whatever handlers
// makeSearch or makeRecord registered on that table after construction.
class StandIn : public platform::com::DispatchObject {
public:
    explicit StandIn(QString source) : table(std::move(source)) {}
    platform::com::HResult invoke(platform::com::DispId id, platform::com::InvokeKind kind,
                                  Args& args, Variant* result) override {
        return table.invoke(id, kind, args, result);
    }
    platform::com::DispId idOfName(const QString& name) const override {
        return table.idOfName(name);
    }
    // Public so the maker functions can register properties and methods on it after the object is
    // built.
    DispatchTable table;
};

// What a test scripts for the search double; every handler captures this struct by reference, so
// it must outlive each object made from it.
struct SearchScript {
    QStringList log;  // "QBConnectionString=...", "QueryType=12", "Search", ...
    // One aggregate per entry: ResultCount reports the list's size, and ResultAggregate and
    // ResultName index into it.
    QStringList results;
    // Thrown by Search only after the call is logged and counted, so a failing search still shows
    // in log and in searches.
    std::optional<platform::RuntimeError> searchError;
    // Runs inside each Search before the error check, so it can clear searchError to let a later
    // attempt through, or act on the window while a search is under way.
    std::function<void()> duringSearch;
    // Counts every Search call, including those that throw.
    int searches = 0;
};

inline std::unique_ptr<StandIn> makeSearch(SearchScript& s) {
    namespace id = accounting::ids::search;
    auto o = std::make_unique<StandIn>(QStringLiteral("Ledra.ObjSearch.1"));
    // Registers a property whose getter always yields an empty Variant and whose setter only logs,
    // so the log records each assignment in the order the window makes it.
    const auto prop = [&](const char* name, platform::com::DispId dispId) {
        o->table.property(
            QLatin1String(name), dispId, [] { return Variant(); },
            [&s, name](const Variant& v) {
                // Setting QueryType to 12, for example, appends "QueryType=12"; name is a string
                // literal, so holding the pointer in the capture stays valid.
                s.log.append(QLatin1String(name) + u'=' + v.toString());
            });
    };
    prop("QBConnectionString", id::QBConnectionString);
    prop("QueryType", id::QueryType);
    prop("NameStartsWith", id::NameStartsWith);
    prop("ActiveStatus", id::ActiveStatus);
    // Logs, counts, runs the hook, then throws if an error is scripted, in that order.
    o->table.method(QStringLiteral("Search"), id::Search, [&s](Args&) {
        s.log.append(QStringLiteral("Search"));
        ++s.searches;
        if (s.duringSearch) s.duringSearch();
        if (s.searchError) throw *s.searchError;
        return Variant();
    });
    // Only logs: results, the counter and the error are left as they are.
    o->table.method(QStringLiteral("Reset"), id::Reset, [&s](Args&) {
        s.log.append(QStringLiteral("Reset"));
        return Variant();
    });
    o->table.method(QStringLiteral("CloseQBConnection"), id::CloseQBConnection, [&s](Args&) {
        s.log.append(QStringLiteral("CloseQBConnection"));
        return Variant();
    });
    o->table.property(QStringLiteral("ResultCount"), id::ResultCount,
                      [&s] { return Variant(static_cast<std::int32_t>(s.results.size())); });
    // QStringList::value gives an empty string for an index outside the list, so a bad index
    // returns an empty aggregate instead of failing.
    o->table.method(QStringLiteral("ResultAggregate"), id::ResultAggregate,
                    [&s](Args& a) { return Variant(s.results.value(a.at(0).toInt32())); });
    // The value of the aggregate's first "...Name=" line, as the component reads a name.
    o->table.method(QStringLiteral("ResultName"), id::ResultName, [&s](Args& a) {
        // For "CustomerName=A\nPhone=1" the first line gives "A"; any key ending in "Name"
        // matches, so a ContactName line placed before the name line would be the one returned.
        for (const QString& line : s.results.value(a.at(0).toInt32()).split(u'\n')) {
            const qsizetype eq = line.indexOf(u'=');
            // eq > 0 passes over lines with no '=' (-1) and lines that begin with '=' (an empty
            // key).
            if (eq > 0 && line.left(eq).endsWith(QLatin1String("Name")))
                return Variant(line.mid(eq + 1));
        }
        // No line has a key ending in "Name", so the name reads as empty.
        return Variant(QString());
    });
    return o;
}

// A record component: the aggregate's "Name=value" lines are its fields after a load.
struct RecordScript {
    // The fields of the last aggregate loaded, which the read-only properties serve; Reset and
    // each new load clear it.
    QHash<QString, QString> fields;
    int resets = 0;
    // Counts every aggregate assigned, including those refused.
    int loads = 0;
};

// aggregateId and resetId differ for each record kind; names lists each field the record exposes
// and the dispatch id it is read through.
inline std::unique_ptr<StandIn> makeRecord(
    RecordScript& r, platform::com::DispId aggregateId, platform::com::DispId resetId,
    const QList<QPair<QString, platform::com::DispId>>& names) {
    auto o = std::make_unique<StandIn>(QStringLiteral("Ledra.Record.1"));
    o->table.property(
        QStringLiteral("QBResponseAggregate"), aggregateId, [] { return Variant(); },
        [&r](const Variant& v) {
            // Counted before parsing so that a refused load still counts.
            ++r.loads;
            // Cleared first so that fields of the previous record cannot show through on this one.
            r.fields.clear();
            for (const QString& line : v.toString().split(u'\n')) {
                const qsizetype eq = line.indexOf(u'=');
                // Splits at the first '=', so "A=b=c" stores key "A" with value "b=c"; a repeated
                // key keeps its last value because QHash::insert replaces.
                if (eq > 0) r.fields.insert(line.left(eq), line.mid(eq + 1));
            }
            // A "Refuse" line plays a record the component cannot load.
            if (r.fields.contains(QStringLiteral("Refuse"))) {
                // The fields are cleared before throwing, so after a refused load every property
                // reads empty and the Refuse text becomes the error's description.
                const QString why = r.fields.value(QStringLiteral("Refuse"));
                r.fields.clear();
                throw platform::RuntimeError(20220, why);
            }
        });
    o->table.method(QStringLiteral("Reset"), resetId, [&r](Args&) {
        ++r.resets;
        r.fields.clear();
        return Variant();
    });
    // names is a reference to a list built at the call site, so each property captures its own
    // copy n rather than the loop element; a field absent from the aggregate reads as an empty
    // string through QHash::value.
    for (const auto& [name, dispId] : names) {
        const QString n = name;
        o->table.property(n, dispId, [&r, n] { return Variant(r.fields.value(n)); });
    }
    return o;
}

// Installs the four stand-ins for as long as it lives; a component left out cannot be made.
struct StandIns {
    // Shared by every search object the factory makes while this lives, so a test can script
    // results before the window asks for the component.
    SearchScript search;
    RecordScript customer, vendor, employee;
    QStringList missing;  // program ids that fail to be made
    // The factory captures this, so objects it makes read and write this instance's scripts.
    StandIns() {
        accounting::SetControlFactory(
            [this](const QString& progId) -> std::unique_ptr<platform::com::DispatchObject> {
                namespace c = accounting::ids::customer;
                namespace v = accounting::ids::vendor;
                namespace e = accounting::ids::employee;
                // Checked before any program id is matched, so an id listed here fails even though
                // a maker exists for it.
                if (missing.contains(progId))
                    throw platform::RuntimeError(
                        429, QStringLiteral("ActiveX component can't create object"));
                if (progId == accounting::SearchProgId) return makeSearch(search);
                if (progId == accounting::CustomerProgId)
                    return makeRecord(customer, c::QBResponseAggregate, c::Reset,
                                      {{QStringLiteral("CustomerName"), c::CustomerName},
                                       {QStringLiteral("ParentId"), c::ParentId},
                                       {QStringLiteral("RefId"), c::RefId},
                                       {QStringLiteral("ContactName"), c::ContactName},
                                       {QStringLiteral("Phone"), c::Phone},
                                       {QStringLiteral("AltContactName"), c::AltContactName},
                                       {QStringLiteral("AltPhone"), c::AltPhone}});
                if (progId == accounting::VendorProgId)
                    return makeRecord(vendor, v::QBResponseAggregate, v::Reset,
                                      {{QStringLiteral("VendorName"), v::VendorName},
                                       {QStringLiteral("RefId"), v::RefId},
                                       {QStringLiteral("ContactName"), v::ContactName},
                                       {QStringLiteral("Phone"), v::Phone},
                                       {QStringLiteral("AltContactName"), v::AltContactName},
                                       {QStringLiteral("AltPhone"), v::AltPhone}});
                if (progId == accounting::EmployeeProgId)
                    return makeRecord(employee, e::QBResponseAggregate, e::Reset,
                                      {{QStringLiteral("EmployeeName"), e::EmployeeName},
                                       {QStringLiteral("RefId"), e::RefId},
                                       {QStringLiteral("Phone"), e::Phone},
                                       {QStringLiteral("AltPhone"), e::AltPhone}});
                // A program id none of the branches knows yields no object.
                return nullptr;
            });
    }
    // Installs an empty factory so that nothing made later can reach this instance's scripts once
    // they are gone.
    ~StandIns() { accounting::SetControlFactory({}); }
};

}  // namespace accttest
