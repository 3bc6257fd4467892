#include "client/messaging/FrmListen.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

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
int idleLimit = 10000;
int collectionGap = 5000;
int logEntryLimit = 2000;
int roomLook = 30000;
const QString Notice = QStringLiteral("Reply Received");
}  // namespace

void FrmListen::setIdleLimitMs(int ms) { idleLimit = ms; }
void FrmListen::setCollectionGapMs(int ms) { collectionGap = ms; }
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
    log_.push_back(QStringLiteral("Text1"));
    folded_.setSingleShot(true);
    connect(&folded_, &QTimer::timeout, this, &FrmListen::collect);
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
    if (!unloaded_) LogSendItem(QString(), 2, QStringLiteral("Listen UnLoad"));
}

void FrmListen::Unload() {
    if (unloaded_) return;
    unloaded_ = true;
    LogSendItem(QString(), 2, QStringLiteral("Listen UnLoad"));
    ui::Forms::unload(this);
}

void FrmListen::AAAListen() {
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

void FrmListen::onAccepted(ServerConnection* connection) {
    if (open_.size() >= ConnectionCap) {
        // Idle junk must not keep a genuine notice out: the connection quiet longest goes.
        auto oldest = open_.begin();
        for (auto it = open_.begin(); it != open_.end(); ++it)
            if (it->lastActive < oldest->lastActive) oldest = it;
        ServerConnection* gone = oldest.key();
        open_.erase(oldest);
        LogSendItem(QString(), 2,
                    QStringLiteral("Listen closed a connection from %1: %2 are open")
                        .arg(gone->peerAddress())
                        .arg(ConnectionCap));
        gone->close();
    }
    open_.insert(connection, Open{0, {}, ++activity_});
    auto* idle = new QTimer(connection);
    idle->setObjectName(QStringLiteral("idle"));
    idle->setSingleShot(true);
    QPointer<ServerConnection> c(connection);
    connect(idle, &QTimer::timeout, this, [c] {
        if (c && c->isOpen()) c->close();
    });
    connect(connection, &ServerConnection::closed, this,
            [this](ServerConnection* gone) { open_.remove(gone); });
    idle->start(idleLimit);
}

void FrmListen::Server1_DataArrived(ServerConnection* connection) {
    if (!open_.contains(connection)) return;  // turned away
    int count = 0;
    const QString text = connection->receive(&count);
    addLogEntry(text.left(NoticeLengthCap));
    // TCP keeps no write's bounds: the notice is what the connection sent in all, in one read or
    // in several, and nothing more.
    Open& o = open_[connection];
    if (count > 0 && o.text.size() <= Notice.size()) o.text += text;
    if (count > 0 && o.text == Notice) {
        open_.remove(connection);
        LogSendItem(QString(), 2,
                    QStringLiteral("Listen notice from ") + connection->peerAddress());
        connection->send(QStringLiteral("Ok Reply"));
        connection->close();
        if (!lastCollection_.isValid() || lastCollection_.elapsed() >= collectionGap)
            collect();
        else if (!folded_.isActive())
            folded_.start(static_cast<int>(collectionGap - lastCollection_.elapsed()));
        return;
    }
    if (count <= 0) return;
    // Anything else stays unanswered; a peer that keeps talking is no notice.
    o.received += count;
    o.lastActive = ++activity_;
    if (o.received > NoticeLengthCap) {
        open_.remove(connection);
        connection->close();
        return;
    }
    if (auto* idle = connection->findChild<QTimer*>(QStringLiteral("idle"))) idle->start(idleLimit);
}

void FrmListen::collect() {
    // The replies the notice announces are asked for only where one could be kept; until then
    // the service keeps them, and the notice waits for room.
    if (!RoomForReplies()) {
        roomLook_.start(roomLook);
        return;
    }
    roomLook_.stop();
    lastCollection_.start();
    // No window: a collection started by a notice is a background one.
    for (qint16 server = 1; server <= 3; ++server) CollectReplies(false, server, 1, context_);
}

void FrmListen::addLogEntry(const QString& text) {
    log_.push_front(QDateTime::currentDateTime().toString(QStringLiteral("d/M/yy hh:mm - ")) +
                    text + QStringLiteral("\r\n"));
    while (static_cast<int>(log_.size()) > logEntryLimit) log_.pop_back();
    QString shown;
    for (const QString& entry : log_) shown += entry;
    TxtLog->setPlainText(shown);
}
