/*
 * Serves the SMS service's TCP protocol to a client under test. Up to three slots each listen on a
 * port pair P and P + 1, each accepted connection gathers its text into requests, and answerFor
 * builds the normal answer from what the test set up: accounts, balances, replies and statuses.
 * sendAnswer then lets answer rules delay, replace, split, drip or cut that answer, while drop
 * rules and refusing or unresponsive slots shape the connections themselves. Every public method
 * goes through onOwnThread, so all state is touched only on the peer's thread. Deferred work finds
 * its connection again by id, because the connection may be gone by the time it runs.
 */
#include "testpeers/smsservice/smsservicepeer.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

#include "platform/base/text.h"
#include "platform/net/release.h"

namespace testpeers::smsservice {

namespace {
// A request shorter than its code needs is completed from later reads within this time, then
// taken as it is.
constexpr int PartialRequestMs = 2000;
// How long announce waits for an answer before reporting what it has.
constexpr int AnnounceTimeoutMs = 5000;

// Code 1 gives "01"; code 31 stays "31".
QString twoDigits(int code) { return QStringLiteral("%1").arg(code, 2, 10, QChar('0')); }

// Only IPv4 addresses are handled, in network byte order as the raw socket calls need.
sockaddr_in socketAddress(const QHostAddress& address, quint16 port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(address.toIPv4Address());
    return addr;
}

// A socket bound to the port and not listening: connection attempts are refused, and the port
// is not handed to another program (another test's peer) while the slot refuses. -1 if the
// port cannot be held.
int heldPort(const QHostAddress& address, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // SO_REUSEADDR, set below, lets the bind succeed while earlier connections on the port are
    // still in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const sockaddr_in addr = socketAddress(address, port);
    // A failed bind, for example on a port already in use, closes the new socket and reports -1.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A listening socket whose queue is kept full, so connection attempts are never answered.
std::vector<int> blackHole(const QHostAddress& address, quint16 port) {
    std::vector<int> fds;
    const int fd = heldPort(address, port);
    if (fd < 0) return fds;
    fds.push_back(fd);
    sockaddr_in addr = socketAddress(address, port);
    // Backlog 0 asks for the smallest accept queue. When listen fails, the held socket is still
    // returned, so the slot keeps the port and closes it later.
    if (::listen(fd, 0) != 0) return fds;
    // Three non-blocking connects from the peer's own sockets fill the queue, which nothing ever
    // accepts. Each filler is kept so its connection stays open; a filler that cannot be created
    // is skipped.
    for (int i = 0; i < 3; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (filler < 0) continue;
        fds.push_back(filler);
        ::connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    return fds;
}
}  // namespace

// One listening place, numbered 1 to 3 in the order addSlot made it. first takes the port P that
// the client stores and second takes P + 1. blackHoleFds holds the raw sockets that keep both
// ports while the slot refuses or does not answer, and destroying the slot closes them.
struct SmsServicePeer::Slot {
    int number = 0;
    QHostAddress address;
    quint16 port = 0;
    QTcpServer first;
    QTcpServer second;
    std::vector<int> blackHoleFds;

    void closeBlackHole() {
        for (int fd : blackHoleFds) ::close(fd);
        blackHoleFds.clear();
    }
    ~Slot() { closeBlackHole(); }
};

// One accepted client socket and its request state. Its id keys every deferred callback, because
// the Connection itself is destroyed when it is forgotten. loggedIn, account and subAccount are
// set only by a successful request 02 on this connection.
struct SmsServicePeer::Connection {
    int id = 0;
    int slot = 0;
    bool secondPort = false;
    QPointer<QTcpSocket> socket;
    QTimer* partialTimer = nullptr;
    QString buffer;
    bool busy = false;  // an answer is still being sent (delayed or split)
    // Counts completed answers; only the last piece of an answer adds to it, and handle compares
    // it with the drop rule.
    int answers = 0;
    // A copy of the first drop rule that matched when the connection was accepted.
    std::optional<DropRule> drop;
    bool loggedIn = false;
    int account = 0;
    int subAccount = 0;
};

// Delayed answers leave on time. Qt's timers under the desktop's event loop wake to the whole
// millisecond and later, which over a batch of 2 ms delays adds a quarter to every one; a
// thread of its own waits to the microsecond and hands the answer back to the peer's thread.
class SmsServicePeer::DelayLine {
public:
    // thread_ is declared last, so the mutex, condition and queue exist before run starts on the
    // new thread.
    explicit DelayLine(QObject* context) : context_(context), thread_([this] { run(); }) {}
    // Setting stop_ under the lock and waking the thread ends run. Calls still queued are
    // discarded with the map and never handed back.
    ~DelayLine() {
        {
            const std::lock_guard<std::mutex> l(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    // Notifying lets run shorten its wait when this call falls due before the one it is waiting
    // for.
    void after(int ms, std::function<void()> call) {
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        {
            const std::lock_guard<std::mutex> l(lock_);
            calls_.emplace(due, std::move(call));  // equal times keep their order
        }
        changed_.notify_all();
    }

private:
    // Each pass either sleeps until a new call arrives or the earliest due time comes, or hands
    // the earliest due call over and removes it. A spurious or early wake just loops. A timer
    // slack of 1 ns on this thread lets wait_until wake close to the due time.
    void run() {
        ::prctl(PR_SET_TIMERSLACK, 1UL);
        std::unique_lock<std::mutex> l(lock_);
        while (!stop_) {
            if (calls_.empty()) {
                changed_.wait(l);
                continue;
            }
            const auto first = calls_.begin();
            if (std::chrono::steady_clock::now() < first->first) {
                changed_.wait_until(l, first->first);
                continue;
            }
            // The call is queued to the context's thread and runs there, not here, so it may touch
            // the peer's state.
            QMetaObject::invokeMethod(context_, std::move(first->second), Qt::QueuedConnection);
            calls_.erase(first);
        }
    }

    QObject* context_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> calls_;
    bool stop_ = false;
    std::thread thread_;
};

// Runs f inline when there is no own thread or the caller is already on it. Otherwise f is queued
// to the peer's thread and the caller blocks until it returns. That blocking is what lets every
// caller capture by reference, and r carries the result back. Calls made from the peer's thread
// nest inline.
template <typename F>
auto SmsServicePeer::onOwnThread(F f) const {
    using R = std::invoke_result_t<F>;
    auto* self = const_cast<SmsServicePeer*>(this);
    if constexpr (std::is_void_v<R>) {
        if (!thread_ || QThread::currentThread() == thread_.get()) return f();
        QMetaObject::invokeMethod(self, std::move(f), Qt::BlockingQueuedConnection);
    } else {
        if (!thread_ || QThread::currentThread() == thread_.get()) return R(f());
        R r{};
        QMetaObject::invokeMethod(self, [&r, &f] { r = f(); }, Qt::BlockingQueuedConnection);
        return r;
    }
}

// setToday replaces this date, which card expiries are checked against.
SmsServicePeer::SmsServicePeer(QObject* parent) : QObject(parent), today_(QDate::currentDate()) {}

// Moves the peer, once, onto a thread of its own, and only while it has no parent and no slot. Qt
// does not move an object that has a parent, and the slots' servers are members rather than
// children, so they would not move with it. owner_ is the thread that stopOwnThread returns the
// peer to.
void SmsServicePeer::runOnThreadOfItsOwn() {
    if (thread_ || parent() || !slots_.empty()) return;
    owner_ = thread();
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName(QStringLiteral("sms service peer"));
    thread_->start();
    moveToThread(thread_.get());
    // Its timers wake when due, not up to the kernel's default slack later.
    onOwnThread([] { ::prctl(PR_SET_TIMERSLACK, 1UL); });
}

// Everything the peer's thread made goes on that thread; the peer itself goes back to its owner.
void SmsServicePeer::stopOwnThread() {
    // Sockets, timers and moveToThread are handled on the thread the peer lives on. Signals are
    // disconnected before abort, so no handler runs on a half-cleared peer. The direct children
    // still left, the accepted and announce sockets, are deleted, and each partial timer goes with
    // its socket.
    onOwnThread([this] {
        delays_.reset();
        for (auto& c : connections_)
            if (c->socket) {
                c->partialTimer->disconnect(this);
                c->socket->disconnect(this);
                c->socket->abort();
            }
        connections_.clear();
        slots_.clear();
        qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
        moveToThread(owner_);
    });
    // The thread is quit and awaited only after the peer has moved back, so nothing of the peer's
    // remains on it.
    thread_->quit();
    thread_->wait();
}

// With an own thread, stopOwnThread has already cleared the connections. Without one, each open
// socket is disconnected first and then aborted, so forget is not called back during destruction.
SmsServicePeer::~SmsServicePeer() {
    if (thread_) stopOwnThread();
    delays_.reset();  // no delayed answer is handed back from here on
    for (auto& c : connections_) {
        if (!c->socket) continue;
        c->partialTimer->disconnect(this);
        c->socket->disconnect(this);
        c->socket->abort();
    }
}

int SmsServicePeer::addSlot(quint16 port, const QHostAddress& address) {
    return onOwnThread([&] {
        // 0 means no slot was added, either because three already exist or because the ports could
        // not be listened on.
        if (slots_.size() >= 3) return 0;
        auto slot = std::make_unique<Slot>();
        // Slots are numbered 1, 2, 3 by position, so slots_[n - 1] is slot n everywhere.
        slot->number = static_cast<int>(slots_.size()) + 1;
        slot->address = address;
        slot->port = port;
        if (!listenSlot(*slot)) return 0;
        const int n = slot->number;
        // Each server tells onNewConnection which slot, and which port of the pair, took the
        // connection.
        connect(&slot->first, &QTcpServer::newConnection, this,
                [this, n] { onNewConnection(n, false); });
        connect(&slot->second, &QTcpServer::newConnection, this,
                [this, n] { onNewConnection(n, true); });
        slots_.push_back(std::move(slot));
        return n;
    });
}

// A fixed port needs both P and P + 1. With port 0 the system picks P, and if P + 1 is taken, or P
// is 65535 so P + 1 does not fit, that P is given back and another is tried, up to 100 times. For
// example, P = 40000 with 40001 busy closes 40000 and asks again. The chosen P is stored, so
// setRefusing later listens on the same pair.
bool SmsServicePeer::listenSlot(Slot& slot) {
    if (slot.port != 0)
        return slot.first.listen(slot.address, slot.port) &&
               slot.second.listen(slot.address, slot.port + 1);
    // Port 0: a free port P whose neighbour P + 1 is free as well.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (!slot.first.listen(slot.address, 0)) return false;
        const quint16 p = slot.first.serverPort();
        if (p < 65535 && slot.second.listen(slot.address, p + 1)) {
            slot.port = p;
            return true;
        }
        slot.first.close();
    }
    return false;
}

// A slot number outside 1..slotCount gives port 0 here and an empty host below.
quint16 SmsServicePeer::port(int slot) const {
    return onOwnThread([&] {
        return slot >= 1 && slot <= slotCount() ? slots_[slot - 1]->port : 0;
    });
}

QString SmsServicePeer::host(int slot) const {
    return onOwnThread([&] {
        return slot >= 1 && slot <= slotCount() ? slots_[slot - 1]->address.toString() : QString();
    });
}

// Stops listening on both ports of slot n. Refusing then holds P and P + 1 bound but not
// listening, so the client's connects are refused and no other program can take the ports. Turning
// refusing off closes the held sockets first, which frees the ports, and listens again on the
// stored P.
void SmsServicePeer::setRefusing(int n, bool refusing) {
    return onOwnThread([&] {
        if (n < 1 || n > slotCount()) return;
        Slot& slot = *slots_[n - 1];
        slot.closeBlackHole();
        slot.first.close();
        slot.second.close();
        if (!refusing) {
            listenSlot(slot);
            return;
        }
        for (quint16 p : {slot.port, static_cast<quint16>(slot.port + 1)})
            if (const int fd = heldPort(slot.address, p); fd >= 0) slot.blackHoleFds.push_back(fd);
    });
}

// Both paths start from a refusing slot, which closes its servers and any earlier black hole.
// false then listens again. true swaps the held ports for listening black holes, so the client's
// connects hang unanswered instead of being refused. The nested setRefusing calls run inline
// because this lambda is already on the peer's thread.
void SmsServicePeer::setUnresponsive(int n, bool unresponsive) {
    return onOwnThread([&] {
        if (n < 1 || n > slotCount()) return;
        Slot& slot = *slots_[n - 1];
        setRefusing(n, true);
        if (!unresponsive) return setRefusing(n, false);
        slot.closeBlackHole();  // the held ports become listening ones
        for (quint16 p : {slot.port, static_cast<quint16>(slot.port + 1)})
            for (int fd : blackHole(slot.address, p)) slot.blackHoleFds.push_back(fd);
    });
}

// Adding a sub-account first adds its main account, with the same password, when none exists, so
// checkLogin has a main account to check. Duplicates are not rejected; findAccount uses the first
// match.
void SmsServicePeer::addAccount(const Account& account) {
    return onOwnThread([&] {
        if (account.subAccount != 0 && !findAccount(account.number, 0))
            accounts_.append(Account{account.number, account.password, 0, {}});
        accounts_.append(account);
    });
}

// Keyed by the trimmed number, as request 01 looks it up. An empty reason takes the number off the
// list.
void SmsServicePeer::refuseNumber(const QString& phone, const QString& why) {
    return onOwnThread([&] {
        if (why.isEmpty())
            refusedNumbers_.remove(phone.trimmed());
        else
            refusedNumbers_[phone.trimmed()] = why;
    });
}

// A negative count turns the limit off. Otherwise request 01 is refused with why once the accepted
// messages, of all accounts and including cancelled ones, reach count.
void SmsServicePeer::setMessageLimit(int count, const QString& why) {
    return onOwnThread([&] {
        messageLimit_ = count;
        limitWhy_ = why;
    });
}

// Request 10 sends this text as given, or 0.00 when none was set for the account.
void SmsServicePeer::setBalance(int account, const QString& amount) {
    return onOwnThread([&] { balances_[account] = amount; });
}

// Once set, request 05 answers with this list instead of the slots' own addresses.
void SmsServicePeer::setServerList(const QList<ServerEntry>& servers) {
    return onOwnThread([&] { serverList_ = servers; });
}

// A status set here wins over the one statusOf derives, for every account that has a message with
// this id.
void SmsServicePeer::setStatus(int msgId, const QString& status) {
    return onOwnThread([&] { statuses_[msgId] = status; });
}

// An empty reference makes request 58 answer with the account number instead.
void SmsServicePeer::setPaymentReference(const QString& billerCode, const QString& reference) {
    return onOwnThread([&] {
        billerCode_ = billerCode;
        reference_ = reference;
    });
}

// Replies wait per account and sub-account pair, and request 06 hands them out first in, first
// out.
void SmsServicePeer::queueReply(int account, int subAccount, const Reply& reply) {
    return onOwnThread([&] {
        replies_[{account, subAccount}].append(reply);
    });
}

// value gives an empty list for a pair with no replies, so the count is 0 and no entry is created.
int SmsServicePeer::waitingReplies(int account, int subAccount) const {
    return onOwnThread([&] {
        return static_cast<int>(replies_.value({account, subAccount}).size());
    });
}

int SmsServicePeer::slotCount() const {
    return onOwnThread([&] { return static_cast<int>(slots_.size()); });
}
void SmsServicePeer::setNextAccountNumber(int number) {
    onOwnThread([&] { nextAccount_ = number; });
}
void SmsServicePeer::setToday(const QDate& today) {
    onOwnThread([&] { today_ = today; });
}
void SmsServicePeer::setNagle(bool on) {
    onOwnThread([&] { nagle_ = on; });
}
void SmsServicePeer::setStrictPorts(bool strict) {
    onOwnThread([&] { strictPorts_ = strict; });
}
void SmsServicePeer::setGreeting(const QByteArray& bytes) {
    onOwnThread([&] { greeting_ = bytes; });
}
void SmsServicePeer::setAnswerDelay(int ms) {
    onOwnThread([&] { answerDelayMs_ = ms; });
}
int SmsServicePeer::answerDelay() const {
    return onOwnThread([&] { return answerDelayMs_; });
}
// Returns the largest lateness of a timed step since the last call and starts counting again from
// 0.
qint64 SmsServicePeer::takeMostLateMs() {
    return onOwnThread([&] { return std::exchange(mostLateMs_, 0); });
}
void SmsServicePeer::addRule(const AnswerRule& rule) {
    onOwnThread([&] { rules_.push_back(rule); });
}
void SmsServicePeer::addDrop(const DropRule& rule) {
    onOwnThread([&] { drops_.push_back(rule); });
}
// Each reader returns a value made on the peer's thread, which the test can keep using while the
// peer goes on.
QList<Request> SmsServicePeer::requests() const {
    return onOwnThread([&] { return requests_; });
}
QList<Message> SmsServicePeer::messages() const {
    return onOwnThread([&] { return messages_; });
}
QList<Reply> SmsServicePeer::handedOut() const {
    return onOwnThread([&] { return handedOut_; });
}
QList<ReplySettings> SmsServicePeer::replySettingsUploads() const {
    return onOwnThread([&] { return replySettings_; });
}
QList<QString> SmsServicePeer::forwardingUploads() const {
    return onOwnThread([&] { return forwarding_; });
}
QList<CardPayment> SmsServicePeer::payments() const {
    return onOwnThread([&] { return payments_; });
}
QList<Account> SmsServicePeer::signUps() const {
    return onOwnThread([&] { return signUps_; });
}
// Counts every accepted connection, including those since closed; connection ids are taken from
// this count.
int SmsServicePeer::connectionsAccepted() const {
    return onOwnThread([&] { return connectionCount_; });
}

// Affects later connections and later answers only. A drop rule already copied into an open
// connection stays with that connection.
void SmsServicePeer::clearFaults() {
    return onOwnThread([&] {
        rules_.clear();
        drops_.clear();
    });
}

// A negative code gives the texts of all requests; otherwise only those whose first two characters
// read as that code, in arrival order.
QStringList SmsServicePeer::requestTexts(int code) const {
    return onOwnThread([&] {
        QStringList texts;
        for (const Request& r : requests_)
            if (code < 0 || requestCode(r.text) == code) texts.append(r.text);
        return texts;
    });
}

int SmsServicePeer::openConnections() const {
    return onOwnThread([&] { return static_cast<int>(connections_.size()); });
}

// Drains every pending connection on the server that signalled.
void SmsServicePeer::onNewConnection(int slotNumber, bool secondPort) {
    Slot& slot = *slots_[slotNumber - 1];
    QTcpServer& server = secondPort ? slot.second : slot.first;
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        auto c = std::make_unique<Connection>();
        // Ids start at 1 and are never reused, so deferred work can find a connection by id or
        // learn that it is gone.
        c->id = ++connectionCount_;
        c->slot = slotNumber;
        c->secondPort = secondPort;
        c->socket = socket;
        // Parented to the peer, so the socket lives on the peer's thread and stopOwnThread deletes
        // it with the other children.
        socket->setParent(this);
        // Option value 1 turns Nagle off. With nagle_ on it stays 0, and the kernel may hold back
        // a short second piece until the first is acknowledged.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, nagle_ ? 0 : 1);
        c->partialTimer = new QTimer(socket);
        c->partialTimer->setSingleShot(true);
        // The first drop rule with connections left and a matching slot (0 matches any) is copied
        // here. A positive count is used up one per connection. A negative count is never counted
        // down, so that rule applies to every later connection.
        for (DropRule& d : drops_) {
            if (d.connections == 0 || (d.slot != 0 && d.slot != slotNumber)) continue;
            c->drop = d;
            if (d.connections > 0) --d.connections;
            break;
        }
        Connection* raw = c.get();
        connections_.push_back(std::move(c));
        connect(socket, &QTcpSocket::readyRead, this, [this, raw] { onReadyRead(raw); });
        connect(socket, &QTcpSocket::disconnected, this, [this, raw] { forget(raw); });
        // Once a short request has waited PartialRequestMs, the whole buffer is handled as it is.
        // While an answer is still going out, the buffer waits for finishAnswer instead.
        connect(raw->partialTimer, &QTimer::timeout, this, [this, raw] {
            if (raw->busy || raw->buffer.isEmpty()) return;
            const QString text = raw->buffer;
            raw->buffer.clear();
            handle(raw, text);
        });
        if (!greeting_.isEmpty()) {
            socket->write(greeting_);
            socket->flush();
        }
        // Bytes that arrived before readyRead was connected may not raise the signal again, so
        // they are read now.
        if (socket->bytesAvailable() > 0) onReadyRead(raw);
    }
}

// Received bytes are decoded from Windows-1252 and appended, since one request may span several
// reads and one read may hold several requests.
void SmsServicePeer::onReadyRead(Connection* c) {
    if (!c->socket) return;
    c->buffer += platform::text::fromWindows1252(c->socket->readAll());
    processBuffer(c);
}

// Requests carry no terminator: a request is what arrived together, cut at the length of its
// code where that length is fixed, and waited for while shorter than its code needs.
void SmsServicePeer::processBuffer(Connection* c) {
    // handle may drop the connection and destroy c, so each pass first checks by id that it still
    // exists before touching c. A busy connection leaves the rest of its buffer for finishAnswer.
    const int id = c->id;
    auto alive = [this, id] {
        for (auto& k : connections_)
            if (k->id == id) return true;
        return false;
    };
    while (alive() && !c->busy && !c->buffer.isEmpty()) {
        const int code = requestCode(c->buffer);
        // Text that does not start with two digits needs only one character. For example, a buffer
        // starting with 10 that is shorter than leastLength(10) starts the partial timer once and
        // waits.
        const int least = code < 0 ? 1 : leastLength(code);
        if (c->buffer.size() < least) {
            if (!c->partialTimer->isActive()) c->partialTimer->start(PartialRequestMs);
            return;
        }
        c->partialTimer->stop();
        // A fixed-length code takes exactly its length and leaves the rest for the next pass, so
        // two such requests in one read become two. Any other code takes the whole buffer.
        const int length = code >= 0 && hasFixedLength(code) ? least : c->buffer.size();
        const QString text = c->buffer.left(length);
        c->buffer.remove(0, length);
        handle(c, text);
    }
}

// Every request is recorded and signalled before the drop check, so a request the peer cuts off
// still appears in requests(). With afterAnswers 0 the first request is dropped unanswered; with
// 2, the third is.
void SmsServicePeer::handle(Connection* c, const QString& text) {
    const Request request{c->slot, c->secondPort, c->id, text};
    requests_.append(request);
    emit requestReceived(request);
    if (c->drop && c->answers >= c->drop->afterAnswers) return drop(c, c->drop->reset);
    const int code = requestCode(text);
    sendAnswer(c, code, answerFor(c, text));
}

// Applies at most one answer rule to the normal answer, then writes it now or after answerDelayMs_
// plus the rule's delay. c->busy stays set until the last piece is written, which holds back later
// requests on this connection.
void SmsServicePeer::sendAnswer(Connection* c, int code, const QString& normal) {
    QString answer = normal;
    const AnswerRule* rule = nullptr;
    // Every rule counts the answers it matches; the first one past its skip changes this one.
    for (AnswerRule& r : rules_) {
        if (r.uses == 0 || (r.code != -1 && r.code != code) || (r.slot != 0 && r.slot != c->slot))
            continue;
        if (r.skip > 0) {
            --r.skip;
        } else if (!rule) {
            if (r.uses > 0) --r.uses;
            rule = &r;
        }
    }
    // A silent rule sends nothing and leaves busy unset, so the next request is taken up at once.
    if (rule && rule->silent) return;
    if (rule && rule->text) answer = *rule->text;
    const int delay = answerDelayMs_ + (rule ? rule->delayMs : 0);
    int splitAt = rule ? rule->splitAt : 0;
    // Without its own split point, a suffix goes out as a second piece, because the split falls at
    // the end of the answer before the suffix.
    if (rule && !rule->suffix.isEmpty()) {
        if (splitAt <= 0) splitAt = static_cast<int>(answer.size());
        answer += rule->suffix;
    }
    int gap = rule ? rule->splitGapMs : 0;
    // againMs sends the answer twice. With no other split, the copy follows after againMs: a
    // 16-character answer becomes 32 characters split at 16.
    if (rule && rule->againMs >= 0) {
        if (splitAt <= 0 && rule->pieces.isEmpty()) {
            splitAt = static_cast<int>(answer.size());
            gap = rule->againMs;
        }
        answer += answer;
    }
    const int drip = rule ? rule->dripMs : 0;
    const int resetAfter = rule ? rule->resetAfterMs : -1;
    const int closeAfter = rule ? rule->closeAfterMs : -1;
    const int halfCloseAfter = rule ? rule->halfCloseAfterMs : -1;
    const int id = c->id;
    // The connection is looked up by id before and after each write, since it may have been
    // dropped while waiting or forgotten during the flush. A connection that is gone gets nothing
    // written, and the answer is not counted.
    auto write = [this, id, resetAfter, closeAfter, halfCloseAfter](const QString& part, bool last,
                                                                    const QString& whole) {
        Connection* k = nullptr;
        const auto find = [this, id, &k] {
            k = nullptr;
            for (auto& g : connections_)
                if (g->id == id && g->socket) k = g.get();
            return k != nullptr;
        };
        if (find()) {
            k->socket->write(platform::text::toWindows1252(part));
            // Writing may find the client gone, and the connection forgotten with it.
            k->socket->flush();
            if (!find()) return;
            // Only the last piece counts the answer for the drop rules and signals answered with
            // the whole text.
            if (last) {
                ++k->answers;
                emit answered(id, whole);
                // A scheduled reset or close returns without finishAnswer. The connection stays
                // busy, so no further request on it is answered before it ends.
                if (resetAfter >= 0) {
                    // The answer is on the wire first; then the connection goes without a close.
                    later(resetAfter, [this, id] {
                        for (auto& g : connections_)
                            if (g->id == id) return drop(g.get(), true);
                    });
                    return;
                }
                if (closeAfter >= 0) {
                    later(closeAfter, [this, id] {
                        for (auto& g : connections_)
                            if (g->id == id) return drop(g.get(), false);
                    });
                    return;
                }
                if (halfCloseAfter >= 0) {
                    // Only the sending half goes: the service still reads what the client sends.
                    later(halfCloseAfter, [this, id] {
                        for (auto& g : connections_)
                            if (g->id == id && g->socket)
                                ::shutdown(static_cast<int>(g->socket->socketDescriptor()),
                                           SHUT_WR);
                    });
                }
                // After a half-close, or when none of the three is set, the connection is freed
                // for its next request.
                finishAnswer(k);
            }
        }
    };
    c->busy = true;
    QList<QPair<int, int>> pieces = rule ? rule->pieces : QList<QPair<int, int>>{};
    const int endAt = rule ? rule->endAt : -1;
    const AnswerRule::End endHow = rule ? rule->endHow : AnswerRule::End::Close;
    // With an end point but no pieces, a plain split becomes the single piece, so it too obeys
    // endAt.
    if (pieces.isEmpty() && endAt >= 0 && splitAt > 0) pieces << qMakePair(splitAt, gap);
    auto start = [this, write, answer, splitAt, gap, drip, pieces, endAt, endHow, id] {
        if (!pieces.isEmpty() || endAt >= 0) {
            // Pieces at their offsets, each its pause after the one before; then, when the
            // rule says so, the connection ends where it says, the rest never written.
            const qsizetype stop =
                endAt >= 0 ? std::min<qsizetype>(endAt, answer.size()) : answer.size();
            // Only offsets that rise past the one before and stay short of stop are kept. For a
            // 20-character answer with pieces (5, 10) and (12, 30) and no endAt, the parts [0,5),
            // [5,12) and [12,20) are written at 0, 10 and 40 ms.
            QList<QPair<qsizetype, int>> cuts{{0, 0}};
            for (const auto& [at, pause] : pieces)
                if (at > cuts.last().first && at < stop) cuts << qMakePair(qsizetype(at), pause);
            int when = 0;
            for (qsizetype i = 0; i < cuts.size(); ++i) {
                when += cuts[i].second;
                const qsizetype from = cuts[i].first;
                const qsizetype to = i + 1 < cuts.size() ? cuts[i + 1].first : stop;
                // The answer counts as complete only when the final part reaches its end. An endAt
                // inside the answer writes part of it, counts nothing, and ends the connection as
                // endHow says.
                const bool last = i + 1 == cuts.size();
                // Even the first part goes through later, so nothing is written inside sendAnswer
                // on this path.
                later(when, [this, write, answer, from, to, last, endAt, endHow, id, stop] {
                                       if (to > from)
                                           write(answer.mid(from, to - from),
                                                 last && stop == answer.size(), answer);
                                       if (!last || endAt < 0) return;
                                       for (auto& g : connections_) {
                                           if (g->id != id || !g->socket) continue;
                                           if (endHow == AnswerRule::End::HalfClose)
                                               ::shutdown(
                                                   static_cast<int>(g->socket->socketDescriptor()),
                                                   SHUT_WR);
                                           else
                                               drop(g.get(), endHow == AnswerRule::End::Reset);
                                           return;
                                       }
                                   });
            }
        } else if (drip > 0 && answer.size() > 1) {
            // One character at a time, each `drip` after the one before. Each schedules the
            // next: timers set all at once may fire out of order once they are coarse.
            auto next = std::make_shared<std::function<void(qsizetype)>>();
            *next = [this, write, answer, drip, weak = std::weak_ptr(next)](qsizetype at) {
                const bool last = at + 1 == answer.size();
                write(answer.mid(at, 1), last, answer);
                if (last) return;
                // Locking the weak pointer gives the scheduled step a strong reference, which
                // keeps the function alive after the first call returns. The function itself holds
                // only the weak one, so no cycle keeps it alive for good.
                later(drip, [self = weak.lock(), at] { (*self)(at + 1); });
            };
            (*next)(0);
        } else if (splitAt > 0 && splitAt < answer.size()) {
            // The first part goes now and the rest after gap. A split at 0, or at or past the end,
            // sends the answer whole below.
            write(answer.left(splitAt), false, answer);
            later(gap, [write, answer, splitAt] { write(answer.mid(splitAt), true, answer); });
        } else {
            write(answer, true, answer);
        }
    };
    // Delays go through DelayLine, made on first use. due is taken here, so countLate measures
    // lateness from this moment.
    if (delay > 0) {
        if (!delays_) delays_ = std::make_unique<DelayLine>(this);
        const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        delays_->after(delay, [this, due, start] {
            countLate(due);
            start();
        });
    } else
        start();
}

// Runs the call on the peer's thread after ms with a precise Qt timer and records how late it ran.
// With the peer as context, the timer is cancelled if the peer is destroyed first.
void SmsServicePeer::later(int ms, std::function<void()> call) {
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, due, call = std::move(call)] {
        countLate(due);
        call();
    });
}

// Keeps the largest lateness in whole milliseconds, truncated, so running 3.7 ms late records 3.
// An early or on-time run leaves it as it is.
void SmsServicePeer::countLate(std::chrono::steady_clock::time_point due) {
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - due);
    mostLateMs_ = std::max<qint64>(mostLateMs_, late.count());
}

void SmsServicePeer::finishAnswer(Connection* c) {
    c->busy = false;
    // Later requests wait behind a delayed answer; take them up outside the write.
    const int id = c->id;
    // A zero-delay timer defers processBuffer to the event loop, and the lookup by id skips a
    // connection that went away in between.
    QTimer::singleShot(0, this, [this, id] {
        for (auto& k : connections_)
            if (k->id == id) return processBuffer(k.get());
    });
}

// The connection is forgotten first, with its signals disconnected, so abort or close cannot call
// forget for it again.
void SmsServicePeer::drop(Connection* c, bool reset) {
    QTcpSocket* s = c->socket;
    forget(c, false);
    if (s) {
        if (reset) {
            // A hard close throws away what the kernel still holds for the client: an answer
            // held back by Nagle behind its first piece would never leave. Reset only once the
            // client's kernel has acknowledged every byte, so the reset follows the answer.
            const int fd = static_cast<int>(s->socketDescriptor());
            s->flush();
            // Polls the kernel's send queue once a millisecond, for up to about two seconds, until
            // it reports empty or the ioctl fails. The peer's thread is blocked meanwhile.
            for (int waited = 0; waited < 2000; ++waited) {
                int unacknowledged = 0;
                if (::ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 || unacknowledged == 0) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Linger on with a time of 0 makes the close send a reset instead of the normal close.
            const linger hard{1, 0};
            ::setsockopt(static_cast<int>(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard,
                         sizeof hard);
            s->abort();
            s->deleteLater();
        } else {
            // Without a reset, the socket is handed to releaseGracefully.
            platform::net::detail::releaseGracefully(s);
        }
    }
}

// Removes the connection and destroys its record, so any pointer to it dangles afterwards; this is
// why callers and deferred work look connections up by id. The socket's signals to the peer are
// cut first. The socket is deleted later only when deleteSocket is set, since drop keeps it in
// order to close it itself.
void SmsServicePeer::forget(Connection* c, bool deleteSocket) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() != c) continue;
        if (c->socket) {
            c->partialTimer->stop();
            c->partialTimer->disconnect(this);
            c->socket->disconnect(this);
            if (deleteSocket) c->socket->deleteLater();
        }
        connections_.erase(it);
        return;
    }
}

// Sub-account 0 is the main account. The pointer is valid only until accounts_ changes.
const Account* SmsServicePeer::findAccount(int number, int subAccount) const {
    for (const Account& a : accounts_)
        if (a.number == number && a.subAccount == subAccount) return &a;
    return nullptr;
}

// Empty when the header's account may act; else the reason it may not. A sub-account password
// is checked only when one is given: most requests log in without it.
QString SmsServicePeer::checkLogin(const Header& h) const {
    // The main account's password must match even for a sub-account login. For account 5,
    // sub-account 2, with the right password, a missing sub-account 2 gives Unknown sub-account,
    // and a blank sub-password passes.
    const Account* main = findAccount(h.account, 0);
    if (!main || main->password != h.password) return QStringLiteral("Invalid account or password");
    if (h.subAccount == 0) return {};
    const Account* sub = findAccount(h.account, h.subAccount);
    if (!sub) return QStringLiteral("Unknown sub-account");
    if (!h.subPassword.isEmpty() && sub->subPassword != h.subPassword)
        return QStringLiteral("Invalid sub-account password");
    return {};
}

// Without a set status, the first message with this account and id decides. A blank schedule
// reports Delivered to its number, otherwise Scheduled for it, and a cancelled message reports
// Cancelled to it. The result is empty when neither a set status nor a message exists.
QString SmsServicePeer::statusOf(int account, int msgId) const {
    if (statuses_.contains(msgId)) return statuses_.value(msgId);
    for (const Message& m : messages_) {
        if (m.line.header.account != account || m.line.msgId != msgId) continue;
        // The report names the number the message went to, as a service's does.
        if (m.cancelled) return QStringLiteral("Cancelled to ") + m.line.phone;
        return (m.line.schedule.trimmed().isEmpty() ? QStringLiteral("Delivered to ")
                                                    : QStringLiteral("Scheduled for ")) +
               m.line.phone;
    }
    return {};
}

// Checks in a fixed order: a readable code, a known code, the right port when strictPorts_ is on,
// a login on this connection for the codes that need one, then the code's own rules. Only an
// unreadable code, 06's bare 99 and 58's refusal answer without the request's own two digits.
QString SmsServicePeer::answerFor(Connection* c, const QString& text) {
    const int code = requestCode(text);
    if (code < 0) return QStringLiteral("00 Error Unknown request");
    const QString cc = twoDigits(code);
    static const QList<int> known{1, 2, 5, 6, 7, 10, 21, 31, 41, 51, 57, 58};
    if (!known.contains(code)) return cc + QStringLiteral(" Error Unknown request");
    // With strict ports, a code meant for P + 1 that arrives on P is refused with Wrong port, and
    // so is the reverse.
    if (strictPorts_ && !goesOnEitherPort(code) && usesSecondPort(code) != c->secondPort)
        return cc + QStringLiteral(" Error Wrong port");
    // 02, 41, 51 and 58 need no earlier login on the connection; 41 and 58 check the credentials
    // in their own header instead.
    static const QList<int> needLogin{1, 5, 6, 7, 10, 21, 31, 57};
    if (needLogin.contains(code) && !c->loggedIn)
        return cc + QStringLiteral(" Error Not logged in");

    switch (code) {
        case 2: {
            const Header h = parseHeader(text);
            const QString why = checkLogin(h);
            if (!why.isEmpty()) return QStringLiteral("02 Error ") + why;
            // A later 02 with other credentials replaces this connection's login.
            c->loggedIn = true;
            c->account = h.account;
            c->subAccount = h.subAccount;
            return QStringLiteral("02 Ok Logged in");
        }
        case 1: {
            const RequestLine r = parseRequestLine(text);
            const QString why = checkLogin(r.header);
            if (!why.isEmpty()) return QStringLiteral("01 Error ") + why;
            // Besides valid credentials, the message's header must name the account and
            // sub-account this connection logged in as.
            if (r.header.account != c->account || r.header.subAccount != c->subAccount)
                return QStringLiteral("01 Error Account does not match the login");
            if (r.phone.isEmpty()) return QStringLiteral("01 Error No phone number");
            if (r.message.isEmpty()) return QStringLiteral("01 Error No message text");
            if (const auto refused = refusedNumbers_.find(r.phone.trimmed());
                refused != refusedNumbers_.end())
                return QStringLiteral("01 Error ") + *refused;
            if (messageLimit_ >= 0 && messages_.size() >= messageLimit_)
                return QStringLiteral("01 Error ") + limitWhy_;
            // Accepted messages are kept with their slot. Message ids are not checked for
            // duplicates, so statusOf and request 21 act on the first match.
            messages_.append(Message{c->slot, r, false});
            return QStringLiteral("01 Ok Message accepted");
        }
        case 5: {
            if (serverList_) return serverListAnswer(*serverList_);
            QList<ServerEntry> own;
            // Without a set list, each slot offers its own address and port P.
            for (const auto& s : slots_) own.append({s->address.toString(), s->port});
            return serverListAnswer(own);
        }
        case 6: {
            const Header h = parseHeader(text);
            if (h.account != c->account || h.subAccount != c->subAccount)
                return QStringLiteral("06 Error Not logged in as that account");
            QList<Reply>& waiting = replies_[{h.account, h.subAccount}];
            if (waiting.isEmpty()) return QStringLiteral("99");  // bare, as the protocol gives it
            // The reply leaves the queue and is kept for handedOut(), so each reply is handed out
            // once.
            handedOut_.append(waiting.takeFirst());
            return replyAnswer(handedOut_.last());
        }
        case 7:
            // Settings are recorded as parsed, with no check of the account they name.
            replySettings_.append(parseReplySettings(text));
            return QStringLiteral("07 Ok Reply settings saved");
        case 10:
            return balanceAnswer(balances_.value(c->account, QStringLiteral("0.00")));
        case 21: {
            const RequestLine r = parseRequestLine(text);
            // Only a scheduled message of this connection's account can be cancelled. It stays in
            // messages_ with cancelled set, and statusOf reports that.
            for (Message& m : messages_) {
                if (m.line.header.account != c->account || m.line.msgId != r.msgId) continue;
                if (m.cancelled) return QStringLiteral("21 Error Message already cancelled");
                if (m.line.schedule.trimmed().isEmpty())
                    return QStringLiteral("21 Error Message already sent");
                m.cancelled = true;
                return QStringLiteral("21 Ok Message %1 cancelled").arg(r.msgId);
            }
            return QStringLiteral("21 Error Message not found");
        }
        case 31: {
            const QString status = statusOf(c->account, parseRequestLine(text).msgId);
            if (status.isEmpty()) return QStringLiteral("31 Error Message not found");
            return QStringLiteral("31 OK STATUS reported as :") + status;
        }
        case 41: {
            const QString why = checkLogin(parseHeader(text));
            if (!why.isEmpty()) return QStringLiteral("41 Error ") + why;
            // Everything from column 38 on is kept as the uploaded forwarding text.
            forwarding_.append(columns(text, 38));
            return QStringLiteral("41 Ok Forwarding settings saved");
        }
        case 51: {
            // The name is columns 5-104 and the contact runs from column 105 on, both trimmed.
            const QString name = columns(text, 5, 100).trimmed();
            const QString contact = columns(text, 105).trimmed();
            if (name.isEmpty() || contact.isEmpty())
                return QStringLiteral("51 Error Both a name and a contact are needed");
            // Account numbers are handed out in order from nextAccount_, which
            // setNextAccountNumber sets.
            const int number = nextAccount_++;
            // Nine digits, so the answer's password field holds the password with no padding.
            const int password = 100000000 + static_cast<int>((number * 7919LL) % 900000000);
            // For number 1 the password is 100000000 + 7919 = 100007919. For non-negative numbers
            // the remainder keeps the password between 100000000 and 999999999.
            const Account account{number, QString::number(password), 0, {}};
            accounts_.append(account);
            signUps_.append(account);
            return signUpAnswer(number, password);
        }
        case 57: {
            const CardPayment p = parseCardPayment(text);
            const QString why = checkCardPayment(p, today_);
            if (!why.isEmpty()) return QStringLiteral("57 Error Payment declined: ") + why;
            payments_.append(p);
            // Receipts count accepted payments from 700001, so the third accepted payment gets
            // 700003.
            return QStringLiteral("57 Ok Payment of $%1 accepted. Receipt %2")
                .arg(p.amount)
                .arg(700000 + payments_.size());
        }
        case 58: {
            const Header h = parseHeader(text);
            // Only code 58 counts as an answer, so a refusal carries another code.
            const QString why = checkLogin(h);
            if (!why.isEmpty()) return QStringLiteral("00 Error ") + why;
            // With no reference set, the account number padded to ten digits is used, so account
            // 1234 gives 0000001234.
            const QString reference = reference_.isEmpty()
                                          ? QStringLiteral("%1").arg(h.account, 10, 10, QChar('0'))
                                          : reference_;
            return paymentReferenceAnswer(billerCode_, reference);
        }
    }
    return cc + QStringLiteral(" Error Unknown request");
}

// Connects to the local port, sends notice once connected and collects whatever comes back. finish
// reports it through announced on disconnect, on an error, or after AnnounceTimeoutMs, then aborts
// and deletes the socket.
void SmsServicePeer::announce(quint16 port, const QString& notice) {
    return onOwnThread([&] {
        auto* s = new QTcpSocket(this);
        auto answer = std::make_shared<QString>();
        auto done = std::make_shared<bool>(false);
        auto finish = [this, s, answer, done, port] {
            // done keeps finish from running twice, for example from the disconnected signal that
            // abort can raise, or from the timer firing after an error.
            if (*done) return;
            *done = true;
            *answer += platform::text::fromWindows1252(s->readAll());
            emit announced(port, *answer);
            s->abort();
            s->deleteLater();
        };
        connect(s, &QTcpSocket::connected, s,
                [s, notice] { s->write(platform::text::toWindows1252(notice)); });
        connect(s, &QTcpSocket::readyRead, s,
                [s, answer] { *answer += platform::text::fromWindows1252(s->readAll()); });
        connect(s, &QTcpSocket::disconnected, this, finish);
        // A remote close is left to the disconnected handler, which follows it.
        connect(s, &QTcpSocket::errorOccurred, this, [s, finish] {
            if (s->error() != QAbstractSocket::RemoteHostClosedError) finish();
        });
        // With the socket as context, this timer is dropped once the socket is deleted.
        QTimer::singleShot(AnnounceTimeoutMs, s, finish);
        s->connectToHost(QHostAddress::LocalHost, port);
    });
}

}  // namespace testpeers::smsservice
