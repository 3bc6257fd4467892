#pragma once
// The reply settings upload (request 07) and its window. The upload runs with or without the
// window, one at a time (ReplySettingsUploads()).
#include <QString>

#include "client/messaging/accountrequest.h"
#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/servicesettings.h"

namespace MMessageBuild {
// The reply handling of the account as request 07 carries it after "07 ".
QString BuildReplySettingsRecord(
    const MSMS::CurrentAccountValues& account = MSMS::CurrentAccount());
}  // namespace MMessageBuild

namespace MSMS {

class ReplySettingsUpload : public AccountRequest {
    Q_OBJECT
public:
    // iServer2Use 0: every slot; n: server n only.
    ReplySettingsUpload(bool hide, qint16 iServer2Use, ConversationContext context,
                        QObject* parent = nullptr);
    static FrameProfile Profile();

protected:
    QString JobRequest() override;
    void JobAnswer(const QString& answer) override;
    void SocketError(int code, const QString& text) override;
    void Ending() override { CloseIfConnected(); }
};

// A call made before the running upload has sent its request starts it again with the new
// values; one made after waits and uploads the settings once more when it has ended.
ConversationQueue& ReplySettingsUploads();
void SendMySettings(bool bHideMessages, qint16 iServer2Use,
                    const ConversationContext& context = ConversationContext::Program());

}  // namespace MSMS

class FrmSendMyDetails : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendMyDetails();

    // iServer2Use 0: every slot; n: server n only.
    qint16 AAASendMySettings(bool bHideMessages, qint16 iServer2Use);
};
