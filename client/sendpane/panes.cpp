#include "client/sendpane/panes.h"

#include "client/mainwindow/frmSMSClient.h"
#include "client/reminders/FrmDateTimePick.h"
#include "client/sendpane/repliespane.h"
#include "client/sendpane/sendpane.h"
#include "client/sendpane/sentpane.h"
#include "platform/ui/messagebox.h"

namespace sendpane {

namespace {

SetupBoxesReader& boxesReader() {
    static SetupBoxesReader r;
    return r;
}

KivPanelProvider& kivProvider() {
    static KivPanelProvider p;
    return p;
}

DeliveryPicker& picker() {
    static DeliveryPicker p;
    return p;
}

}  // namespace

Panes::Panes(frmSMSClient& w) : QObject(&w) {
    setObjectName(QStringLiteral("SendPanes"));
    send = new SendPane(w);
    sent = new SentPane(w);
    replies = new RepliesPane(w);
}

Panes& Panes::of(frmSMSClient& w) {
    if (auto* p = w.findChild<Panes*>(QStringLiteral("SendPanes"), Qt::FindDirectChildrenOnly))
        return *p;
    return *new Panes(w);
}

void SetSetupBoxesReader(SetupBoxesReader reader) { boxesReader() = std::move(reader); }

void SetKivPanelProvider(KivPanelProvider provider) { kivProvider() = std::move(provider); }

KivSidePanel ProvideKivPanel(frmSMSClient& w) { return kivProvider() ? kivProvider()(w) : KivSidePanel{}; }

SetupBoxes ReadSetupBoxes(frmSMSClient& w) {
    if (boxesReader()) return boxesReader()(w);
    return {QString::number(w.account.AcNo), w.account.Password, w.account.SubAcPassword,
            w.account.CallBack};
}

bool SetupAccountNumber(const SetupBoxes& boxes, qint32& acNo, const QString& consequence) {
    bool numeric = false;
    const qint64 n = boxes.user.trimmed().toLongLong(&numeric);
    if (numeric && n >= 0 && n <= 9999999) {
        acNo = static_cast<qint32>(n);
        return true;
    }
    platform::ui::MsgBox(QStringLiteral("The account number \"%1\" of the Account Setup is not a "
                                        "number of up to 7 digits, so %2")
                             .arg(boxes.user.trimmed(), consequence),
                         platform::ui::OKOnly | platform::ui::Exclamation);
    return false;
}

void SetDeliveryPicker(DeliveryPicker p) { picker() = std::move(p); }

QDateTime PickDeliveryTime() {
    if (picker()) return picker()();
    return FrmDateTimePick::AAASelectDate();
}

void PaneWindows::VSFGAddressList_LoadGrid(frmSMSClient& w) {
    Panes::of(w).send->VSFGAddressList_LoadGrid();
}
void PaneWindows::VSFGSent_Load(frmSMSClient& w) { Panes::of(w).sent->VSFGSent_Load(); }
void PaneWindows::VSFGReplies_LoadGrid(frmSMSClient& w, bool bNoShowTrayBubble) {
    Panes::of(w).replies->VSFGReplies_LoadGrid(bNoShowTrayBubble);
}
void PaneWindows::ReplyAdd2Recentlist(frmSMSClient& w, const QString& phone, const QString& name,
                                      qint32 replyId, const QDateTime& received, bool read,
                                      bool addToTop) {
    Panes::of(w).send->ReplyAdd2Recentlist(phone, name, replyId, received, read, addToTop);
}
void PaneWindows::AAAClearAfterSend(frmSMSClient& w, bool bSentSuccess) {
    Panes::of(w).send->AAAClearAfterSend(bSentSuccess);
}
void PaneWindows::MnuContactListAddressBook(frmSMSClient& w) {
    Panes::of(w).send->MnuContactListAddressBook();
}
void PaneWindows::MnuContactListKiv(frmSMSClient& w) { Panes::of(w).send->MnuContactListKiv(); }
void PaneWindows::AAAAdd2Send2List(frmSMSClient& w, const QString& strB, qint32 contactId) {
    Panes::of(w).send->AAAAdd2Send2List(strB, contactId);
}
bool PaneWindows::AAACheckSend2List4Duplicate(frmSMSClient& w, const QString& strA) {
    return Panes::of(w).send->AAACheckSend2List4Duplicate(strA);
}
void PaneWindows::CboSend2ListTitle(frmSMSClient& w) { Panes::of(w).send->CboSend2ListTitle(); }
bool PaneWindows::AAAMessagePresentToSendTest(frmSMSClient& w) {
    return Panes::of(w).send->AAAMessagePresentToSendTest();
}
QString PaneWindows::RecipientListAutoSignText(frmSMSClient& w, qint32 contactId,
                                               const QString& strCurrentMessage) {
    return Panes::of(w).send->RecipientListAutoSignText(contactId, strCurrentMessage);
}
void PaneWindows::LoadSetupAddressbook(frmSMSClient& w) {
    Panes::of(w).send->LoadSetupAddressbook();
}
void PaneWindows::AAAReply2Grid(frmSMSClient& w, const QString& strMessage) {
    Panes::of(w).replies->AAAReply2Grid(strMessage);
}
qint32 PaneWindows::AAACountUnreadReplies(frmSMSClient& w) {
    return Panes::of(w).replies->AAACountUnreadReplies();
}
void PaneWindows::SentItemsStatusCheck(frmSMSClient& w) {
    Panes::of(w).sent->SentItemsStatusCheck();
}

}  // namespace sendpane
