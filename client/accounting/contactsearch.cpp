#include "client/accounting/contactsearch.h"

#include <exception>
#include <functional>
#include <iterator>

#include "client/accounting/searchids.h"
#include "platform/base/text.h"

namespace accounting {

namespace {

using platform::com::DispId;
using platform::com::Variant;
namespace ids = accounting::ids;

constexpr DispId NoField = platform::com::dispid::Unknown;
// A reason in a box: a few lines of them fill a screen.
constexpr int ReasonLength = 80;
// A component's error description in a box.
constexpr int ErrorLength = 400;

// How each card type is searched and fills a grid row: its query, the record component's load
// and reset, the field shown in each column (NoField: left empty) and the field that marks a job
// (customers only). A customer record is reset once the search is done, the others after each
// record.
struct ContactKind {
    QString title;
    const QString& record;  // the record component's program id
    int queryType;
    DispId aggregate;
    DispId reset;
    DispId parent;
    bool resetEachRecord;
    DispId fields[ContactColumns];
};

namespace customer = ids::customer;
namespace vendor = ids::vendor;
namespace employee = ids::employee;

// In the order of the card type list.
const ContactKind ContactKinds[] = {
    {QStringLiteral("Customer Name"),
     CustomerProgId,
     ids::search::CustomerQuery,
     customer::QBResponseAggregate,
     customer::Reset,
     customer::ParentId,
     false,
     {NoField, customer::CustomerName, NoField, customer::RefId, customer::ContactName,
      customer::Phone, customer::AltContactName, customer::AltPhone}},
    {QStringLiteral("Vendor Name"),
     VendorProgId,
     ids::search::VendorQuery,
     vendor::QBResponseAggregate,
     vendor::Reset,
     NoField,
     true,
     {NoField, vendor::VendorName, NoField, vendor::RefId, vendor::ContactName, vendor::Phone,
      vendor::AltContactName, vendor::AltPhone}},
    {QStringLiteral("Employee Name"),
     EmployeeProgId,
     ids::search::EmployeeQuery,
     employee::QBResponseAggregate,
     employee::Reset,
     NoField,
     true,
     {NoField, employee::EmployeeName, NoField, employee::RefId, employee::EmployeeName,
      employee::Phone, NoField, employee::AltPhone}},
};

// Steps of one search under the window's error rule.
class Steps {
public:
    explicit Steps(ContactSearchSink& sink) : sink_(sink) {}
    bool operator()(const std::function<void()>& step) {
        while (!aborted_) {
            platform::RuntimeError error{0, {}};
            try {
                step();
                return true;
            } catch (const platform::RuntimeError& e) {
                error = e;
            } catch (const std::exception& e) {
                error = platform::RuntimeError(platform::err::Unspecified,
                                               QString::fromUtf8(e.what()));
            }
            failed_ = true;
            switch (sink_.failed(error)) {
                case StepAnswer::Retry:
                    continue;
                case StepAnswer::Ignore:
                    return true;
                case StepAnswer::Abort:
                    aborted_ = true;
            }
        }
        return false;
    }
    bool aborted() const { return aborted_; }
    bool failed() const { return failed_; }

private:
    ContactSearchSink& sink_;
    bool aborted_ = false;
    bool failed_ = false;
};

}  // namespace

int ContactKindCount() { return static_cast<int>(std::size(ContactKinds)); }
QString ContactKindTitle(int kind) { return ContactKinds[kind].title; }
QString ContactKindRecord(int kind) { return ContactKinds[kind].record; }
bool ContactKindHasJobs(int kind) { return ContactKinds[kind].parent != NoField; }

QString StepErrorText(const platform::RuntimeError& e) {
    return QStringLiteral("Error ") + platform::text::shownText(e.description(), ErrorLength) +
           QStringLiteral(" No. ") + QString::number(e.number());
}

void RunConnectionTest(const QString& connection, SitedControl& search, ContactSearchSink& sink) {
    Steps step(sink);
    step([&] { search.put(ids::search::QBConnectionString, connection); });
    step([&] {
        search.put(ids::search::QueryType, static_cast<std::int32_t>(ids::search::ClassQuery));
    });
    step([&] { search.call(ids::search::Search); });
    if (step.failed()) return;
    sink.connected();
    step([&] { search.call(ids::search::CloseQBConnection); });
}

bool RunContactSearch(const ContactSearchRequest& request, SitedControl& search,
                      SitedControl& record, ContactSearchSink& sink) {
    if (request.kind < 0 || request.kind >= ContactKindCount()) return true;
    const ContactKind& k = ContactKinds[request.kind];
    Steps step(sink);
    step([&] { search.call(ids::search::Reset); });
    step([&] { search.put(ids::search::QueryType, static_cast<std::int32_t>(k.queryType)); });
    step([&] { search.put(ids::search::QBConnectionString, request.connection); });
    step([&] { search.put(ids::search::NameStartsWith, request.nameStart); });
    step([&] {
        search.put(ids::search::ActiveStatus, static_cast<std::int32_t>(request.activeStatus));
    });
    step([&] { search.call(ids::search::Search); });

    int count = 0;
    step([&] { count = search.get(ids::search::ResultCount).toInt32(); });
    if (step.aborted()) return false;
    if (count <= 0) {
        sink.noMatches();
        if (!k.resetEachRecord) step([&] { record.call(k.reset); });
        return !step.aborted();
    }
    int last = 0;
    step([&] { last = search.get(ids::search::ResultCount).toInt32() - 1; });
    // A record that cannot be read (a field over its limit) is passed over and named once the
    // others are listed.
    const auto load = [&](const QString& aggregate, int i) {
        try {
            record.put(k.aggregate, aggregate);
            return true;
        } catch (const platform::RuntimeError& e) {
            QString name;
            step([&] {
                name = search.get(ids::search::ResultName, {Variant(static_cast<std::int32_t>(i))})
                           .toString();
            });
            // Both are the peer's text, and either may be a megabyte long.
            sink.passedOver(
                (name.isEmpty() ? QStringLiteral("(no name)")
                                : platform::text::shownText(name, ContactNameLength)) +
                QStringLiteral(": ") + platform::text::shownText(e.description(), ReasonLength));
            return false;
        }
    };
    bool stopped = false;
    for (int i = 0; i <= last && !step.aborted(); ++i) {
        QString aggregate;
        step([&] {
            aggregate =
                search.get(ids::search::ResultAggregate, {Variant(static_cast<std::int32_t>(i))})
                    .toString();
        });
        if (step.aborted()) break;
        if (load(aggregate, i)) {
            QString parent;
            if (k.parent != NoField) step([&] { parent = record.text(k.parent); });
            if (parent.isEmpty() && !step.aborted()) {  // jobs are left out
                QStringList row(ContactColumns);
                for (int c = 1; c < ContactColumns; ++c)
                    if (k.fields[c] != NoField) step([&] { row[c] = record.text(k.fields[c]); });
                sink.row(std::move(row));
            }
        }
        if (k.resetEachRecord) step([&] { record.call(k.reset); });
        if (!sink.goOn()) {
            stopped = true;
            break;
        }
    }
    if (!step.aborted() && !stopped) sink.listed(last + 1);
    if (!k.resetEachRecord) step([&] { record.call(k.reset); });
    return !step.aborted();
}

}  // namespace accounting
