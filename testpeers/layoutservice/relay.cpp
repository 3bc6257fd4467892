/*
 * Runs a Qt event loop on its own thread that accepts loopback connections on two adjacent ports
 * and carries each one, as a Pair of two Ways, to target and target+1. Bytes read on either side
 * go through send, which queues them with a due time; each Way's single-shot timer calls deliver,
 * which writes every due piece and re-arms itself for the next one. When a side ends, its Way is
 * marked ended and the far socket is closed only after the last queued piece. A periodic timer
 * resets pairs that went quiet and removes closed ones. The constructor blocks until the ports are
 * known, and the destructor quits the loop and joins.
 */
#include "testpeers/layoutservice/relay.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace testpeers::layoutservice {

namespace {

// Uses the steady clock, so due times and idle checks do not jump when the wall clock is changed.
qint64 nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Closes with a reset, as a NAT that forgot the connection makes both ends see.
void reset(QTcpSocket* s) {
    // Linger on with a zero timeout makes the close send RST instead of FIN; a socket without a
    // descriptor is only aborted.
    if (s->socketDescriptor() >= 0) {
        const linger l{1, 0};
        ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &l,
                     sizeof l);
    }
    s->abort();
}

}  // namespace

class Relay::Worker : public QThread {
public:
    // Waits on ready_ until run has bound both listeners, so port() right after construction
    // already returns the chosen port.
    Worker(quint16 target, const Link& link) : target_(target), link_(link), rng_(link.seed) {
        start();
        std::unique_lock<std::mutex> l(lock_);
        ready_.wait(l, [this] { return started_; });
    }
    ~Worker() override {
        // The quit is posted to loopObject_, which lives on the worker thread, so it runs there
        // and makes exec return; wait then joins. loopObject_ is set before started_, so it is
        // valid once the constructor returns.
        QMetaObject::invokeMethod(loopObject_, [] { QThread::currentThread()->quit(); });
        wait();
    }

    // Guards port_ and started_, which are written by the worker thread and read by the
    // constructor and by Relay::port().
    std::mutex lock_;
    quint16 port_ = 0;
    // Atomic because the worker thread increments these counters while dropped() and stalled()
    // read them from other threads.
    std::atomic<int> dropped_{0};
    std::atomic<int> stalled_{0};

protected:
    void run() override {
        QObject loop;
        loopObject_ = &loop;
        QTcpServer first, second;
        // Takes a free port and tries the one just above it, so target and target+1 appear at
        // port() and port()+1. If that port is taken, it closes and retries with a fresh port, up
        // to 50 times.
        for (int tries = 0; tries < 50; ++tries) {
            if (!first.listen(QHostAddress::LocalHost, 0)) continue;
            if (second.listen(QHostAddress::LocalHost, first.serverPort() + 1)) break;
            first.close();
        }
        for (QTcpServer* s : {&first, &second}) {
            const quint16 to = s == &first ? target_ : static_cast<quint16>(target_ + 1);
            // Drains every pending connection, because one newConnection signal can stand for
            // several.
            QObject::connect(s, &QTcpServer::newConnection, &loop, [this, s, to] {
                while (QTcpSocket* sock = s->nextPendingConnection()) carry(sock, to);
            });
        }
        QTimer nat;
        if (link_.natIdleMs > 0) {
            QObject::connect(&nat, &QTimer::timeout, &loop, [this] { forgetSilent(); });
            // Checks every quarter of natIdleMs, and at least every millisecond, so a quiet pair
            // is reset at most about a quarter late: with 1000 it checks every 250 ms.
            nat.start(std::max(1, link_.natIdleMs / 4));
        }
        {
            // Publishes the port under the lock before notifying, so the constructor's wait
            // predicate sees it.
            const std::lock_guard<std::mutex> l(lock_);
            port_ = first.serverPort();
            started_ = true;
        }
        ready_.notify_all();
        // Returns after the destructor's quit; the remaining sockets are then deleted here, on the
        // thread they were used on.
        exec();
        for (auto& p : pairs_) {
            delete p->client;
            delete p->service;
        }
        pairs_.clear();
    }

private:
    // One way of a carried connection: pieces waiting for their time, in order.
    struct Way {
        QTcpSocket* to = nullptr;
        // Each entry is a due time in milliseconds and its bytes; the due times never decrease,
        // because send never sets one below lastDue.
        std::deque<std::pair<qint64, QByteArray>> pieces;
        qint64 lastDue = 0;
        QTimer timer;
        bool ended = false;  // the sending side closed: close `to` behind the last piece
        // Set when the sending side ended with a refused connection or a network error, so `to` is
        // reset instead of closed.
        bool endedByReset = false;
    };
    struct Pair {
        QTcpSocket* client = nullptr;
        QTcpSocket* service = nullptr;
        Way up, down;  // to the service, to the client
        // Refreshed by reads and deliveries; forgetSilent compares it with natIdleMs.
        qint64 lastActive = 0;
        bool connected = false;
        QByteArray early;  // came from the client before the service's side was up
        bool gone = false;
    };

    // The Pair is owned by pairs_. The handlers hold weak_ptrs, so one firing after forgetSilent
    // has erased the pair does nothing. Each connection uses client as its context object, so it
    // goes away with the client socket.
    void carry(QTcpSocket* client, quint16 to) {
        auto p = std::make_shared<Pair>();
        p->client = client;
        client->setParent(nullptr);
        p->service = new QTcpSocket();
        p->up.to = p->service;
        p->down.to = client;
        p->lastActive = nowMs();
        for (QTcpSocket* s : {p->client, p->service})
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        for (Way* w : {&p->up, &p->down}) {
            w->timer.setSingleShot(true);
            w->timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&w->timer, &QTimer::timeout, client,
                             [this, wp = std::weak_ptr<Pair>(p), w] {
                                 if (auto k = wp.lock()) deliver(*k, *w);
                             });
        }
        const std::weak_ptr<Pair> wp = p;
        QObject::connect(p->service, &QTcpSocket::connected, client, [this, wp] {
            auto k = wp.lock();
            if (!k) return;
            k->connected = true;
            if (!k->early.isEmpty()) send(*k, k->up, std::exchange(k->early, {}), false);
        });
        QObject::connect(client, &QTcpSocket::readyRead, client, [this, wp] {
            auto k = wp.lock();
            if (!k) return;
            const QByteArray bytes = k->client->readAll();
            k->lastActive = nowMs();
            // Client bytes that arrive before the service connection is up wait in early and go up
            // as one batch from the connected handler.
            if (!k->connected)
                k->early += bytes;
            else
                send(*k, k->up, bytes, false);
        });
        QObject::connect(p->service, &QTcpSocket::readyRead, client, [this, wp] {
            if (auto k = wp.lock()) {
                k->lastActive = nowMs();
                send(*k, k->down, k->service->readAll(), true);
            }
        });
        // Acts only on the first end of each Way. The deliver call closes the far socket at once
        // if nothing is queued; otherwise the last timed deliver closes it.
        const auto ended = [this, wp](bool fromClient) {
            auto k = wp.lock();
            if (!k) return;
            QTcpSocket* from = fromClient ? k->client : k->service;
            Way& w = fromClient ? k->up : k->down;
            if (w.ended) return;
            w.ended = true;
            w.endedByReset = from->error() == QAbstractSocket::ConnectionRefusedError ||
                             from->error() == QAbstractSocket::NetworkError;
            deliver(*k, w);
        };
        QObject::connect(client, &QTcpSocket::disconnected, client, [ended] { ended(true); });
        QObject::connect(p->service, &QTcpSocket::disconnected, client, [ended] { ended(false); });
        // A failure that leaves the service unconnected, such as a refused connect, ends the down
        // Way; a refusal marks it endedByReset, so the client is reset too. A remote close is left
        // to the disconnected handler.
        QObject::connect(p->service, &QTcpSocket::errorOccurred, client,
                         [ended, s = p->service](QAbstractSocket::SocketError e) {
                             if (e != QAbstractSocket::RemoteHostClosedError &&
                                 s->state() == QAbstractSocket::UnconnectedState)
                                 ended(false);
                         });
        pairs_.push_back(p);
        p->service->connectToHost(QHostAddress::LocalHost, to);
    }

    int jitter() {
        if (link_.jitterMs <= 0) return 0;
        return std::uniform_int_distribution<int>(-link_.jitterMs, link_.jitterMs)(rng_);
    }
    // Draws 1 to 100 and stalls when the draw is at most stallPercent, so 5 stalls about one piece
    // in twenty. The extra delay is uniform in [stallFromMs, max(stallFromMs, stallToMs)].
    int stall() {
        if (link_.stallPercent <= 0 ||
            std::uniform_int_distribution<int>(1, 100)(rng_) > link_.stallPercent)
            return 0;
        ++stalled_;
        return std::uniform_int_distribution<int>(link_.stallFromMs,
                                                  std::max(link_.stallFromMs, link_.stallToMs))(rng_);
    }

    void send(Pair& p, Way& w, const QByteArray& bytes, bool down) {
        if (bytes.isEmpty()) return;
        const qint64 now = nowMs();
        // The base due time is never before lastDue, so later bytes never overtake earlier ones.
        // Example: roundTripMs 100, jitter -10, no stall, now 1000 gives 1040.
        qint64 due = std::max(now + std::max(0, link_.roundTripMs / 2 + jitter()) + stall(),
                              w.lastDue);
        const bool slow = down && link_.bytesPerMs > 0;
        const qsizetype size = slow && link_.pieceBytes > 0 ? link_.pieceBytes : bytes.size();
        for (qsizetype at = 0; at < bytes.size(); at += size) {
            const QByteArray piece = bytes.mid(at, size);
            // On the slow way down, each piece is due at least ceil(size/bytesPerMs) after the
            // previous one. With bytesPerMs 8 and pieceBytes 16, 40 idle bytes go as 16, 16 and 8,
            // due at base, base+2 and base+3.
            if (slow) due = std::max(due, w.lastDue + (piece.size() + link_.bytesPerMs - 1) /
                                                          link_.bytesPerMs);
            w.pieces.emplace_back(due, piece);
            w.lastDue = due;
        }
        (void)p;
        // A running timer already targets the front piece, which is due no later than the new
        // ones, so it is left alone.
        if (!w.timer.isActive()) w.timer.start(static_cast<int>(std::max<qint64>(0, w.pieces.front().first - now)));
    }

    void deliver(Pair& p, Way& w) {
        const qint64 now = nowMs();
        // Writes due pieces in queue order. A piece due while `to` is not connected is popped
        // without being written. Delivered pieces refresh lastActive, so a stalled piece counts as
        // silence.
        while (!w.pieces.empty() && w.pieces.front().first <= now) {
            if (w.to->state() == QAbstractSocket::ConnectedState) {
                w.to->write(w.pieces.front().second);
                w.to->flush();
            }
            w.pieces.pop_front();
            p.lastActive = now;
        }
        if (!w.pieces.empty()) {
            w.timer.start(static_cast<int>(w.pieces.front().first - now));
            return;
        }
        // Closes only once the queue is empty, so the FIN or reset follows the last byte.
        if (w.ended && w.to->state() != QAbstractSocket::UnconnectedState) {
            if (w.endedByReset)
                reset(w.to);
            else
                w.to->disconnectFromHost();
        }
    }

    // Removes pairs whose two sockets are both unconnected. A pair still open but idle for at
    // least natIdleMs is reset at both ends, counted and removed, and its queued pieces are lost
    // with it. The timers are stopped so no deliver runs afterwards, and deleteLater leaves the
    // deletion to the event loop.
    void forgetSilent() {
        const qint64 now = nowMs();
        for (auto it = pairs_.begin(); it != pairs_.end();) {
            Pair& p = **it;
            const bool closed = p.client->state() == QAbstractSocket::UnconnectedState &&
                                p.service->state() == QAbstractSocket::UnconnectedState;
            // The NAT sees only what goes over the wire: a piece stalled on the way is silence.
            if (!closed && now - p.lastActive >= link_.natIdleMs) {
                ++dropped_;
                reset(p.client);
                reset(p.service);
            } else if (!closed) {
                ++it;
                continue;
            }
            p.up.timer.stop();
            p.down.timer.stop();
            p.client->deleteLater();
            p.service->deleteLater();
            it = pairs_.erase(it);
        }
    }

    quint16 target_;
    Link link_;
    // Seeded from link.seed, so jitter and stall draws follow the same sequence for the same seed.
    std::mt19937 rng_;
    QObject* loopObject_ = nullptr;
    std::condition_variable ready_;
    bool started_ = false;
    std::vector<std::shared_ptr<Pair>> pairs_;
};

// Blocks until the worker thread is listening.
Relay::Relay(quint16 target, const Link& link)
    : worker_(std::make_unique<Worker>(target, link)) {}
Relay::~Relay() = default;

quint16 Relay::port() const {
    const std::lock_guard<std::mutex> l(worker_->lock_);
    return worker_->port_;
}

int Relay::dropped() const { return worker_->dropped_; }
int Relay::stalled() const { return worker_->stalled_; }

}  // namespace testpeers::layoutservice
