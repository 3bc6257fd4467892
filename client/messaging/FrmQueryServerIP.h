#pragma once
// Asks the service where its servers are (request 05) and puts the answer into use as the
// three server slots.
#include <optional>

#include "client/messaging/accountrequest.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/serverlist.h"
#include "client/messaging/servicesettings.h"

namespace MSMS {

class ServerListRequest : public AccountRequest {
    Q_OBJECT
public:
    ServerListRequest(bool hide, ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();

protected:
    QString JobRequest() override { return QStringLiteral("05"); }
    void JobAnswer(const QString& answer) override;

private:
    bool ParseServerList(const QString& answer);
};

// A request made while one is under way starts again from the first slot, so its caller gets
// the list even when the earlier one has used up the usable slots.
ConversationQueue& ServerListRequests();

}  // namespace MSMS

class FrmQueryServerIP : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmQueryServerIP();

    // Always false; the list arrives later. The window is shown even with bHideMessages.
    bool AAAGetServerIPs(bool bHideMessages);

    // The service's server list (serverlist.h).
    static std::optional<MSMS::ServerSettings> ReadServerList(const QString& answer) {
        return MSMS::ReadServerList(answer);
    }

protected:
    // Shown even when its messages are hidden.
    bool ShowsFor(const MSMS::Conversation&) const override { return true; }
};
