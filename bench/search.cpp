// A customer search of 20,000 results answered by the Remote Connector stand-in over loopback
// HTTP, read by the search object and iterated by index through every id and name, against
// the same answer fetched the same way, loaded by pugixml and walked for the same elements, in
// the same run. The pair without HTTP shows the reading alone, with the bytes each holds after
// the read per byte of the answer ("held_per_byte"). The peak pair fetches and reads answers of
// 20,000 customers and of one 64 MiB name in a child process each and reports the most memory
// the fetch and read took above what the child held when it began, per byte of the answer
// ("peak_per_byte"). Earlier benchmarks of the same run leave pages the child may reuse:
// --benchmark_filter=Peak gives the figures of a process that has done nothing else.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <pugixml.hpp>
#include <string>

#include "acctlink/base/acctsync.h"
#include "acctlink/search/qbobjsearch.h"
#include "bench/heapinuse.h"
#include "bench/meanreporter.h"
#include "bench/qbxmldocs.h"
#include "testpeers/accounting/httpstandin.h"
#include "testpeers/accounting/plainhttpexchange.h"

namespace {

constexpr int kResults = 20000;

const std::string& Answer() {
    static const std::string answer = bench::CustomerQueryAnswer(kResults);
    return answer;
}

// One customer whose name alone is 64 MiB, as a hostile or broken program might answer.
const std::string& HugeNameAnswer() {
    static const std::string answer = [] {
        std::string doc = bench::CustomerQueryAnswer(0);
        return doc.insert(doc.find("</CustomerQueryRs>"),
                          "<CustomerRet><ListID>1</ListID><Name>" + std::string(64 << 20, 'n') +
                              "</Name><FullName>F</FullName></CustomerRet>");
    }();
    return answer;
}

// What the peer answers: the list of customers unless a peak run chose the huge name.
const std::string* g_served = nullptr;

testpeers::accounting::RemoteConnectorStandIn& Peer() {
    static testpeers::accounting::RemoteConnectorStandIn peer(
        [](const testpeers::accounting::SeenRequest&) { return g_served ? *g_served : Answer(); });
    return peer;
}

size_t WalkOurs(acctlink::CQBObjSearch& search) {
    size_t bytes = 0;
    for (int i = 0; i < search.ResultCount(); ++i)
        bytes += std::strlen(search.GetResultId(i)) + std::strlen(search.GetResultName(i));
    return bytes;
}

size_t WalkPugiTree(const pugi::xml_document& doc) {
    size_t bytes = 0;
    pugi::xml_node rs = doc.child("QBXML").child("QBXMLMsgsRs").child("CustomerQueryRs");
    for (pugi::xml_node c = rs.child("CustomerRet"); c; c = c.next_sibling("CustomerRet")) {
        bytes += std::strlen(c.child_value("ListID")) + std::strlen(c.child_value("FullName"));
    }
    return bytes;
}

size_t WalkPugi(const std::string& body) {
    pugi::xml_document doc;
    return doc.load_buffer(body.data(), body.size()) ? WalkPugiTree(doc) : 0;
}

acctlink::HttpRequest QueryOverHttp() {
    acctlink::HttpRequest request;
    request.url = Peer().Url();
    request.body = "<QBXML/>";
    request.extraHeaders =
        "X-AcctSyncVersion: 1.0.2\r\nX-AcctSyncInteractionType: 0\r\n"
        "X-AcctSyncApplicationId: \r\nX-AcctSyncApplicationName: b\r\n"
        "X-AcctSyncCompanyFile: \r\nX-AcctSyncConnectionMode: 3\r\n"
        "X-QBXMLVersion: 3.0\r\nX-AcctSyncMIC: " +
        std::to_string(acctlink::AcctSyncChecksum("<QBXML/>"));
    return request;
}

long StatusKb(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n);
    }
    return -1;
}

// The most memory work() takes above what the process holds before it, per byte: it runs in a
// child whose resident high-water mark starts at what it holds (a fork inherits its parent's).
template <typename Work>
double PeakPerByte(Work work, size_t bytes) {
    int out[2];
    if (pipe(out) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // Free heap the parent left is given back first: work() may not count on reusing it.
        malloc_trim(0);
        std::FILE* reset = std::fopen("/proc/self/clear_refs", "w");
        if (reset) {
            std::fputs("5", reset);
            std::fclose(reset);
        }
        const long start = StatusKb("VmRSS:");
        const bool ok = work();
        const long peak = ok ? StatusKb("VmHWM:") - start : -1;
        if (write(out[1], &peak, sizeof peak) != sizeof peak) _exit(1);
        _exit(0);
    }
    close(out[1]);
    long peakKb = -1;
    if (child < 0 || read(out[0], &peakKb, sizeof peakKb) != sizeof peakKb) peakKb = -1;
    close(out[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return peakKb < 0 ? -1 : static_cast<double>(peakKb) * 1024.0 / static_cast<double>(bytes);
}

const std::string& PeakAnswer(benchmark::State& state) {
    return state.range(0) == 0 ? Answer() : HugeNameAnswer();
}

void SearchPeak(benchmark::State& state) {
    g_served = &PeakAnswer(state);
    const size_t results = state.range(0) == 0 ? kResults : 1;
    double peak = -1;
    for (auto _ : state) {
        peak = PeakPerByte(
            [&] {
                acctlink::CQBObjSearch search;
                search.SetConnectionString(("url=\"" + Peer().Url() + "\"").c_str());
                search.SetQueryType(acctlink::qtCustomerSearch);
                return search.Search() == 0 &&
                       static_cast<size_t>(search.ResultCount()) == results &&
                       WalkOurs(search) > 0;
            },
            g_served->size());
        if (peak < 0) state.SkipWithError("search failed");
    }
    g_served = nullptr;
    state.counters["peak_per_byte"] = peak;
}

void PugixmlPeak(benchmark::State& state) {
    g_served = &PeakAnswer(state);
    double peak = -1;
    for (auto _ : state) {
        peak = PeakPerByte(
            [&] {
                testpeers::accounting::PlainHttpExchange exchange;
                acctlink::HttpResponse response;
                std::string error;
                return exchange.Perform(QueryOverHttp(), response, error) == 0 &&
                       WalkPugi(response.body) > 0;
            },
            g_served->size());
        if (peak < 0) state.SkipWithError("fetch or load failed");
    }
    g_served = nullptr;
    state.counters["peak_per_byte"] = peak;
}

void SearchOverLoopback(benchmark::State& state) {
    acctlink::CQBObjSearch search;
    search.SetConnectionString(("url=\"" + Peer().Url() + "\"").c_str());
    search.SetQueryType(acctlink::qtCustomerSearch);
    for (auto _ : state) {
        if (search.Search() != 0) state.SkipWithError(search.ErrorText().GetBuffer());
        if (search.ResultCount() != kResults) state.SkipWithError("result count");
        benchmark::DoNotOptimize(WalkOurs(search));
    }
    state.SetItemsProcessed(state.iterations() * kResults);
}

void PugixmlOverLoopback(benchmark::State& state) {
    const acctlink::HttpRequest request = QueryOverHttp();
    for (auto _ : state) {
        testpeers::accounting::PlainHttpExchange exchange;
        acctlink::HttpResponse response;
        std::string error;
        if (exchange.Perform(request, response, error) != 0) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(WalkPugi(response.body));
    }
    state.SetItemsProcessed(state.iterations() * kResults);
}

void SearchReadOnly(benchmark::State& state) {
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = bench::HeapInUse();
        acctlink::CQBObjSearch search;
        search.SetQueryType(acctlink::qtCustomerSearch);
        if (search.ReadResponse(Answer().c_str()) != 0) state.SkipWithError("read");
        held = bench::HeapInUse() - before;
        benchmark::DoNotOptimize(WalkOurs(search));
    }
    state.counters["held_per_byte"] =
        static_cast<double>(held) / static_cast<double>(Answer().size());
    state.SetItemsProcessed(state.iterations() * kResults);
}

void PugixmlReadOnly(benchmark::State& state) {
    size_t held = 0;
    for (auto _ : state) {
        const size_t before = bench::HeapInUse();
        pugi::xml_document doc;
        if (!doc.load_buffer(Answer().data(), Answer().size())) state.SkipWithError("pugixml");
        held = bench::HeapInUse() - before;
        benchmark::DoNotOptimize(WalkPugiTree(doc));
    }
    state.counters["held_per_byte"] =
        static_cast<double>(held) / static_cast<double>(Answer().size());
    state.SetItemsProcessed(state.iterations() * kResults);
}

BENCHMARK(SearchOverLoopback)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlOverLoopback)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlReadOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(SearchPeak)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlPeak)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    bench::RunWithComparisons(
        &argc, argv,
        {{"search over loopback, pugixml", "PugixmlOverLoopback", "SearchOverLoopback"},
         {"search reading alone, pugixml", "PugixmlReadOnly", "SearchReadOnly"},
         {"search fetch and read, peak memory, pugixml", "PugixmlPeak", "SearchPeak"}});
    return 0;
}
