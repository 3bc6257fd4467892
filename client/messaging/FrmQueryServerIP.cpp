#include "client/messaging/FrmQueryServerIP.h"

#include <QHostAddress>
#include <QProgressBar>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/numbertext.h"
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
    p.aborted = {ErrorRule::Stay, {}, errorNo, {}, ui::AbortRetryIgnore, false};
    p.other = {ErrorRule::NextSlot, {}, {}, {}, 0, false};
    return p;
}

ServerListRequest::ServerListRequest(bool hide, ConversationContext context, QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{false}, hide, std::move(context), parent) {}

ConversationQueue& MSMS::ServerListRequests() {
    static auto* queue = new ConversationQueue(Reentry::Restart);
    return *queue;
}

FrmQueryServerIP::FrmQueryServerIP() : RequestWindow(ServerListRequest::Profile(), WatchOnly{}) {
    FollowQueue(ServerListRequests());
}

bool FrmQueryServerIP::AAAGetServerIPs(bool hide) {
    const ConversationContext context = requestContext();
    ServerListRequests().submit(
        [=]() -> Conversation* { return new ServerListRequest(hide, context); });
    return false;
}

std::optional<ServerSettings> FrmQueryServerIP::ReadServerList(const QString& answer) {
    static const char* const labels[] = {"IP1 ", "PRT1 ", "IP2 ", "PRT2 ", "IP3 ", "PRT3 "};
    qsizetype at[6];
    for (int i = 0; i < 6; ++i) {
        at[i] = answer.indexOf(QLatin1String(labels[i]));
        if (at[i] < 0 || (i > 0 && at[i] <= at[i - 1])) return std::nullopt;
    }
    QString values[6];
    for (int i = 0; i < 6; ++i) {
        // The value runs from the label (without its blank) to the next label.
        const qsizetype from = at[i] + qstrlen(labels[i]) - 1;
        values[i] = i < 5 ? answer.mid(from, at[i + 1] - from) : answer.mid(from);
    }
    ServerSettings s;
    QString* hosts[3] = {&s.S1, &s.S2, &s.S3};
    qint32* ports[3] = {&s.P1, &s.P2, &s.P3};
    for (int slot = 0; slot < 3; ++slot) {
        const QString host = values[2 * slot].trimmed();
        const double port = LeadingNumber(values[2 * slot + 1]);
        // A service with fewer servers names the rest as unused (the unspecified address), as
        // the client's own default does; slot 1 must be a server.
        const bool unspecified = QHostAddress(host) == QHostAddress::AnyIPv4 ||
                                 QHostAddress(host) == QHostAddress::AnyIPv6;
        if (slot > 0 && unspecified) {
            *hosts[slot] = QStringLiteral("0.0.0.0");
            *ports[slot] = 0;
            continue;
        }
        if (unspecified) return std::nullopt;
        if (host.size() < 7 || host.size() > 255 || port < 1 || port > 65535) return std::nullopt;
        *hosts[slot] = host;
        *ports[slot] = ToInt32(port);
        if (*ports[slot] < 1 || *ports[slot] > 65535) return std::nullopt;
    }
    return s;
}

bool ServerListRequest::ParseServerList(const QString& answer) {
    auto list = FrmQueryServerIP::ReadServerList(answer);
    if (list) {
        // A slot the service names unused keeps a working server of the user's: it may be one
        // the user set up, and an empty slot serves nobody.
        const ServerTableSlots& current = *context().servers;
        if (list->P2 == 0 && current[2].usable()) {
            list->S2 = current[2].Host;
            list->P2 = current[2].Port;
        }
        if (list->P3 == 0 && current[3].usable()) {
            list->S3 = current[3].Host;
            list->P3 = current[3].Port;
        }
    }
    if (!list) {
        LogBatchError(
            QString(), 205,
            QStringLiteral("Server list not used, the connection settings stay as they were: ") +
                answer);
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
        if (self && !isOver()) AwaitAnswer();
        return;
    }
    if (!AnswerOk(answer)) {
        AwaitAnswer();
        return;
    }
    SetCaption(QStringLiteral("Request successful."));
    if (!Pump()) return;
    if (ParseServerList(answer))
        Report(QStringLiteral("Server connection details check was successful."), ui::Information);
    else
        Report(QStringLiteral("The server list the service sent could not be read. "
                              "The connection settings were not changed."),
               ui::Exclamation);
    if (self && !isOver()) CloseIfConnected();
}
