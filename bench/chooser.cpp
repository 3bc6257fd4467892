// The QuickBooks chooser's customer search against the same search through the components
// themselves, in one run, over the Remote Connector stand-in on 127.0.0.1: "control" makes a
// record's dispatch calls for each result (its aggregate loaded into the customer record and
// its six fields read), as the window did before it read the search's own table of fields;
// "search" is the search alone (its one request and answer); "chooser" is the window's own
// search, until its grid holds every customer, with the window's longest freeze. 2,000 and
// 100,000 customers (ORLIMAR_BENCH_CUSTOMERS replaces the larger). The closing lines give the
// reference's time over the chooser's ("reference / ours"): 0.5 or more is within twice it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "bench/freezeprobe.h"
#include "bench/meanreporter.h"
#include "bench/qbxmldocs.h"
#include "client/accounting/FrmChooseQBContact.h"
#include "client/accounting/accountinglinks.h"
#include "client/accounting/clienthooks.h"
#include "client/accounting/components.h"
#include "client/accounting/searchids.h"
#include "client/accounting/sitedcontrol.h"
#include "platform/com/dispatch.h"
#include "platform/ui/forms.h"
#include "platform/ui/grid.h"
#include "platform/ui/textgrid.h"
#include "platform/ui/messagebox.h"
#include "testpeers/accounting/httpstandin.h"

namespace {

namespace ids = accounting::ids;
using platform::com::Variant;

const int kLarge = qEnvironmentVariableIsSet("ORLIMAR_BENCH_CUSTOMERS")
                       ? qEnvironmentVariableIntValue("ORLIMAR_BENCH_CUSTOMERS")
                       : 100000;

int g_customers = 0;

const std::string& AnswerOf(int customers) {
    static std::map<int, std::string> answers;
    auto it = answers.find(customers);
    if (it == answers.end())
        it = answers.emplace(customers, bench::CustomerQueryAnswer(customers)).first;
    return it->second;
}

testpeers::accounting::RemoteConnectorStandIn& Peer() {
    static testpeers::accounting::RemoteConnectorStandIn peer(
        [](const testpeers::accounting::SeenRequest& r) -> std::string {
            if (r.body.find("<CustomerQueryRq") == std::string::npos) return "";
            return AnswerOf(g_customers);
        },
        {"clinic", "s3cret"});
    return peer;
}

QString Connection() {
    return QString::fromStdString("url=\"" + Peer().Url("/rc") +
                                  "\" applicationname=\"SMS Orlimar\" user=\"clinic\" "
                                  "password=\"s3cret\"");
}

// What the window asks of the components, without the window.
// The window's customer search (active customers, any name): its one request and answer.
int searchCustomers(accounting::SitedControl& search) {
    search.call(ids::search::Reset);
    search.put(ids::search::QueryType, static_cast<std::int32_t>(ids::search::CustomerQuery));
    search.put(ids::search::QBConnectionString, Connection());
    search.put(ids::search::NameStartsWith, QString());
    search.put(ids::search::ActiveStatus, static_cast<std::int32_t>(1));
    search.call(ids::search::Search);
    return search.get(ids::search::ResultCount).toInt32();
}

int ThroughTheControl() {
    accounting::SitedControl search(accounting::SearchProgId);
    accounting::SitedControl customer(accounting::CustomerProgId);
    const int count = searchCustomers(search);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        customer.put(
            ids::customer::QBResponseAggregate,
            search.get(ids::search::ResultAggregate, {Variant(static_cast<std::int32_t>(i))}));
        if (!customer.text(ids::customer::ParentId).isEmpty()) continue;
        for (auto id :
             {ids::customer::CustomerName, ids::customer::RefId, ids::customer::ContactName,
              ids::customer::Phone, ids::customer::AltContactName, ids::customer::AltPhone})
            benchmark::DoNotOptimize(customer.text(id));
        ++listed;
    }
    customer.call(ids::customer::Reset);
    return listed;
}

// The search alone: the one request and its answer read, every customer's aggregate in it.
int TheSearchAlone() {
    accounting::SitedControl search(accounting::SearchProgId);
    return searchCustomers(search);
}

double g_longestFreezeMs = 0;

int ThroughTheChooser() {
    accounting::OpenLinkedProgramChooser(accounting::LinkModeQuickBooks);
    auto* w = platform::ui::Forms::loadedOrNull<FrmChooseQBContact>();
    if (!w) return -1;
    {
        // Choosing the card type searches; the click that chose it searches no more.
        const bench::FreezeProbe probe;
        w->QBCardType()->setCurrentRow(0);
        emit w->QBCardType()->itemClicked(w->QBCardType()->item(0));
        g_longestFreezeMs = std::max(g_longestFreezeMs, probe.longestMs());
    }
    const int listed = w->VSFGQB()->Rows() - 1;
    platform::ui::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return listed;
}

// Lists the customers one way as many times as the run asks; each time all of them must come.
void Listing(benchmark::State& state, int (*list)()) {
    g_customers = static_cast<int>(state.range(0));
    AnswerOf(g_customers);
    for (auto _ : state)
        if (list() != g_customers) state.SkipWithError("not every customer came");
    state.SetItemsProcessed(state.iterations() * g_customers);
}

void BM_Search(benchmark::State& state) { Listing(state, TheSearchAlone); }
void BM_Control(benchmark::State& state) { Listing(state, ThroughTheControl); }
// "freeze_ms": the window's longest freeze while it searched (Search runs events as it waits).
void BM_Chooser(benchmark::State& state) {
    g_longestFreezeMs = 0;
    Listing(state, ThroughTheChooser);
    state.counters["freeze_ms"] = g_longestFreezeMs;
}

// Wall time: the chooser's search runs in a host process, whose time this process's CPU time
// would leave out.
BENCHMARK(BM_Search)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Control)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Chooser)->Arg(2000)->Unit(benchmark::kMillisecond)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Search)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime();
BENCHMARK(BM_Control)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime();
BENCHMARK(BM_Chooser)
    ->Arg(kLarge)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(2)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral("config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    QDir::setCurrent(home.path());
    platform::ui::MsgBoxScript boxes;  // a box would wait for a person: none may come
    const QStringList problems =
        accounting::RegisterComponents({QStringLiteral(ORLIMAR_COMPONENT_DIR)});
    if (!problems.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(problems.join(u'\n')));
        return 1;
    }
    accounting::StoreQuickBooksConnection(Connection(), QStringLiteral("/q/Clinic.QBW"));
    accounting::SetSearchHostProgram(QStringLiteral(ORLIMAR_SEEKHOST));
    benchmark::Initialize(&argc, argv);
    bench::MeanReporter reporter([](bench::Means& m) {
        for (const std::string& n : {std::string("2000"), std::to_string(kLarge)}) {
            const double search = m["BM_Search/" + n];
            const double control = m["BM_Control/" + n];
            const double chooser = m["BM_Chooser/" + n];
            if (control > 0 && chooser > 0)
                std::printf(
                    "%s customers against the per-customer calls: reference (control) %.0f/s, "
                    "ours (chooser) %.0f/s; reference / ours = %.2f\n",
                    n.c_str(), control, chooser, chooser / control);
            if (search > 0 && chooser > 0)
                std::printf(
                    "%s customers against the search alone (within 2x: 0.5 or more): reference "
                    "(search) %.0f/s, ours (chooser) %.0f/s; reference / ours = %.2f\n",
                    n.c_str(), search, chooser, chooser / search);
        }
    });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (!boxes.prompts().isEmpty())
        std::fprintf(stderr, "boxes: %s\n", qPrintable(boxes.prompts().join(u'|')));
    return 0;
}
