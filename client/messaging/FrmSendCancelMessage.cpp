#include "client/messaging/FrmSendCancelMessage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTimer>
#include <deque>

#include "client/messaging/hosts.h"
#include "client/records/clsSentItem.h"
#include "client/records/programend.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;

namespace {

// Cancels asked for while the window was busy with another, in the order they came.
struct WaitingCancel {
    bool hide;
    QString line;
    qint32 msgId;
    qint32 key;
};
std::deque<WaitingCancel>& waiting() {
    static std::deque<WaitingCancel> calls;
    return calls;
}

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
    if (mode_ != 0 && !isUnloaded()) {
        // Taking over the busy window would drop the cancel under way, whose answer may
        // already be on its way: its row would never show the cancellation.
        waiting().push_back({hide, strMessage, LMsgID, lDbSentItemRecordNo});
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

void FrmSendCancelMessage::Unloading() {
    if (waiting().empty()) return;
    if (records::ProgramEnding()) {
        waiting().clear();
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (waiting().empty()) return;
        const WaitingCancel next = waiting().front();
        waiting().pop_front();
        platform::ui::Forms::instance<FrmSendCancelMessage>()->AAASendCancelMessage(
            next.hide, next.line, next.msgId, next.key);
    });
}
