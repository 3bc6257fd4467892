#pragma once
// A relay on 127.0.0.1 that carries a connection the way the internet does: every piece is
// late by half a round trip with jitter, order kept; now and then a piece stalls; the way back
// is a slow link that lets so many bytes through a millisecond and hands them on in small
// pieces; and a NAT that forgets a connection silent for too long resets both ends. It runs on
// a thread of its own, so its timing never depends on the program under test.
#include <QtGlobal>
#include <memory>

namespace testpeers::layoutservice {

struct Link {
    int roundTripMs = 0;      // both ways together
    int jitterMs = 0;         // each piece late by up to this much more, either way
    int stallPercent = 0;     // of the pieces each way, this many stall
    int stallFromMs = 0;      // for this long
    int stallToMs = 0;
    // > 0: a connection with nothing on the wire this long (a stall counts) is reset at both
    // ends, and what was on the way is lost.
    int natIdleMs = 0;
    int bytesPerMs = 0;       // > 0: the service's way is a link this slow (8 is 64 kbit/s)
    int pieceBytes = 0;       // > 0: the slow link hands its bytes on in pieces this big
    unsigned seed = 1;
};

class Relay {
public:
    // Carries every connection made to port() on to 127.0.0.1:target.
    Relay(quint16 target, const Link& link);
    ~Relay();
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;

    quint16 port() const;
    // Connections the NAT forgot, and pieces that stalled, so far.
    int dropped() const;
    int stalled() const;

private:
    class Worker;
    std::unique_ptr<Worker> worker_;
};

}  // namespace testpeers::layoutservice
