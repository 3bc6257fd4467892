// A customer search of 20,000 results answered by the Remote Connector stand-in over loopback
// HTTP, read by the search object and iterated by index through every id and name, against
// the same answer fetched the same way, loaded by pugixml and walked for the same elements, in
// the same run. The pair without HTTP shows the reading alone, with the bytes each holds after
// the read per byte of the answer ("held_per_byte").
#include <benchmark/benchmark.h>

#include <cstring>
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

testpeers::accounting::RemoteConnectorStandIn& Peer() {
    static testpeers::accounting::RemoteConnectorStandIn peer(
        [](const testpeers::accounting::SeenRequest&) { return Answer(); });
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
    acctlink::HttpRequest request;
    request.url = Peer().Url();
    request.body = "<QBXML/>";
    request.extraHeaders =
        "X-AcctSyncVersion: 1.0.2\r\nX-AcctSyncInteractionType: 0\r\n"
        "X-AcctSyncApplicationId: \r\nX-AcctSyncApplicationName: b\r\n"
        "X-AcctSyncCompanyFile: \r\nX-AcctSyncConnectionMode: 3\r\n"
        "X-QBXMLVersion: 3.0\r\nX-AcctSyncMIC: " +
        std::to_string(acctlink::AcctSyncChecksum("<QBXML/>"));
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

}  // namespace

int main(int argc, char** argv) {
    bench::RunWithComparisons(
        &argc, argv,
        {{"search over loopback, pugixml", "PugixmlOverLoopback", "SearchOverLoopback"},
         {"search reading alone, pugixml", "PugixmlReadOnly", "SearchReadOnly"}});
    return 0;
}
