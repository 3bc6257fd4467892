#pragma once
// An HTTP/1.1 server on 127.0.0.1 that plays scripted answers and records the raw requests,
// plainly or over TLS. Its TLS side runs over memory buffers so a test decides how the
// encrypted bytes reach the socket: one byte at a time, or several records in one write.
// A thread of its own serves one connection after the other.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testpeers/http/testpki.h"

namespace testpeers::http {

struct Reply {
    std::vector<std::string> pieces;  // one write each (one TLS record each)
    int pauseMs = 0;                  // between pieces
    bool keepOpen = false;            // the connection serves the next request
    bool stall = false;               // after the pieces, hold on until the client closes
};

struct Options {
    std::vector<Reply> replies;  // one per request, in order; the last one repeats
    const Identity* tls = nullptr;
    bool recordsTogether = false;  // TLS: the pieces' records go out in one write
    size_t rawPieceSize = 0;       // TLS: encrypted bytes written this many at a time
    bool closeInHandshake = false;  // TLS: take the client's first bytes, then close
};

class HttpPeer {
public:
    explicit HttpPeer(Options options);
    ~HttpPeer();
    HttpPeer(const HttpPeer&) = delete;
    HttpPeer& operator=(const HttpPeer&) = delete;

    uint16_t port() const { return port_; }
    // Each request's head and body as received.
    std::vector<std::string> requests() const;
    int connections() const { return connections_; }
    // The name each TLS connection announced (SNI), "" when none.
    std::vector<std::string> serverNames() const;
    void stop();

private:
    void run();
    void serve(int fd);

    Options options_;
    int listenFd_ = -1;
    int stopPipe_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::atomic<int> connections_{0};
    size_t nextReply_ = 0;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> serverNames_;
    std::thread thread_;
};

// An NTLM server challenge (type 2) for the domain ORLIMAR, with its target information.
std::string NtlmChallenge();
// The text cut into pieces of n bytes (1: a drip).
std::vector<std::string> Split(const std::string& text, size_t n);
// The text compressed as a gzip member whose header carries the given optional fields.
std::string Gzip(const std::string& text, const std::string& name = "",
                 const std::string& comment = "", const std::string& extra = "");
// The text as raw deflate (zlib "deflate" content coding without its wrapper) or with it.
std::string Deflate(const std::string& text, bool zlibWrapper);
// The text as chunks of n bytes, each with the extension when given, then the last chunk.
std::string Chunked(const std::string& text, size_t n, const std::string& extension = "",
                    const std::string& trailer = "");

}  // namespace testpeers::http
