/*
 * Listens on the account's reply port for the service's notice and turns each notice into a
 * background reply collection. onAccepted marks each connection by whether its peer matches a
 * server slot and tracks it in open_ and service_. Server1_DataArrived adds up its reads until
 * they equal the notice text, then closes it and calls collect() through a gap clock and a
 * single-shot fold timer kept for each kind. Other addresses' connections, notices and evictions
 * are tallied in strangers_ and logged as one batched line. The port comes from context_, so
 * UseContext must come before AAAListen.
 */
#include "client/messaging/FrmListen.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "client/messaging/clientlogs.h"
#include "client/messaging/repliescollection.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/error.h"
#include "platform/net/serversocket.h"
#include "platform/net/winsock.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;
using platform::net::ServerConnection;

namespace {
// Defaults shared by every FrmListen; the static setters replace them for all instances, and a
// timer already running keeps the interval it was started with.
int idleLimit = 10000;
int lifetimeLimit = 30000;
int collectionGap = 5000;
int strangerGap = 60000;
int strangerLogGap = 60000;
int logEntryLimit = 2000;
int roomLook = 30000;
// A slot's host name is looked up again after this long.
constexpr qint64 LookUpAgainMs = 10 * 60 * 1000;
// A connection's reads must add up to exactly this text, no more and no less, to count as a
// notice.
const QString Notice = QStringLiteral("Reply Received");

// One text for an address, whichever family it came in.
QString addressKey(const QHostAddress& a) {
    bool v4 = false;
    const quint32 ip4 = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4).toString() : a.toString();
}
}  // namespace

void FrmListen::setIdleLimitMs(int ms) { idleLimit = ms; }
void FrmListen::setCollectionGapMs(int ms) { collectionGap = ms; }
void FrmListen::setLifetimeLimitMs(int ms) { lifetimeLimit = ms; }
void FrmListen::setStrangerGapMs(int ms) { strangerGap = ms; }
void FrmListen::setStrangerLogGapMs(int ms) { strangerLogGap = ms; }
void FrmListen::setLogEntryLimit(int entries) { logEntryLimit = entries; }
void FrmListen::setRoomLookMs(int ms) { roomLook = ms; }
int FrmListen::idleLimitMs() { return idleLimit; }

FrmListen::FrmListen() : QWidget(nullptr, Qt::Tool) {
    setWindowTitle(QStringLiteral("Listening for messages"));
    TxtLog = new QPlainTextEdit(this);
    TxtLog->setTabChangesFocus(true);
    TxtLog->setObjectName(QStringLiteral("TxtLog"));
    TxtLog->setReadOnly(true);
    TxtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TxtLog->setPlainText(QStringLiteral("Text1"));
    // The placeholder is kept as a non-service entry, so it stays below later reads and ages out
    // with other addresses' entries.
    log_.push_back({QStringLiteral("Text1"), false});
    clock_.start();
    folded_.setSingleShot(true);
    connect(&folded_, &QTimer::timeout, this, &FrmListen::collect);
    strangerFolded_.setSingleShot(true);
    // collect() restarts only lastCollection_, so this restarts the other-address clock itself.
    connect(&strangerFolded_, &QTimer::timeout, this, [this] {
        lastStrangerCollection_.start();
        collect();
    });
    strangerLine_.setSingleShot(true);
    connect(&strangerLine_, &QTimer::timeout, this, &FrmListen::writeStrangerLine);
    roomLook_.setSingleShot(true);
    connect(&roomLook_, &QTimer::timeout, this, &FrmListen::collect);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TxtLog);
    Server1 = new platform::net::ServerSocket(this);
    connect(Server1, &platform::net::ServerSocket::connectionAccepted, this,
            &FrmListen::onAccepted);
    connect(Server1, &platform::net::ServerSocket::dataArrived, this,
            &FrmListen::Server1_DataArrived);
    LogSendItem(QString(), 2, QStringLiteral("Listen Load"));
}

// Unloaded by the main window (through the forms registry) or by itself: the line is written once.
FrmListen::~FrmListen() {
    // A tally not yet written is flushed; the unload line is written only if Unload has not
    // written it already.
    if (strangers_.connections || strangers_.notices || strangers_.closed) writeStrangerLine();
    if (!unloaded_) LogSendItem(QString(), 2, QStringLiteral("Listen UnLoad"));
}

void FrmListen::Unload() {
    // A second Unload does nothing, and the destructor learns the unload line is already logged.
    if (unloaded_) return;
    unloaded_ = true;
    if (strangers_.connections || strangers_.notices || strangers_.closed) writeStrangerLine();
    LogSendItem(QString(), 2, QStringLiteral("Listen UnLoad"));
    ui::Forms::unload(this);
}

void FrmListen::AAAListen() {
    // The port is read from context_ at each call; a value outside 0 to 65535 is thrown as
    // AddressNotAvailable so it is reported like a failed listen.
    const int port = context_.account->ReplyPort;
    try {
        if (Server1->isListening() && Server1->port() != port) Server1->close();
        if (port < 0 || port > 65535)
            throw platform::RuntimeError(
                platform::net::wsa::AddressNotAvailable,
                platform::net::wsa::errorText(platform::net::wsa::AddressNotAvailable));
        Server1->listen(static_cast<quint16>(port));
        return;
    } catch (const platform::RuntimeError& e) {
        // self notices if the window is destroyed while the box is up, and the empty catch keeps a
        // failing box from skipping Unload.
        QPointer<FrmListen> self(this);
        try {
            if (e.number() == platform::net::wsa::AddressInUse)
                ui::MsgBox(
                    QStringLiteral(
                        "Error with Message Direct Reply Receive setting \r\n"
                        "Replies Connection Port already in use.\r\n"
                        "Either change the message reply port setting or close the program\r\n"
                        "using that port. Port Number = %1")
                        .arg(port),
                    ui::OKOnly, QStringLiteral("SMS Listen"));
            else
                ui::MsgBox(QStringLiteral("Error with Message Direct Reply Receive \r\n") +
                               e.description(),
                           ui::OKOnly, QStringLiteral("SMS Listen"));
        } catch (...) {
        }
        if (self) Unload();
    }
}

bool FrmListen::fromService(const QString& address) {
    if (!context_.servers) return false;
    const QString peer = addressKey(QHostAddress(address));
    bool found = false;
    for (int slot = 1; slot <= ServerTableSlots::Count; ++slot) {
        const QString host = (*context_.servers)[slot].Host.trimmed();
        if (host.isEmpty()) continue;
        // A slot holding an address literal is compared directly, with no lookup.
        if (QHostAddress literal; literal.setAddress(host)) {
            found = found || addressKey(literal) == peer;
            continue;
        }
        const QString name = host.toLower();
        // A name matches only through an earlier lookup's result, so a notice from a named server
        // that comes before its lookup completes counts as another address's. The loop goes on
        // after a match so that every named slot's lookup is refreshed.
        found = found || resolved_.value(name).contains(peer);
        // Looked up in the background: a notice is never held up by the name service.
        const auto at = lookedUp_.constFind(name);
        // Each name is looked up at most once every ten minutes; the time is stored before the
        // lookup, so calls that overlap start only one lookup.
        if (at != lookedUp_.cend() && clock_.elapsed() - *at < LookUpAgainMs) continue;
        lookedUp_.insert(name, clock_.elapsed());
        QPointer<FrmListen> self(this);
        QHostInfo::lookupHost(name, this, [self, name](const QHostInfo& info) {
            // A result arriving after the window is gone is dropped; a new result replaces the
            // name's list, even with an empty one.
            if (!self) return;
            QList<QString> addresses;
            for (const QHostAddress& a : info.addresses()) addresses.append(addressKey(a));
            self->resolved_.insert(name, addresses);
        });
    }
    return found;
}

void FrmListen::countStranger(const QString& address, int connections, int notices, int closed) {
    strangers_.connections += connections;
    strangers_.notices += notices;
    strangers_.closed += closed;
    strangers_.last = address;
    if (!lastStrangerLine_.isValid() || lastStrangerLine_.elapsed() >= strangerLogGap)
        writeStrangerLine();
    else if (!strangerLine_.isActive())
        strangerLine_.start(static_cast<int>(strangerLogGap - lastStrangerLine_.elapsed()));
}

void FrmListen::writeStrangerLine() {
    // The gap clock restarts even when nothing is written, and std::exchange zeroes the tally so
    // each event is reported once.
    strangerLine_.stop();
    lastStrangerLine_.start();
    const StrangerCount c = std::exchange(strangers_, StrangerCount{});
    if (!c.connections && !c.notices && !c.closed) return;
    LogSendItem(QString(), 2,
                QStringLiteral("Listen: from addresses other than the service's servers, %1 "
                               "connection(s), %2 notice(s), %3 closed at the cap; the last "
                               "from %4")
                    .arg(c.connections)
                    .arg(c.notices)
                    .arg(c.closed)
                    .arg(c.last));
}

void FrmListen::onAccepted(ServerConnection* connection) {
    const bool service = fromService(connection->peerAddress());
    if (!service) countStranger(connection->peerAddress(), 1, 0, 0);
    if (open_.size() >= ConnectionCap) {
        // Idle junk must not keep a genuine notice out: the connection quiet longest goes,
        // another address's before the service's.
        auto oldest = open_.end();
        for (auto it = open_.begin(); it != open_.end(); ++it) {
            if (oldest == open_.end()) {
                oldest = it;
                continue;
            }
            const bool itService = service_.value(it.key());
            const bool oldestService = service_.value(oldest.key());
            // When the kinds differ the other address's connection is chosen; when they match, the
            // lower activity stamp. With A from the service at stamp 3 and B from elsewhere at 7,
            // B goes.
            if (itService != oldestService ? oldestService
                                           : it->lastActive < oldest->lastActive)
                oldest = it;
        }
        // gone leaves both maps before close(), so it no longer counts toward the cap, whatever
        // close() emits.
        ServerConnection* gone = oldest.key();
        const bool goneService = service_.value(gone);
        open_.erase(oldest);
        service_.remove(gone);
        if (goneService)
            LogSendItem(QString(), 2,
                        QStringLiteral("Listen closed a connection from %1: %2 are open")
                            .arg(gone->peerAddress())
                            .arg(ConnectionCap));
        else
            countStranger(gone->peerAddress(), 0, 0, 1);
        gone->close();
    }
    // activity_ is a counter, not a time: it only orders connects and reads for the eviction
    // above.
    open_.insert(connection, Open{0, {}, ++activity_});
    service_.insert(connection, service);
    QPointer<ServerConnection> c(connection);
    const auto closeIt = [c] {
        if (c && c->isOpen()) c->close();
    };
    // Parented to the connection, the idle timer goes away with it and is found again by object
    // name on each read.
    auto* idle = new QTimer(connection);
    idle->setObjectName(QStringLiteral("idle"));
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, closeIt);
    // However busy it keeps the connection, it goes in the end.
    QTimer::singleShot(lifetimeLimit, idle, closeIt);
    connect(connection, &ServerConnection::closed, this, [this](ServerConnection* gone) {
        open_.remove(gone);
        service_.remove(gone);
    });
    idle->start(idleLimit);
}

void FrmListen::Server1_DataArrived(ServerConnection* connection) {
    if (!open_.contains(connection)) return;  // turned away
    int count = 0;
    const QString text = connection->receive(&count);
    const bool service = service_.value(connection);
    addLogEntry(text.left(NoticeLengthCap), service);
    // TCP keeps no write's bounds: the notice is what the connection sent in all, in one read or
    // in several, and nothing more.
    Open& o = open_[connection];
    // Appending stops once the text is longer than the notice, so it can never match; reads of 6
    // and 8 characters still form the 14-character notice.
    if (count > 0 && o.text.size() <= Notice.size()) o.text += text;
    if (count > 0 && o.text == Notice) {
        open_.remove(connection);
        service_.remove(connection);
        if (service) {
            LogSendItem(QString(), 2,
                        QStringLiteral("Listen notice from ") + connection->peerAddress());
            // The service hears its notice was taken; anyone else hears nothing.
            connection->send(QStringLiteral("Ok Reply"));
        } else {
            countStranger(connection->peerAddress(), 0, 1, 0);
        }
        connection->close();
        // With a 5000 ms service gap and a collection 2000 ms ago, folded_ waits 3000 ms; notices
        // in the meantime find it active and add nothing.
        QElapsedTimer& last = service ? lastCollection_ : lastStrangerCollection_;
        QTimer& folded = service ? folded_ : strangerFolded_;
        const int gap = service ? collectionGap : strangerGap;
        if (!last.isValid() || last.elapsed() >= gap) {
            last.start();
            collect();
        } else if (!folded.isActive()) {
            folded.start(static_cast<int>(gap - last.elapsed()));
        }
        return;
    }
    if (count <= 0) return;
    // Anything else stays unanswered; a peer that keeps talking is no notice.
    o.received += count;
    o.lastActive = ++activity_;
    if (o.received > NoticeLengthCap) {
        open_.remove(connection);
        service_.remove(connection);
        connection->close();
        return;
    }
    if (auto* idle = connection->findChild<QTimer*>(QStringLiteral("idle"))) idle->start(idleLimit);
}

void FrmListen::collect() {
    // The replies the notice announces are asked for only where one could be kept; until then
    // the service keeps them, and the notice waits for room.
    if (!RoomForReplies()) {
        // Starting roomLook_ again restarts it rather than stacking, and a retry that still finds
        // no room arms it again.
        roomLook_.start(roomLook);
        return;
    }
    roomLook_.stop();
    // This restarts whatever triggered the run, so a service notice just after another address's
    // collection waits out the service gap.
    lastCollection_.start();
    // No window: a collection started by a notice is a background one.
    for (qint16 server = 1; server <= 3; ++server) CollectReplies(false, server, 1, context_);
}

void FrmListen::addLogEntry(const QString& text, bool fromService) {
    log_.push_front({QDateTime::currentDateTime().toString(QStringLiteral("d/M/yy hh:mm - ")) +
                         text + QStringLiteral("\r\n"),
                     fromService});
    // Each kind keeps its newest entries: other addresses' reads never push out the service's.
    int kept[2] = {0, 0};
    // Walking from the newest entry, each kind counts only its own, and entries past logEntryLimit
    // are erased: with 2000, the service's 2001st entry goes and other-address entries stay.
    for (auto it = log_.begin(); it != log_.end();) {
        if (++kept[it->fromService ? 1 : 0] > logEntryLimit)
            it = log_.erase(it);
        else
            ++it;
    }
    QString shown;
    for (const Entry& entry : log_) shown += entry.text;
    TxtLog->setPlainText(shown);
}
