#pragma once
// The reply push listener: a hidden window listening on the account's reply port, where the SMS
// service announces waiting replies with "Reply Received"; each notice starts a collection from
// servers 1 to 3. Only the service's own hosts are answered.
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QWidget>

class QPlainTextEdit;

namespace platform::net {
class ServerSocket;
class ServerConnection;
}  // namespace platform::net

class FrmListen : public QWidget {
    Q_OBJECT
public:
    FrmListen();
    ~FrmListen() override;

    // Listens on CurrentAccount's reply port; a port that cannot be had is reported and the
    // window unloads.
    void AAAListen();
    void Unload();

    platform::net::ServerSocket* Server1 = nullptr;
    QPlainTextEdit* TxtLog = nullptr;

    // A connection that sends nothing for this long is closed.
    static void setIdleLimitMs(int ms);
    static int idleLimitMs();
    // A connection that sends more than this without the notice is closed.
    static constexpr int NoticeLengthCap = 64;

signals:
    // A connection was turned away (not from a server slot's address); for the log and tests.
    void refused(const QString& peerAddress);

private:
    void onAccepted(platform::net::ServerConnection* connection);
    void Server1_DataArrived(platform::net::ServerConnection* connection);
    void lookUpSlotHosts();
    bool fromServiceHost(const QString& peer) const;
    void addLogEntry(const QString& text);

    QList<QHostAddress> resolved_;  // addresses of the slots named by host name
    QHash<platform::net::ServerConnection*, int> received_;  // characters per open connection
    bool unloaded_ = false;
};
