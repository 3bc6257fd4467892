#pragma once
// Asks the service where its servers are (request 05) and puts the answer into use as the
// three server slots.
#include <optional>

#include "client/messaging/accountrequest.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"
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

    // The six values of an answer "05 Ok IP1 host PRT1 port IP2 ... PRT3 port". Nothing when a
    // label is missing or out of order, a host is not 7 to 255 characters or a port is not 1
    // to 65535, or slot 1 names the unspecified address: such a list must not move the
    // account's traffic anywhere. Slots 2 and 3 naming it come back as 0.0.0.0 port 0.
    static std::optional<MSMS::ServerSettings> ReadServerList(const QString& answer);

protected:
    // Shown even when its messages are hidden.
    bool ShowsFor(const MSMS::Conversation&) const override { return true; }
};
