#pragma once
// The reply push listener: a hidden window listening on the account's reply port, where the SMS
// service announces waiting replies with "Reply Received"; each notice starts a collection from
// servers 1 to 3, with no window. A notice is taken from any address: it only starts a collection
// from the user's own servers, at most one every few seconds. A notice that comes while no store
// could keep a reply asks for none: the user is told once, and the collection is made as soon as
// there is room again.
#include <QElapsedTimer>
#include <QHash>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>

#include "client/messaging/conversation.h"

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

    // The account whose reply port it listens on and whose replies a notice collects; the
    // program's signed-in account unless given another.
    void UseContext(const MSMS::ConversationContext& context) { context_ = context; }

    // Listens on the account's reply port; a port that cannot be had is reported and the
    // window unloads.
    void AAAListen();
    void Unload();

    platform::net::ServerSocket* Server1 = nullptr;
    QPlainTextEdit* TxtLog = nullptr;

    // A connection that sends nothing for this long is closed.
    static void setIdleLimitMs(int ms);
    static int idleLimitMs();
    // A connection that sends more than this without the notice is closed; no more of a read
    // than this is logged.
    static constexpr int NoticeLengthCap = 64;
    // Connections open at once; at the cap the one idle longest is closed for a new one.
    static constexpr int ConnectionCap = 32;
    // Notices start at most one collection in this time; later ones fold into one that follows.
    static void setCollectionGapMs(int ms);
    // Entries the on-screen log keeps, newest first.
    static void setLogEntryLimit(int entries);
    // How often a notice that found no room to keep replies looks for room again.
    static void setRoomLookMs(int ms);

private:
    void onAccepted(platform::net::ServerConnection* connection);
    void Server1_DataArrived(platform::net::ServerConnection* connection);
    void addLogEntry(const QString& text);
    void collect();

    struct Open {
        int received = 0;       // characters so far
        QString text;           // what came so far, while it may still be the notice
        qint64 lastActive = 0;  // `activity_` when it connected or last sent
    };
    QHash<platform::net::ServerConnection*, Open> open_;
    qint64 activity_ = 0;
    std::deque<QString> log_;
    QElapsedTimer lastCollection_;
    QTimer folded_;  // a collection for the notices that came within the gap
    QTimer roomLook_;  // a notice waits for room to keep its replies
    MSMS::ConversationContext context_ = MSMS::ConversationContext::Program();
    bool unloaded_ = false;
};
