#include "client/messaging/FrmSendCancelMessage.h"

#include <QLocale>

#include "client/messaging/hosts.h"
#include "client/records/clsSentItem.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;

namespace {

FrameProfile cancelProfile() {
    FrameProfile p = DetailsProfile();
    p.portOffset = 1;
    return p;
}

}  // namespace

FrmSendCancelMessage::FrmSendCancelMessage()
    : DetailsRequestWindow(cancelProfile(), LoginAnswerRules{true, true, true}) {}

QString FrmSendCancelMessage::CancelledStatus(const QDateTime& when) {
    return QStringLiteral("Send Cancelled ") +
           QLocale().toString(when, QStringLiteral("d/MMM/yyyy hh:mm AP"));
}

void FrmSendCancelMessage::AAASendCancelMessage(bool hide, const QString& strMessage, qint32 LMsgID,
                                                qint32 lDbSentItemRecordNo) {
    if (Busy()) {
        // Taking over the busy window would drop the cancel under way, whose answer may
        // already be on its way: its row would never show the cancellation.
        Follow([=] {
            platform::ui::Forms::instance<FrmSendCancelMessage>()->AAASendCancelMessage(
                hide, strMessage, LMsgID, lDbSentItemRecordNo);
        });
        return;
    }
    msgId_ = LMsgID;
    recordKey_ = lDbSentItemRecordNo;
    request_ = strMessage;
    Begin(hide, true);
}

void FrmSendCancelMessage::JobAnswer(const QString& answer) {
    QPointer<FrmSendCancelMessage> self(this);
    if (AnswerOk(answer)) {
        clsSentItem item;
        if (item.LoadEntry(recordKey_ > 0 ? recordKey_ : 0, msgId_)) {
            const QDateTime now = QDateTime::currentDateTime();
            item.Status(CancelledStatus(now));
            item.StatusUpdateDate(now);
            item.Save();
        }
        SetCaption(QStringLiteral("Message Send Cancelled"));
        if (messaging::MainWindowLoaded())
            if (auto* w = messaging::MainWindow()) w->VSFGSent_Load();
        messaging::ServiceContacted() = true;
        if (!self || !Pump()) return;
    }
    CloseIfConnected();
    Box(AnswerRest(answer), ui::Exclamation, QString(), true);
    if (self) Unload();
}

void FrmSendCancelMessage::Unloading() { StartFollowing(); }
