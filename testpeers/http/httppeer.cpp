/*
 * Serves HTTP/1.1 on a loopback port from one background thread, one connection at a time: run
 * accepts, serve reads each request and plays the next scripted Reply, and Conn carries the bytes
 * either straight over the socket or through an OpenSSL server whose input and output are memory
 * buffers. Because Conn moves the encrypted bytes itself, Flush decides how they reach the socket:
 * all at once, in rawPieceSize slices, or several records in one send. A byte written to the stop
 * pipe wakes every wait, so stop can end even a stalled connection. The free functions build reply
 * bodies.
 */
#include "testpeers/http/httppeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>
#include <fcntl.h>

#include <cstdio>

#include <chrono>
#include <cstring>

namespace testpeers::http {

namespace {

// Waits until the fd is readable; false on stop, close or after 10 seconds.
bool WaitReadable(int fd, int stopFd, int ms = 10000) {
    // The stop pipe is polled beside the socket so one wait wakes for either; a timeout or poll
    // error gives false just as a stop does.
    pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
    if (poll(p, 2, ms) <= 0) return false;
    // A stop wins over data. POLLHUP and POLLERR count as readable so the caller's recv sees the
    // close or error at once.
    return !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
}

void Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE; the send fails instead. Short
        // sends resume where they stopped.
        const ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// One connection, plain or TLS over memory buffers.
class Conn {
public:
    Conn(int fd, int stopFd, const Options& o) : fd_(fd), stopFd_(stopFd), o_(o) {}
    ~Conn() {
        if (ssl_) SSL_free(ssl_);
        if (ctx_) SSL_CTX_free(ctx_);
    }

    // Plain HTTP returns true at once; TLS loads the identity's PEM certificate and key into a
    // fresh context and is true only once the server handshake completes.
    bool Start() {
        if (!o_.tls) return true;
        ctx_ = SSL_CTX_new(TLS_server_method());
        BIO* cb = BIO_new_mem_buf(o_.tls->certPem.data(), static_cast<int>(o_.tls->certPem.size()));
        X509* cert = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
        BIO_free(cb);
        BIO* kb = BIO_new_mem_buf(o_.tls->keyPem.data(), static_cast<int>(o_.tls->keyPem.size()));
        EVP_PKEY* key = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
        BIO_free(kb);
        SSL_CTX_use_certificate(ctx_, cert);
        SSL_CTX_use_PrivateKey(ctx_, key);
        X509_free(cert);
        EVP_PKEY_free(key);
        ssl_ = SSL_new(ctx_);
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        // With -1 an empty input buffer reports "retry" instead of end of file, so SSL calls end
        // with SSL_ERROR_WANT_READ and the caller knows to Feed more socket bytes.
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(ssl_, in_, out_);
        SSL_set_accept_state(ssl_);
        // Takes at most the client's first bytes, then fails the start so serve returns and run
        // closes the socket mid-handshake.
        if (o_.closeInHandshake) {
            char buf[512];
            if (WaitReadable(fd_, stopFd_)) (void)::recv(fd_, buf, sizeof buf, 0);
            return false;
        }
        for (;;) {
            const int r = SSL_do_handshake(ssl_);
            // Handshake records each step produced are sent before waiting for the client's
            // answer; otherwise both sides would wait.
            if (!Flush(false)) return false;
            if (r == 1) return true;
            if (SSL_get_error(ssl_, r) != SSL_ERROR_WANT_READ) return false;
            if (!Feed()) return false;
        }
    }

    // Some plaintext; empty when the connection ended.
    std::string Read() {
        char buf[65536];
        for (;;) {
            // Plain: one recv, so a result may hold part of a request or several; empty on close,
            // error, stop or ten quiet seconds.
            if (!ssl_) {
                if (!WaitReadable(fd_, stopFd_)) return {};
                const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
                return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
            }
            const int n = SSL_read(ssl_, buf, sizeof buf);
            if (n > 0) return std::string(buf, static_cast<size_t>(n));
            // A failed read may still have queued bytes for the client; they go out first.
            // Anything but WANT_READ, or a failed Feed, ends the connection.
            Flush(false);
            if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_READ || !Feed()) return {};
        }
    }

    // With hold the records stay in the output buffer for one later Flush; an empty piece adds
    // none. Plain connections ignore hold.
    bool Write(const std::string& piece, bool hold) {
        if (!ssl_) return WriteAll(fd_, piece.data(), piece.size());
        if (!piece.empty() && SSL_write(ssl_, piece.data(), static_cast<int>(piece.size())) <= 0)
            return false;
        return hold || Flush(true);
    }
    // Paced, the pending bytes go rawPieceSize at a time with 1 ms between: 100 bytes at size 30
    // are writes of 30, 30, 30 and 10. Only Write asks for pacing.
    bool Flush(bool paced) {
        if (!out_) return true;
        std::string bytes;
        char buf[16384];
        int n;
        while ((n = BIO_read(out_, buf, sizeof buf)) > 0) bytes.append(buf, static_cast<size_t>(n));
        if (!paced || o_.rawPieceSize == 0) return WriteAll(fd_, bytes.data(), bytes.size());
        for (size_t at = 0; at < bytes.size(); at += o_.rawPieceSize) {
            if (!WriteAll(fd_, bytes.data() + at, std::min(o_.rawPieceSize, bytes.size() - at)))
                return false;
            Pause(1);
        }
        return true;
    }
    std::string ServerName() const {
        const char* name = ssl_ ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
        return name ? name : "";
    }
    void Close() {
        if (ssl_) {
            // Queues a close_notify alert and sends it; the socket itself is closed by run.
            SSL_shutdown(ssl_);
            Flush(false);
        }
    }

private:
    bool Feed() {
        char buf[16384];
        if (!WaitReadable(fd_, stopFd_)) return false;
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        BIO_write(in_, buf, static_cast<int>(n));
        return true;
    }

    int fd_, stopFd_;
    const Options& o_;
    SSL_CTX* ctx_ = nullptr;
    SSL* ssl_ = nullptr;
    BIO* in_ = nullptr;
    BIO* out_ = nullptr;
};

// Only text after a newline is checked, so the request line is never taken for a header; case is
// ignored and atoll skips the blanks, so "content-length:  12" gives 12. None gives 0.
long long ContentLength(const std::string& head) {
    size_t at = 0;
    while ((at = head.find('\n', at)) != std::string::npos) {
        ++at;
        if (strncasecmp(head.c_str() + at, "Content-Length:", 15) == 0)
            return std::atoll(head.c_str() + at + 15);
    }
    return 0;
}

}  // namespace

HttpPeer::HttpPeer(Options options) : options_(std::move(options)) {
    // Binding port 0 lets the kernel pick a free port, read back by getsockname.
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listenFd_, 64);
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Without a stop pipe both ends are -1; poll ignores a negative fd, so waits then end only by
    // data or timeout.
    if (pipe2(stopPipe_, O_CLOEXEC) != 0) stopPipe_[0] = stopPipe_[1] = -1;
    // Started last, since run uses the socket and pipe at once.
    thread_ = std::thread([this] { run(); });
}

HttpPeer::~HttpPeer() { stop(); }

void HttpPeer::stop() {
    if (!thread_.joinable()) return;
    const char c = 1;
    (void)!write(stopPipe_[1], &c, 1);
    thread_.join();
    close(listenFd_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
}

std::vector<std::string> HttpPeer::serverNames() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serverNames_;
}

std::vector<std::string> HttpPeer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void HttpPeer::run() {
    for (;;) {
        // Also ends the thread after a minute without a new connection.
        if (!WaitReadable(listenFd_, stopPipe_[0], 60000)) return;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int one = 1;
        // Each small write goes out at once instead of waiting to be merged with the next.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Counted before the handshake, so a connection that fails it still counts.
        ++connections_;
        serve(fd);
        close(fd);
    }
}

void HttpPeer::serve(int fd) {
    Conn c(fd, stopPipe_[0], options_);
    if (!c.Start()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        serverNames_.push_back(c.ServerName());
    }
    std::string buffer;
    for (;;) {
        // The request: its head, then as much body as it announces.
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            std::string more = c.Read();
            if (more.empty()) return;
            buffer += more;
        }
        // Example: a 40-byte head announcing 5 body bytes gives end 36 and total 45.
        const size_t total = end + 4 + static_cast<size_t>(ContentLength(buffer.substr(0, end + 4)));
        while (buffer.size() < total) {
            std::string more = c.Read();
            // A body cut short by the client is recorded and answered as far as it came.
            if (more.empty()) break;
            buffer += more;
        }
        const size_t take = std::min(total, buffer.size());
        Reply reply;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(buffer.substr(0, take));
            if (!options_.replies.empty()) {
                // Replies are taken in order across all connections and the last repeats; with
                // none the default Reply sends nothing and closes.
                reply = options_.replies[std::min(nextReply_, options_.replies.size() - 1)];
                ++nextReply_;
            }
        }
        // Bytes past this request stay for the next turn, so pipelined requests are answered in
        // order.
        buffer.erase(0, take);
        for (size_t i = 0; i < reply.pieces.size(); ++i) {
            if (i > 0) Pause(reply.pauseMs);
            if (!c.Write(reply.pieces[i], options_.recordsTogether)) return;
        }
        // Sends in one go every record that Write held back.
        if (options_.recordsTogether && !c.Flush(false)) return;
        if (reply.stall) {
            // Discards whatever the client sends until it closes, a stop, or ten quiet seconds.
            while (!c.Read().empty()) {
            }
            return;
        }
        if (!reply.keepOpen) {
            c.Close();
            return;
        }
    }
}

// A server's challenge (type 2) for the domain ORLIMAR with target information.
std::string NtlmChallenge() {
    auto le16 = [](std::string& s, unsigned v) {
        s += static_cast<char>(v & 0xff);
        s += static_cast<char>((v >> 8) & 0xff);
    };
    auto le32 = [&](std::string& s, unsigned v) {
        le16(s, v & 0xffff);
        le16(s, v >> 16);
    };
    auto utf16 = [](const std::string& a) {
        std::string w;
        for (char c : a) {
            w += c;
            w += '\0';
        }
        return w;
    };
    const std::string target = utf16("ORLIMAR");
    // Entries of a 16-bit type, a 16-bit length and the text, ended by type 0 and length 0.
    std::string info;
    le16(info, 2);
    le16(info, static_cast<unsigned>(target.size()));
    info += target;
    const std::string computer = utf16("SERVER");
    le16(info, 1);
    le16(info, static_cast<unsigned>(computer.size()));
    info += computer;
    le16(info, 0);
    le16(info, 0);
    std::string m("NTLMSSP\0", 8);
    le32(m, 2);
    // Signature 8, type 4, target field 8, flags 4, challenge 8, zeros 8 and information field 8
    // make 48 bytes, so the target name starts right after.
    const unsigned headerSize = 48;
    le16(m, static_cast<unsigned>(target.size()));
    le16(m, static_cast<unsigned>(target.size()));
    le32(m, headerSize);
    le32(m, 0x00000001 | 0x00000004 | 0x00000200 | 0x00008000 | 0x00010000 | 0x00080000 | 0x00800000 |
                0x20000000 | 0x80000000);
    m += std::string("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    m += std::string(8, '\0');
    le16(m, static_cast<unsigned>(info.size()));
    le16(m, static_cast<unsigned>(info.size()));
    // The information follows the name: 48 + 14 = 62, "ORLIMAR" being 14 bytes in UTF-16.
    le32(m, headerSize + static_cast<unsigned>(target.size()));
    return m + target + info;
}

// The last piece holds the rest: 10 bytes at n 4 give 4, 4 and 2; empty text gives none.
std::vector<std::string> Split(const std::string& text, size_t n) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += n) pieces.push_back(text.substr(at, n));
    return pieces;
}

std::string Deflate(const std::string& text, bool zlibWrapper) {
    z_stream z{};
    // Window bits 15 give the zlib wrapper, -15 raw deflate with no header or checksum.
    deflateInit2(&z, 6, Z_DEFLATED, zlibWrapper ? 15 : -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the whole output, so the single Z_FINISH call can finish the stream.
    std::string out(deflateBound(&z, text.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::string Gzip(const std::string& text, const std::string& name, const std::string& comment,
                 const std::string& extra) {
    // The gzip magic bytes and the deflate method, then the flag byte naming which optional fields
    // follow.
    std::string out = "\x1f\x8b\x08";
    char flags = 0;
    if (!extra.empty()) flags |= 0x04;
    if (!name.empty()) flags |= 0x08;
    if (!comment.empty()) flags |= 0x10;
    out += flags;
    out += std::string("\0\0\0\0\0\x03", 6);
    if (!extra.empty()) {
        out += static_cast<char>(extra.size() & 0xff);
        out += static_cast<char>(extra.size() >> 8);
        out += extra;
    }
    if (!name.empty()) out += name + '\0';
    if (!comment.empty()) out += comment + '\0';
    out += Deflate(text, false);
    // The trailer: CRC-32 of the uncompressed text, then its length modulo 2^32, both
    // little-endian.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    for (int i = 0; i < 4; ++i) out += static_cast<char>((crc >> (8 * i)) & 0xff);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((text.size() >> (8 * i)) & 0xff);
    return out;
}

std::string Chunked(const std::string& text, size_t n, const std::string& extension,
                    const std::string& trailer) {
    std::string out;
    char size[32];
    for (size_t at = 0; at < text.size(); at += n) {
        const size_t len = std::min(n, text.size() - at);
        // Sizes are lowercase hex: 20 bytes at n 16 give chunks "10" and "4", then "0".
        std::snprintf(size, sizeof size, "%zx", len);
        out += size + extension + "\r\n" + text.substr(at, len) + "\r\n";
    }
    // The trailer goes in as given before the closing CRLF, so it brings its own line ends.
    return out + "0\r\n" + trailer + "\r\n";
}

}  // namespace testpeers::http
