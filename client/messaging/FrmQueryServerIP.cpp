/*
 * Defines the server-list request and its window. ServerListRequest sends request 05 with a
 * profile based on the details profile and checks the answer code. Once the whole answer has
 * arrived it reads the list, saves it and tells the windows that the service settings changed.
 * Requests go through one shared queue that restarts on reentry; FrmQueryServerIP only follows
 * that queue.
 */
#include "client/messaging/FrmQueryServerIP.h"

#include <QProgressBar>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/serverlist.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;

FrameProfile ServerListRequest::Profile() {
    FrameProfile p = DetailsProfile();
    p.loadLog.clear();
    p.unloadLog = QStringLiteral("FrmQueryIP UnLoad");
    p.traceTag = QStringLiteral("QueryIP");
    p.connectingCaption = QStringLiteral("Connecting %1");
    p.stateConnectingCaption = QStringLiteral("Connection %1  State = Connecting");
    p.unusable = FrameProfile::Unusable::ReportAndEnd;
    p.onClosed = FrameProfile::OnClosed::UnloadInJob;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    // Aborted errors keep the current slot and are shown with their number and description; any
    // other error moves on to the next slot.
    p.aborted = {ErrorRule::Stay, {}, errorNo, {}, ui::AbortRetryIgnore, false};
    p.other = {ErrorRule::NextSlot, {}, {}, {}, 0, false};
    return p;
}

ServerListRequest::ServerListRequest(bool hide, ConversationContext context, QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{false}, hide, std::move(context), parent) {}

ConversationQueue& MSMS::ServerListRequests() {
    // Built on the first call and never deleted, so it outlives every window that follows it.
    static auto* queue = new ConversationQueue(Reentry::Restart);
    return *queue;
}

FrmQueryServerIP::FrmQueryServerIP() : RequestWindow(ServerListRequest::Profile(), WatchOnly{}) {
    FollowQueue(ServerListRequests());
}

bool FrmQueryServerIP::AAAGetServerIPs(bool hide) {
    const ConversationContext context = requestContext();
    // The factory copies hide and the context taken now, so the request serves that account
    // whenever the queue builds it.
    ServerListRequests().submit(
        [=]() -> Conversation* { return new ServerListRequest(hide, context); });
    return false;
}

bool ServerListRequest::ParseServerList(const QString& answer) {
    auto list = ReadServerList(answer);
    if (list) {
        // A slot the service names unused keeps a working server of the user's: it may be one
        // the user set up, and an empty slot serves nobody.
        const ServerTableSlots& current = *context().servers;
        // Slot 1 always comes from the list; for example, a list with P2 = 0 while the user's slot
        // 2 is usable keeps that slot's host and port.
        if (list->P2 == 0 && current[2].usable()) {
            list->S2 = current[2].Host;
            list->P2 = current[2].Port;
        }
        if (list->P3 == 0 && current[3].usable()) {
            list->S3 = current[3].Host;
            list->P3 = current[3].Port;
        }
    }
    // An unreadable list leaves the saved settings untouched and is logged.
    if (!list) {
        LogBatchError(
            QString(), 205,
            QStringLiteral("Server list not used, the connection settings stay as they were: ") +
                ServiceTextForLog(answer));
        return false;
    }
    SaveServerSettings(*list);
    hosts().tell(&messaging::WindowNotices::serviceSettingsChanged);
    return true;
}

void ServerListRequest::JobAnswer(const QString& answer) {
    QPointer<ServerListRequest> self(this);
    SetProgress(2);
    if (ResponseCode(answer) != 5) {
        Report(QStringLiteral("Communication Error"));
        // Report may end or destroy the request, so it waits again only if it survives and is not
        // over.
        if (self && !isOver()) AwaitAnswer();
        return;
    }
    if (!AnswerOk(answer)) {
        AwaitAnswer();
        return;
    }
    SetCaption(QStringLiteral("Request successful."));
    if (!Pump()) return;
    // The last slot's port may still be coming: the list is read once its answer has ended.
    EndAfterAnswer(Outcome::Done, [this](const QString& whole) {
        if (ParseServerList(whole))
            Report(QStringLiteral("Server connection details check was successful."),
                   ui::Information);
        else
            Report(QStringLiteral("The server list the service sent could not be read. "
                                  "The connection settings were not changed."),
                   ui::Exclamation);
    });
}
