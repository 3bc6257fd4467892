// The accounting link's XML parser on a customer query answer of 10, 1,000 and 20,000 results
// (about 1 KB each), fed whole, in 4 KB pieces and byte by byte, against expat for events and
// pugixml for a tree plus the same path query, in the same run. Bytes held after the parse are
// counted as "held_bytes", and per byte of the answer as "held_per_byte" (the tree parsers keep
// their tree; their peak is that or near it).
#include <benchmark/benchmark.h>
#include <expat.h>
#include <malloc.h>

#include <cstdio>
#include <pugixml.hpp>
#include <string>

#include "acctlink/xml/xmlparser.h"
#include "bench/heapinuse.h"
#include "bench/meanreporter.h"
#include "bench/qbxmldocs.h"

namespace {

using bench::CustomerQueryAnswer;

// Builds each answer on first use and keeps it for the rest of the run. 10 goes to slot 0, 1000 to
// slot 1, and any other count shares slot 2, so only three distinct counts can be served.
const std::string& Document(int customers) {
    static std::string docs[3];
    int slot = customers == 10 ? 0 : customers == 1000 ? 1 : 2;
    if (docs[slot].empty()) docs[slot] = CustomerQueryAnswer(customers);
    return docs[slot];
}

using bench::HeapInUse;

// A piece size of 0 means the whole document in one call. Zero is chosen because it cannot be a
// real piece length.
constexpr size_t kWhole = 0;

// Events of our parser: every handler operation counts.
struct CountingEvents : acctlink::CXmlEvents {
    // Counts start, end and character events alike; the total is only kept alive so the handlers
    // cannot be optimised away.
    long events = 0;
    int OnCharacters(const char*, int) override { return ++events, 0; }
    int OnStartElement(const char*, const char*, const char*, bool) override { return ++events, 0; }
    int OnEndElement(const char*, const char*, const char*, bool) override { return ++events, 0; }
};

// Hands `feed` consecutive slices of at most `piece` bytes, the last one holding what remains. For
// example, 10,000 bytes in 4096-byte pieces go as 4096, 4096 and 1808. An empty document produces
// no call at all.
template <typename Feed>
void FeedInPieces(const std::string& doc, size_t piece, Feed feed) {
    if (piece == kWhole) piece = doc.size();
    for (size_t at = 0; at < doc.size(); at += piece)
        feed(doc.data() + at, std::min(piece, doc.size() - at));
}

void OurEvents(benchmark::State& state) {
    const std::string& doc = Document(static_cast<int>(state.range(0)));
    size_t piece = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        // The parser is made, configured and reset inside the loop, so each iteration times its
        // set-up together with the parse. Any nonzero return from Parse is counted as a failure.
        acctlink::xmlpimpl parser;
        CountingEvents events;
        parser.SetHandler(&events);
        parser.SetKeepOriginalText(false);
        parser.Reset();
        FeedInPieces(doc, piece, [&](const char* p, size_t n) {
            if (parser.Parse(p, static_cast<int>(n))) state.SkipWithError("parse failed");
        });
        benchmark::DoNotOptimize(events.events);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void ExpatEvents(benchmark::State& state) {
    const std::string& doc = Document(static_cast<int>(state.range(0)));
    size_t piece = static_cast<size_t>(state.range(1));
    for (auto _ : state) {
        XML_Parser parser = XML_ParserCreate(nullptr);
        long events = 0;
        XML_SetUserData(parser, &events);
        // Captureless lambdas convert to the plain function pointers expat takes; the user data is
        // the local counter, which lives until the parser is freed.
        XML_SetElementHandler(
            parser, [](void* d, const XML_Char*, const XML_Char**) { ++*static_cast<long*>(d); },
            [](void* d, const XML_Char*) { ++*static_cast<long*>(d); });
        XML_SetCharacterDataHandler(
            parser, [](void* d, const XML_Char*, int) { ++*static_cast<long*>(d); });
        // Every piece is passed as not final, whatever its size.
        FeedInPieces(doc, piece, [&](const char* p, size_t n) {
            if (XML_Parse(parser, p, static_cast<int>(n), 0) != XML_STATUS_OK)
                state.SkipWithError("expat");
        });
        // The empty final call tells expat the input has ended, so it finishes any bytes it held
        // back.
        XML_Parse(parser, nullptr, 0, 1);
        benchmark::DoNotOptimize(events);
        XML_ParserFree(parser);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// The last customer's name, as the record objects read answers: tree, then a path.
void OurTreeAndPath(benchmark::State& state) {
    const std::string& doc = Document(static_cast<int>(state.range(0)));
    size_t piece = static_cast<size_t>(state.range(1));
    size_t held = 0;
    for (auto _ : state) {
        // Heap use is sampled around every iteration, but only the last iteration's difference is
        // reported. The parser is still alive at the second sample, so its tree is included.
        size_t before = HeapInUse();
        acctlink::CXmlParser parser;
        parser.SetBuildDOM(true);
        parser.Reset();
        FeedInPieces(doc, piece, [&](const char* p, size_t n) {
            if (parser.Parse(p, static_cast<int>(n))) state.SkipWithError("parse failed");
        });
        // A nonzero return from SelectPath is taken as failure; the node it selects is then read
        // through Dom().
        if (parser.SelectPath("/QBXML/QBXMLMsgsRs/CustomerQueryRs/[last()]/Name") != 0) {
            state.SkipWithError("path failed");
        }
        benchmark::DoNotOptimize(parser.Dom().CurrentNodeValue());
        held = HeapInUse() - before;
    }
    state.counters["held_bytes"] = static_cast<double>(held);
    state.counters["held_per_byte"] = static_cast<double>(held) / static_cast<double>(doc.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

void PugixmlTreeAndPath(benchmark::State& state) {
    const std::string& doc = Document(static_cast<int>(state.range(0)));
    size_t held = 0;
    for (auto _ : state) {
        size_t before = HeapInUse();
        pugi::xml_document tree;
        // pugixml is always given the whole buffer, which is why its registration adds no piece
        // sizes.
        if (!tree.load_buffer(doc.data(), doc.size())) state.SkipWithError("pugixml");
        pugi::xpath_node name =
            tree.select_node("/QBXML/QBXMLMsgsRs/CustomerQueryRs/CustomerRet[last()]/Name");
        benchmark::DoNotOptimize(name.node().child_value());
        // The tree is still in scope here, so held counts what pugixml keeps after loading and
        // querying.
        held = HeapInUse() - before;
    }
    state.counters["held_bytes"] = static_cast<double>(held);
    state.counters["held_per_byte"] = static_cast<double>(held) / static_cast<double>(doc.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * doc.size()));
}

// Each size is registered as {customers, piece}, which the benchmarks read as range(0) and
// range(1). With `pieces` set, a size also runs with 4096-byte and 1-byte feeds. That makes nine
// cases, or three without pieces.
void Sizes(benchmark::internal::Benchmark* b, bool pieces) {
    for (int customers : {10, 1000, 20000}) {
        b->Args({customers, static_cast<long>(kWhole)});
        if (pieces) {
            b->Args({customers, 4096});
            b->Args({customers, 1});
        }
    }
    b->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(OurEvents)->Apply([](auto* b) { Sizes(b, true); });
BENCHMARK(ExpatEvents)->Apply([](auto* b) { Sizes(b, true); });
BENCHMARK(OurTreeAndPath)->Apply([](auto* b) { Sizes(b, true); });
BENCHMARK(PugixmlTreeAndPath)->Apply([](auto* b) { Sizes(b, false); });

}  // namespace

// Each entry gives the printed label, then the reference benchmark's name, then ours.
int main(int argc, char** argv) {
    bench::RunWithComparisons(
        &argc, argv,
        {{"xml events, expat", "ExpatEvents", "OurEvents"},
         {"xml tree and paths, pugixml", "PugixmlTreeAndPath", "OurTreeAndPath"}});
    return 0;
}
