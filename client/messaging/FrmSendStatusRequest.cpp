#include "client/messaging/FrmSendStatusRequest.h"

#include <QDateTime>

#include "client/messaging/hosts.h"
#include "client/records/clsSentItem.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;

namespace {

FrameProfile statusProfile() {
    FrameProfile p = DetailsProfile();
    p.show = FrameProfile::Show::Never;
    p.portOffset = 1;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.timeoutEarly = {ErrorRule::NextSlot, {}, errorNo, {}, ui::OKOnly, true};
    p.other = {ErrorRule::Hide, {}, errorNo, QStringLiteral("Status Check Fail"), ui::OKOnly, true};
    return p;
}

}  // namespace

FrmSendStatusRequest::FrmSendStatusRequest()
    : DetailsRequestWindow(statusProfile(), LoginAnswerRules{false, true, true}) {
    ui::Forms::track(this);
}

QString FrmSendStatusRequest::StatusText(const QString& answer) {
    QString status = answer.mid(5);
    status.remove(QStringLiteral("STATUS reported as :"));
    return status;
}

void FrmSendStatusRequest::AAASendStatusRequest(bool hide, const QString& strMessage, qint32 LMsgID,
                                                qint32 lDbSentItemRecordNo,
                                                const QString& strToName) {
    Q_UNUSED(lDbSentItemRecordNo);
    recordNo_ = LMsgID;
    request_ = strMessage;
    toName_ = strToName;
    Begin(hide, false);
}

void FrmSendStatusRequest::JobAnswer(const QString& answer) {
    QPointer<FrmSendStatusRequest> self(this);
    if (answer.mid(3, 2).toUpper() == QLatin1String("OK")) {
        clsSentItem item;
        if (item.LoadEntry(recordNo_, 0)) {
            item.Status(StatusText(answer));
            item.StatusUpdateDate(QDateTime::currentDateTime());
            item.Save();
        }
        SetCaption(answer);
        if (!bHideMessages() && messaging::MainWindowLoaded())
            if (auto* w = messaging::MainWindow()) w->VSFGSent_Load();
        messaging::ServiceContacted() = true;
        if (!self || !Pump()) return;
    }
    CloseIfConnected();
    Unload();
}
