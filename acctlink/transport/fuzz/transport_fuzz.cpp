// Feeds firewall answers and received lines, cut into pieces, to the handshakes and the line
// buffer. However the bytes are cut, the outcome must be the same as for the whole input, and
// the line buffer must hand back every byte it took.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "acctlink/transport/firewall.h"
#include "acctlink/transport/linebuffer.h"

namespace {

using acctlink::CFirewall;
using acctlink::CFirewallOwner;
using acctlink::CLineBuffer;

// Everything one handshake run leaves behind. The defaulted == compares every member, so any
// difference between whole and cut delivery in sends, payload, error text or completion aborts the
// run.
struct Outcome {
    int completes = 0;
    // Stays -1 when the answer never brings the handshake to OnConnectComplete, so two runs that
    // both stall still compare equal.
    int code = -1;
    bool closed = false;
    std::string sent;
    std::string payload;  // what reached the owner after the handshake
    std::string errorText;
    bool operator==(const Outcome&) const = default;
};

// Records what the firewall does to its socket instead of using a network. Sends are appended to
// out.sent, bytes passed on after the handshake go to out.payload, and OnConnectComplete fills
// completes and code.
class Owner : public CFirewallOwner {
public:
    explicit Owner(std::string host) : host_(std::move(host)) {}
    Outcome out;

    const std::string& FirewallRemoteHost() const override { return host_; }
    int FirewallRemotePort() const override { return 8443; }
    // Connected exactly until FirewallClose. After that FirewallSend answers non-zero and appends
    // nothing, so a firewall that keeps sending after closing still leaves out.sent unchanged.
    bool FirewallSocketConnected() const override { return !out.closed; }
    int FirewallSend(const char* data, int length) override {
        if (out.closed) return 10057;
        out.sent.append(data, static_cast<size_t>(length));
        return 0;
    }
    // FirewallKeep and OnDataIn both append to payload. The comparison therefore sees the same
    // bytes whichever of the two paths hands them over.
    void FirewallKeep(const char* data, int length) override {
        out.payload.append(data, static_cast<size_t>(length));
    }
    void FirewallClose() override { out.closed = true; }
    void FirewallSetErrorText(const std::string& text) override { out.errorText = text; }
    int FirewallSetIdentity(const std::string&, const std::string&, const std::string&) override {
        return 0;
    }
    int FirewallExchangeToken(std::string& token, const std::string&, const std::string&,
                              const std::string& challenge) override {
        // One fixed token when there is no challenge, another for any challenge. What is sent
        // depends only on whether a challenge came, not on its content.
        token = challenge.empty() ? "Zmlyc3Q=" : "bmV4dA==";
        return 0;
    }
    int OnConnectComplete(int code) override {
        ++out.completes;
        out.code = code;
        return 0;
    }
    int OnDisconnected(int) override { return 0; }
    int OnDataIn(const char* data, int length, bool) override {
        out.payload.append(data, static_cast<size_t>(length));
        return 0;
    }
    int OnError(int, const char*) override { return 0; }
    int OnReadyToSend() override { return 0; }
    int OnConnectionStatus(const char*, int) override { return 0; }

private:
    std::string host_;
};

// Piece sizes from a small generator seeded by the input, 0 meaning "whole".
struct Cutter {
    uint32_t state;
    // With state 0 the whole rest comes as one piece. Otherwise each piece is 1 to 17 bytes, never
    // more than is left: with 5 bytes left and a drawn size of 12, Next returns 5.
    size_t Next(size_t left) {
        if (state == 0) return left;
        state = state * 1103515245u + 12345u;
        return std::min<size_t>(left, 1 + (state >> 16) % 17);
    }
};

// Runs one handshake of the given firewall type and feeds it the answer in pieces from a Cutter.
// Seed 0 delivers the whole answer at once.
Outcome Handshake(int type, bool credentials, const std::string& host, const std::string& answer,
                  uint32_t seed) {
    Owner owner(host);
    CFirewall fw(&owner);
    fw.SetType(type);
    if (credentials) {
        fw.SetUser("user");
        fw.SetPassword("password");
    }
    // Reports a connect with code 0, so the firewall's first request is in out.sent before any
    // answer byte is fed.
    fw.OnConnect(0);
    Cutter cut{seed};
    for (size_t at = 0; at < answer.size() && !owner.out.closed;) {
        const size_t n = cut.Next(answer.size() - at);
        fw.OnData(answer.data() + at, static_cast<int>(n), false);
        at += n;
        // After a refusal the socket is the owner's to close; nothing more is read.
        if (owner.out.completes && owner.out.code != 0) break;
    }
    // A handshake may complete at most once, however the answer is cut.
    if (owner.out.completes > 1) std::abort();
    if (owner.out.completes && fw.HandshakeActive()) std::abort();
    // A refusal can arrive in the middle of a piece, and what follows it in that piece depends on
    // the cut. Payload is therefore compared only for runs that succeeded.
    if (owner.out.code != 0) owner.out.payload.clear();
    return owner.out;
}

// The socket hands lines out of its own receive buffer while the line buffer is empty: they
// must be those the line buffer would cut from the same bytes.
void SameLineAt(const CLineBuffer& lines, const std::string& eol, bool split, const uint8_t* at,
                size_t left) {
    const char* data = reinterpret_cast<const char*>(at);
    // Caps count at 1 << 20 bytes so it fits in an int.
    const int count = static_cast<int>(std::min<size_t>(left, 1 << 20));
    int length = -1;
    int used = -1;
    const bool direct = lines.LineAt(data, count, length, used);
    CLineBuffer probe;
    // The probe gets the same capacity, mode and end-of-line text, so it cuts exactly as the real
    // buffer would.
    if (!probe.SetCapacity(lines.Capacity())) std::abort();
    probe.SetSplitMode(split);
    if (!split) probe.SetEol(eol.data(), static_cast<int>(eol.size()));
    // At most capacity bytes go in, because Add fails and adds nothing when the bytes do not fit.
    probe.Add(data, std::min(count, lines.Capacity()));
    const char* piece = nullptr;
    int cut = 0;
    // In split mode LineAt always answers false, so the probe is not asked there.
    const bool buffered = !split && probe.GetLine(piece, cut);
    if (direct != buffered) std::abort();
    // used counts the line end as well: with CR LF, the bytes "ab\r\n" give length 2 and used 4.
    if (direct && (length != cut || used != cut + static_cast<int>(eol.size()))) std::abort();
    // Whatever comes before the first line end, the line end is found where the text says.
    const int through = lines.ThroughEol(data, count);
    if (through > 0 &&
        (split || std::string(data + through - static_cast<int>(eol.size()), eol.size()) != eol))
        std::abort();
}

void Lines(const uint8_t* data, size_t size, uint8_t mode, uint8_t capacity) {
    CLineBuffer lines;
    // Capacity is 1 to 64, so lines longer than the buffer and line ends cut by its edge come up
    // often.
    if (!lines.SetCapacity(1 + capacity % 64)) std::abort();
    // Bit 0 of mode picks split mode and bit 1 picks CR LF over LF.
    const bool split = mode & 1;
    const std::string eol = (mode & 2) ? "\r\n" : "\n";
    if (split)
        lines.SetSplitMode(true);
    else
        lines.SetEol(eol.data(), static_cast<int>(eol.size()));
    std::string back;
    // Outside split mode each line end is appended back, so back must rebuild the input exactly.
    // In split mode ends of one or two bytes are dropped, so only the size bound at the end is
    // checked.
    auto take = [&](const char* p, int n, bool ended) {
        back.append(p, static_cast<size_t>(n));
        if (ended && !split) back += eol;
    };
    Cutter cut{static_cast<uint32_t>(mode) * 2654435761u + 1};
    size_t at = 0;
    const char* piece = nullptr;
    int length = 0;
    // The guard bounds the rounds to 100000.
    for (int guard = 0; guard < 100000; ++guard) {
        while (lines.GetLine(piece, length)) take(piece, length, true);
        char* room = nullptr;
        const int space = lines.FreeSpace(room);
        // No room means a full buffer without a line end in it. TakeFull must then pass bytes on,
        // or the loop could not go on.
        if (space == 0) {
            if (!lines.TakeFull(piece, length)) std::abort();  // a full buffer always yields
            take(piece, length, false);
            continue;
        }
        if (at == size) break;
        // LineAt answers only while the buffer is empty, so the comparison is made only then.
        if (lines.Count() == 0) SameLineAt(lines, eol, split, data + at, size - at);
        // Pieces are limited to the free space, so Commit never grows the data past the capacity.
        const size_t n = std::min<size_t>(cut.Next(size - at), static_cast<size_t>(space));
        std::copy(data + at, data + at + n, room);
        lines.Commit(static_cast<int>(n));
        at += n;
    }
    while (lines.GetLine(piece, length)) take(piece, length, true);
    // What is left after the last line goes out as a partial line, with no end appended.
    if (lines.TakeAll(piece, length)) take(piece, length, false);
    if (!split && back != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
    if (split && back.size() > size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const uint32_t seed = data[1];
    // One mode value in six tests the line buffer. The upper five bits of mode choose its options
    // and the second byte its capacity.
    if (mode % 6 == 5) {
        Lines(data + 2, size - 2, static_cast<uint8_t>(mode >> 3), data[1]);
        return 0;
    }
    // The other values choose firewall type 1 to 5, credentials from bit 0x40 and the host from
    // bit 0x80.
    const int type = 1 + mode % 5;
    const bool credentials = mode & 0x40;
    const std::string host = (mode & 0x80) ? "*peer.example" : "127.0.0.1";
    const std::string answer(reinterpret_cast<const char*>(data + 2), size - 2);
    const Outcome whole = Handshake(type, credentials, host, answer, 0);
    // seed | 1 is never 0, so this run is always cut into pieces.
    const Outcome pieces = Handshake(type, credentials, host, answer, seed | 1);
    if (!(whole == pieces)) std::abort();
    return 0;
}
