#include "client/accounting/contactsearch.h"

#include <exception>
#include <functional>
#include <iterator>
#include <vector>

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
// What the search's own answer gives each result, in one table (one request for every result,
// not a record loaded per result).
enum AnswerText {
    aName,
    aListId,
    aContact,
    aPhone,
    aAltContact,
    aAltPhone,
    aSalutation,
    aFirstName,
    aMiddleName,
    aLastName,
    aParentId,
    AnswerTexts
};
constexpr char AnswerPaths[] =
    "Name ListID Contact Phone AltContact AltPhone Salutation FirstName MiddleName LastName "
    "ParentRef/ListID";
// A column's text in the answer: none, an element's text, or a name as the record joins it
// (the element's text, else the salutation, first and middle names and the last name).
struct AnswerColumn {
    int text = -1;
    bool joined = false;
};

struct ContactKind {
    QString title;
    const QString& record;  // the record component's program id
    int queryType;
    DispId aggregate;
    DispId reset;
    DispId parent;
    bool resetEachRecord;
    DispId fields[ContactColumns];
    AnswerColumn answer[ContactColumns];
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
      customer::Phone, customer::AltContactName, customer::AltPhone},
     {{}, {aName}, {}, {aListId}, {aContact, true}, {aPhone}, {aAltContact}, {aAltPhone}}},
    {QStringLiteral("Vendor Name"),
     VendorProgId,
     ids::search::VendorQuery,
     vendor::QBResponseAggregate,
     vendor::Reset,
     NoField,
     true,
     {NoField, vendor::VendorName, NoField, vendor::RefId, vendor::ContactName, vendor::Phone,
      vendor::AltContactName, vendor::AltPhone},
     {{}, {aName}, {}, {aListId}, {aContact, true}, {aPhone}, {aAltContact}, {aAltPhone}}},
    {QStringLiteral("Employee Name"),
     EmployeeProgId,
     ids::search::EmployeeQuery,
     employee::QBResponseAggregate,
     employee::Reset,
     NoField,
     true,
     {NoField, employee::EmployeeName, NoField, employee::RefId, employee::EmployeeName,
      employee::Phone, NoField, employee::AltPhone},
     {{}, {aName, true}, {}, {aListId}, {aName, true}, {aPhone}, {}, {aAltPhone}}},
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

// A text of the search's table as XML writes it: the five entities and character references
// read back. The component writes nothing else there.
QString FromXmlText(const QString& text) {
    if (!text.contains(u'&')) return text;
    static const struct {
        const char16_t* name;
        char16_t value;
    } entities[] = {{u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"apos", u'\''}, {u"quot", u'"'}};
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype semi = text[i] == u'&' ? text.indexOf(u';', i) : -1;
        if (semi < 0) {
            out += text[i++];
            continue;
        }
        const QStringView ref = QStringView(text).mid(i + 1, semi - i - 1);
        char32_t c = 0;
        for (const auto& e : entities)
            if (ref == QStringView(e.name)) c = e.value;
        if (!c && ref.startsWith(u'#')) {
            bool ok = false;
            const bool hex = ref.size() > 1 && (ref[1] == u'x' || ref[1] == u'X');
            const uint v = ref.mid(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
            if (ok && v > 0 && v <= 0x10FFFF) c = v;
        }
        if (!c) {
            out += text[i++];
            continue;
        }
        out += QString::fromUcs4(&c, 1);
        i = semi + 1;
    }
    return out;
}

// The search's table of result fields: one line a result, its texts split by tabs, each as XML
// text. Empty unless it holds `count` lines of every text.
std::vector<QStringList> AnswerRows(const QString& table, int count) {
    std::vector<QStringList> rows;
    QStringList lines = table.split(u'\n');
    if (lines.isEmpty() || !lines.back().isEmpty()) return {};
    lines.removeLast();
    if (lines.size() != count) return {};
    rows.reserve(static_cast<std::size_t>(count));
    for (const QString& line : lines) {
        QStringList texts = line.split(u'\t');
        if (texts.size() != AnswerTexts) return {};
        for (QString& t : texts) t = FromXmlText(t);
        rows.push_back(std::move(texts));
    }
    return rows;
}

// A name as the record components join it when its own element is empty.
QString JoinedName(const QStringList& texts, int own) {
    if (!texts[own].isEmpty()) return texts[own];
    QString joined;
    for (int part : {aSalutation, aFirstName, aMiddleName})
        if (!texts[part].isEmpty()) joined += texts[part] + u' ';
    return joined + texts[aLastName];
}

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
    // The fields of every result from the search's own answer, in one request; a search
    // component that cannot give them has each result loaded into the record instead.
    std::vector<QStringList> answered;
    try {
        answered = AnswerRows(
            search.call(ids::search::SearchResultFields, {Variant(QLatin1String(AnswerPaths))})
                .toString(),
            last + 1);
    } catch (const platform::RuntimeError&) {
        answered.clear();
    }
    if (!answered.empty()) {
        for (int i = 0; i <= last; ++i) {
            const QStringList& texts = answered[static_cast<std::size_t>(i)];
            if (!ContactKindHasJobs(request.kind) || texts[aParentId].isEmpty()) {
                QStringList row(ContactColumns);
                for (int c = 1; c < ContactColumns; ++c) {
                    const AnswerColumn& a = k.answer[c];
                    if (a.text >= 0) row[c] = a.joined ? JoinedName(texts, a.text) : texts[a.text];
                }
                sink.row(std::move(row));
            }
            if (!sink.goOn()) {
                stopped = true;
                break;
            }
        }
        if (!stopped) sink.listed(last + 1);
        return true;
    }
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
