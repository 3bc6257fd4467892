/*
 * Runs one delivery status check. The window only watches a DeliveryStatusCheck, which logs in and
 * sends the caller's request. When the answer reads "Ok" in any case, the check writes the status
 * text into the sent item's row. Later pieces that extend the answer rewrite the row with the
 * longer text.
 */
#include "client/messaging/FrmSendStatusRequest.h"

#include <QDateTime>
#include <QPointer>

#include "client/messaging/hosts.h"
#include "client/records/clsSentItem.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;

namespace MSMS {

FrameProfile DeliveryStatusCheck::Profile() {
    // Starts from the account requests' profile. The check is never shown and uses port offset 1.
    // An early time-out and any other error prompt with the error number.
    FrameProfile p = DetailsProfile();
    p.show = FrameProfile::Show::Never;
    p.portOffset = 1;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.timeoutEarly = {ErrorRule::NextSlot, {}, errorNo, {}, ui::OKOnly, true};
    p.other = {ErrorRule::Hide, {}, errorNo, QStringLiteral("Status Check Fail"), ui::OKOnly, true};
    return p;
}

DeliveryStatusCheck::DeliveryStatusCheck(bool hide, QString request, qint32 recordNo,
                                         ConversationContext context, QObject* parent)
    : AccountRequest(Profile(), LoginAnswerRules{true}, hide, std::move(context), parent),
      request_(std::move(request)),
      recordNo_(recordNo) {}

void DeliveryStatusCheck::StoreStatus(const QString& answer) {
    clsSentItem item;
    // A row that fails to load is left as it was, yet the answer still counts as stored and its
    // caption is shown.
    if (item.LoadEntry(recordNo_, 0)) {
        item.Status(FrmSendStatusRequest::StatusText(answer));
        item.StatusUpdateDate(context().clock());
        item.Save();
    }
    stored_ = true;
    SetCaption(answer);
    if (!hidden()) hosts().tell(&messaging::WindowNotices::sentItemsChanged);
}

void DeliveryStatusCheck::JobAnswer(const QString& answer) {
    // The guard is read after StoreStatus and before Pump, so the method stops if this object was
    // destroyed meanwhile.
    QPointer<DeliveryStatusCheck> self(this);
    if (ReadAnswerHead(answer).ok(Qt::CaseInsensitive)) {
        StoreStatus(answer);
        messaging::ServiceContacted() = true;
        if (!self || !Pump()) return;
    }
    // A refused answer ends as Done, and so does an accepted one once Pump succeeds.
    EndAfterAnswer(Outcome::Done);
}

// The status text came in pieces: the row gets all of it, once it is more than a piece of the
// label in front of it.
void DeliveryStatusCheck::AnswerContinued(const QString& answer, const QString& rest) {
    AccountRequest::AnswerContinued(answer, rest);
    if (stored_ && !CutInFixedParts(answer, u"31")) StoreStatus(answer);
}

}  // namespace MSMS

using namespace MSMS;

FrmSendStatusRequest::FrmSendStatusRequest()
    : RequestWindow(DeliveryStatusCheck::Profile(), WatchOnly{}) {
    ui::Forms::track(this);
}

QString FrmSendStatusRequest::StatusText(const QString& answer) {
    // Example: "31 OK STATUS reported as :Delivered" gives " Delivered". The leading blank stays,
    // since this value is not trimmed.
    return MSMS::AnswerValue(answer, u"31");
}

void FrmSendStatusRequest::AAASendStatusRequest(bool hide, const QString& strMessage, qint32 LMsgID,
                                                qint32 lDbSentItemRecordNo,
                                                const QString& strToName) {
    Q_UNUSED(lDbSentItemRecordNo);
    Q_UNUSED(strToName);
    // Each window asks about its own message: requests run side by side, not in turn.
    auto* check = new DeliveryStatusCheck(hide, strMessage, LMsgID, requestContext(), this);
    Watch(check);
    check->Start();
}
