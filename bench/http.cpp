// The accounting link's HTTP client against libcurl on the same local servers in one run:
// 1,000 small POSTs each on a new connection, and a 10 MB chunked gzip GET over http and over
// https (a certificate chain made at start, its CA trusted for both clients).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <stdlib.h>

#include <random>
#include <string>

#include "acctlink/http/qbhttp.h"
#include "bench/meanreporter.h"
#include "testpeers/http/httppeer.h"
#include "testpeers/http/testpki.h"

namespace {

using testpeers::http::HttpPeer;
using testpeers::http::Reply;
using testpeers::http::TestPki;

constexpr int kPosts = 1000;
const std::string kQbxml =
    "<?xml version=\"1.0\"?><?qbxml version=\"3.0\"?><QBXML><QBXMLMsgsRq "
    "onError=\"stopOnError\"><CustomerQueryRq requestID=\"1\"><MaxReturned>1"
    "</MaxReturned></CustomerQueryRq></QBXMLMsgsRq></QBXML>";

// About 10 MB on the wire once compressed: text of random letters compresses little.
const std::string& BigBody() {
    // Built once on first use: 13u << 20 is 13,631,488 characters, and each holds one of 64
    // equally likely characters (6 bits of 8), so gzip can shrink it to about three quarters, near
    // 10 MB.
    static const std::string body = [] {
        // A fixed seed gives the same body, and so the same compressed reply, on every run.
        std::mt19937 rng(7);
        std::string text(13u << 20, ' ');
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // rng() & 63 keeps the low six bits, an index from 0 to 63, so the string's closing NUL at
        // index 64 is never picked.
        for (char& c : text) c = alphabet[rng() & 63];
        return text;
    }();
    return body;
}

const std::string& BigReply() {
    // Gzipped, then split into 16384-byte chunks, once; BigGet counts this whole wire size,
    // headers included, as the bytes processed.
    static const std::string reply =
        "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n" +
        testpeers::http::Chunked(testpeers::http::Gzip(BigBody()), 16384);
    return reply;
}

HttpPeer& PostServer() {
    // The Content-Length of 24 covers the 20-character element plus the trailing "\r\n\r\n", which
    // is why Posts expects exactly 24 bytes back.
    static HttpPeer peer(
        {.replies = {Reply{
             {"HTTP/1.1 200 OK\r\nContent-Length: 24\r\n\r\n<QBXML><Ok/></QBXML>\r\n\r\n"}}}});
    return peer;
}
HttpPeer& BigServer() {
    static HttpPeer peer({.replies = {Reply{{BigReply()}}}});
    return peer;
}
HttpPeer& BigTlsServer() {
    // Same reply as BigServer but served over TLS with the test PKI's valid chain; as a static it
    // starts on first call and serves every iteration.
    static HttpPeer peer({.replies = {Reply{{BigReply()}}}, .tls = &TestPki::Get().valid});
    return peer;
}

std::string Url(const char* scheme, uint16_t port, const char* path) {
    return std::string(scheme) + "://localhost:" + std::to_string(port) + path;
}

// Ours: one HTTP object per request, as the transports use it.
int OursRequest(const std::string& url, bool https, const std::string* post, size_t& received) {
    // A fresh object each call, so no connection or state carries over between requests.
    acctlink::CQBHttp http;
    if (https)
        http.ResetForHttps();
    else
        http.Reset();
    http.MaxTransferredData = 0;
    http.SetTimeout(30);
    http.SetUrl(url.c_str());
    if (post) {
        http.ContentType = "application/x-qbxml";
        http.PostData = *post;
    }
    // A post body selects action 2, a null one action 1; the caller's size check reads the
    // transferred data afterwards.
    const int r = http.DoAction(post ? 2 : 1);
    received = http.TransferredData().size();
    return r;
}

// libcurl's write callback: returning size * n tells curl every byte was taken; any other count
// would stop the transfer with an error.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<std::string*>(out)->append(data, size * n);
    return size * n;
}

int CurlRequest(const std::string& url, const std::string* post, size_t& received) {
    CURL* curl = curl_easy_init();
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Curl decodes the gzip itself, so body.size() compares with BigBody().size() just as our
    // client's result does.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_CAINFO, TestPki::Get().ca.certFile.c_str());
    // Each request closes its connection, matching the new-connection-per-POST case for ours.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_slist* headers = nullptr;
    if (post) {
        headers = curl_slist_append(headers, "Content-Type: application/x-qbxml");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        // POSTFIELDS keeps only the pointer, so *post must outlive curl_easy_perform; kQbxml is a
        // global.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, post->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(post->size()));
    }
    const CURLcode r = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    received = body.size();
    return r;
}

void Posts(benchmark::State& state, bool ours) {
    HttpPeer& server = PostServer();
    const std::string url = Url("http", server.port(), "/qbxmlrc");
    for (auto _ : state) {
        for (int i = 0; i < kPosts; ++i) {
            size_t received = 0;
            const int r = ours ? OursRequest(url, false, &kQbxml, received)
                               : CurlRequest(url, &kQbxml, received);
            // Any nonzero code or short reply stops the benchmark with an error instead of timing
            // a failure.
            if (r != 0 || received != 24) {
                state.SkipWithError("a POST failed");
                return;
            }
        }
    }
    // An iteration-invariant rate multiplies 1,000 by the iterations and divides by the time,
    // giving POSTs per second.
    state.counters["posts/s"] =
        benchmark::Counter(kPosts, benchmark::Counter::kIsIterationInvariantRate);
}

void BigGet(benchmark::State& state, bool ours, bool https) {
    HttpPeer& server = https ? BigTlsServer() : BigServer();
    const std::string url = Url(https ? "https" : "http", server.port(), "/big");
    for (auto _ : state) {
        size_t received = 0;
        const int r =
            ours ? OursRequest(url, https, nullptr, received) : CurlRequest(url, nullptr, received);
        if (r != 0 || received != BigBody().size()) {
            state.SkipWithError("the GET failed");
            return;
        }
    }
    // With 20 iterations this reports 20 × BigReply().size() bytes, so the rate is of compressed
    // wire bytes, not decoded ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(BigReply().size()));
}

void BM_Post1000_Ours(benchmark::State& s) { Posts(s, true); }
void BM_Post1000_Curl(benchmark::State& s) { Posts(s, false); }
void BM_Get10MBGzipHttp_Ours(benchmark::State& s) { BigGet(s, true, false); }
void BM_Get10MBGzipHttp_Curl(benchmark::State& s) { BigGet(s, false, false); }
void BM_Get10MBGzipHttps_Ours(benchmark::State& s) { BigGet(s, true, true); }
void BM_Get10MBGzipHttps_Curl(benchmark::State& s) { BigGet(s, false, true); }

BENCHMARK(BM_Post1000_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Post1000_Curl)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Get10MBGzipHttp_Ours)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Get10MBGzipHttp_Curl)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_Get10MBGzipHttps_Ours)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_Get10MBGzipHttps_Curl)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    // Both clients trust the test CA (ours through the store's file, curl through CAINFO).
    setenv("SSL_CERT_FILE", TestPki::Get().ca.certFile.c_str(), 1);
    // Must come before any curl_easy_init and is paired with the cleanup after all benchmarks run.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Each entry is a label, then the libcurl benchmark, then ours, naming benchmarks registered
    // above.
    bench::RunWithComparisons(
        &argc, argv,
        {{"http 1,000 POSTs on new connections, libcurl", "BM_Post1000_Curl", "BM_Post1000_Ours"},
         {"http 10 MB gzip, libcurl", "BM_Get10MBGzipHttp_Curl", "BM_Get10MBGzipHttp_Ours"},
         {"https 10 MB gzip, libcurl", "BM_Get10MBGzipHttps_Curl", "BM_Get10MBGzipHttps_Ours"}});
    curl_global_cleanup();
    return 0;
}
