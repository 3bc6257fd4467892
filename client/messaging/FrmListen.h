#pragma once
// The reply push listener: a hidden window listening on the account's reply port, where the SMS
// service announces waiting replies with "Reply Received"; each notice starts a collection from
// servers 1 to 3, with no window. A notice is taken from any address: it only starts a collection
// from the user's own servers. Anyone on the network can reach the port, so what anyone can make
// it do is bounded: a notice from one of the service's own server addresses is answered "Ok
// Reply" and collects at most once every few seconds; one from any other address gets no answer
// (nothing tells a scanner what listens here) and collects at most once a minute. Connections
// are capped in number (strangers' go first) and in lifetime, and other addresses' doings reach
// the send log in one counting line a minute at most, so they never push her lines out. A notice
// that comes while no store could keep a reply asks for none: the user is told once, and the
// collection is made as soon as there is room again.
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
    // Connections open at once; at the cap the one idle longest is closed for a new one, another
    // address's before the service's.
    static constexpr int ConnectionCap = 32;
    // A connection is closed this long after it came, whatever it sends.
    static void setLifetimeLimitMs(int ms);
    // The service's notices start at most one collection in this time; later ones fold into one
    // that follows.
    static void setCollectionGapMs(int ms);
    // Other addresses' notices start at most one collection in this time, folded alike.
    static void setStrangerGapMs(int ms);
    // What other addresses did is written to the send log in one line per this time at most.
    static void setStrangerLogGapMs(int ms);
    // Entries the on-screen log keeps, newest first.
    static void setLogEntryLimit(int entries);
    // How often a notice that found no room to keep replies looks for room again.
    static void setRoomLookMs(int ms);
    // Whether a collection is still to start for notices that came: folded into one that
    // follows, or waiting for room to keep the replies.
    bool collectionWaiting() const {
        return folded_.isActive() || strangerFolded_.isActive() || roomLook_.isActive();
    }

private:
    void onAccepted(platform::net::ServerConnection* connection);
    void Server1_DataArrived(platform::net::ServerConnection* connection);
    void addLogEntry(const QString& text, bool fromService);
    void collect();
    // Whether the address is one of the service's servers' (as named in the slots, names looked
    // up in the background and kept a while).
    bool fromService(const QString& address);
    // Counts what another address did, and writes the count once its minute allows.
    void countStranger(const QString& address, int connections, int notices, int closed);
    void writeStrangerLine();

    struct Open {
        int received = 0;       // characters so far
        QString text;           // what came so far, while it may still be the notice
        qint64 lastActive = 0;  // `activity_` when it connected or last sent
    };
    QHash<platform::net::ServerConnection*, Open> open_;
    QHash<platform::net::ServerConnection*, bool> service_;  // whether from a service address
    qint64 activity_ = 0;
    struct Entry {
        QString text;
        bool fromService = false;
    };
    std::deque<Entry> log_;  // newest first
    QElapsedTimer lastCollection_;
    QElapsedTimer lastStrangerCollection_;
    QTimer folded_;  // a collection for the notices that came within the gap
    QTimer strangerFolded_;  // the same for other addresses' notices
    // Looked-up addresses of the slots' host names, and when each was looked up.
    QHash<QString, QList<QString>> resolved_;
    QHash<QString, qint64> lookedUp_;
    QElapsedTimer clock_;
    // What other addresses did since the last line about them.
    struct StrangerCount {
        int connections = 0, notices = 0, closed = 0;
        QString last;
    } strangers_;
    QElapsedTimer lastStrangerLine_;
    QTimer strangerLine_;
    QTimer roomLook_;  // a notice waits for room to keep its replies
    MSMS::ConversationContext context_ = MSMS::ConversationContext::Program();
    bool unloaded_ = false;
};
