#include "client/messaging/FrmListen.h"

#include <QDateTime>
#include <QHostInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/clientlogs.h"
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
const QString Notice = QStringLiteral("Reply Received");

bool isLoopbackName(const QString& host) {
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}
}  // namespace

void FrmListen::setIdleLimitMs(int ms) { idleLimit = ms; }
int FrmListen::idleLimitMs() { return idleLimit; }

FrmListen::FrmListen() : QWidget(nullptr, Qt::Tool) {
    setWindowTitle(QStringLiteral("Listening for messages"));
    TxtLog = new QPlainTextEdit(this);
    TxtLog->setObjectName(QStringLiteral("TxtLog"));
    TxtLog->setReadOnly(true);
    TxtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    TxtLog->setPlainText(QStringLiteral("Text1"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TxtLog);
    Server1 = new platform::net::ServerSocket(this);
    connect(Server1, &platform::net::ServerSocket::connectionAccepted, this, &FrmListen::onAccepted);
    connect(Server1, &platform::net::ServerSocket::dataArrived, this, &FrmListen::Server1_DataArrived);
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
    const int port = CurrentAccount().ReplyPort;
    lookUpSlotHosts();
    try {
        if (Server1->isListening() && Server1->port() != port) Server1->close();
        if (port < 0 || port > 65535)
            throw platform::RuntimeError(platform::net::wsa::AddressNotAvailable,
                                         platform::net::wsa::errorText(platform::net::wsa::AddressNotAvailable));
        Server1->listen(static_cast<quint16>(port));
        return;
    } catch (const platform::RuntimeError& e) {
        QPointer<FrmListen> self(this);
        try {
            if (e.number() == platform::net::wsa::AddressInUse)
                ui::MsgBox(QStringLiteral("Error with Message Direct Reply Receive setting \r\n"
                                          "Replies Connection Port already in use.\r\n"
                                          "Either change the message reply port setting or close the program\r\n"
                                          "using that port. Port Number = %1")
                               .arg(port),
                           ui::OKOnly, QStringLiteral("SMS Listen"));
            else
                ui::MsgBox(QStringLiteral("Error with Message Direct Reply Receive \r\n") + e.description(),
                           ui::OKOnly, QStringLiteral("SMS Listen"));
        } catch (...) {
        }
        if (self) Unload();
    }
}

// Host names of the slots are looked up without blocking; a notice from a named host that is
// not resolved yet is turned away like any foreign one.
void FrmListen::lookUpSlotHosts() {
    resolved_.clear();
    for (int slot = 1; slot <= ServerTableSlots::Count; ++slot) {
        const QString host = ServerTable()[slot].Host.trimmed();
        if (host.isEmpty() || !QHostAddress(host).isNull() || isLoopbackName(host)) continue;
        QPointer<FrmListen> self(this);
        QHostInfo::lookupHost(host, this, [self](const QHostInfo& info) {
            if (!self) return;
            for (const QHostAddress& a : info.addresses()) self->resolved_.append(a);
        });
    }
}

bool FrmListen::fromServiceHost(const QString& peerText) const {
    const QHostAddress peer(peerText);
    if (peer.isNull()) return false;
    for (int slot = 1; slot <= ServerTableSlots::Count; ++slot) {
        const QString host = ServerTable()[slot].Host.trimmed();
        if (host.isEmpty()) continue;
        const QHostAddress address(host);
        const bool loopbackSlot = isLoopbackName(host) || (!address.isNull() && address.isLoopback());
        if (loopbackSlot && peer.isLoopback()) return true;
        if (!address.isNull() && address.isEqual(peer, QHostAddress::TolerantConversion)) return true;
    }
    for (const QHostAddress& a : resolved_)
        if (a.isEqual(peer, QHostAddress::TolerantConversion) || (a.isLoopback() && peer.isLoopback()))
            return true;
    return false;
}

void FrmListen::onAccepted(ServerConnection* connection) {
    if (!fromServiceHost(connection->peerAddress())) {
        LogSendItem(QString(), 2,
                    QStringLiteral("Listen refused a connection from ") + connection->peerAddress());
        emit refused(connection->peerAddress());
        connection->close();
        return;
    }
    received_.insert(connection, 0);
    auto* idle = new QTimer(connection);
    idle->setObjectName(QStringLiteral("idle"));
    idle->setSingleShot(true);
    QPointer<ServerConnection> c(connection);
    connect(idle, &QTimer::timeout, this, [c] {
        if (c && c->isOpen()) c->close();
    });
    connect(connection, &ServerConnection::closed, this,
            [this](ServerConnection* gone) { received_.remove(gone); });
    idle->start(idleLimit);
}

void FrmListen::Server1_DataArrived(ServerConnection* connection) {
    if (!received_.contains(connection)) return;  // turned away
    int count = 0;
    const QString text = connection->receive(&count);
    addLogEntry(text);
    if (count > 0 && text == Notice) {
        received_.remove(connection);
        connection->send(QStringLiteral("Ok Reply"));
        connection->close();
        for (qint16 server = 1; server <= 3; ++server)
            ui::Forms::instance<FrmRepliesGet>()->AAAGetMyReplies(false, server, 1);
        return;
    }
    if (count <= 0) return;
    // Anything else stays unanswered; a peer that keeps talking is no notice.
    const int total = received_.value(connection) + count;
    received_.insert(connection, total);
    if (total > NoticeLengthCap) {
        received_.remove(connection);
        connection->close();
        return;
    }
    if (auto* idle = connection->findChild<QTimer*>(QStringLiteral("idle"))) idle->start(idleLimit);
}

void FrmListen::addLogEntry(const QString& text) {
    const QString entry = QDateTime::currentDateTime().toString(QStringLiteral("d/M/yy hh:mm - ")) +
                          text + QStringLiteral("\r\n");
    TxtLog->setPlainText(entry + TxtLog->toPlainText());
}
