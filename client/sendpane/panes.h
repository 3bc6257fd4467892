#pragma once
// The contents of the main window's Send, Sent Messages and Replies panes, built into the
// frames the window keeps for them on first use, and the seam through which the window
// reaches them.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>

#include "client/mainwindow/otherwindows.h"

class QLabel;
class QWidget;
class frmSMSClient;

namespace sendpane {

class SendPane;
class SentPane;
class RepliesPane;

// The three panes of one main window; they live as long as the window.
class Panes : public QObject {
    Q_OBJECT
public:
    // The window's panes, built the first time they are asked for.
    static Panes& of(frmSMSClient& w);

    SendPane* send = nullptr;
    SentPane* sent = nullptr;
    RepliesPane* replies = nullptr;

private:
    explicit Panes(frmSMSClient& w);
};

// The Setup pane's account boxes as they stand now: sends, cancels and status requests use
// them even when not saved. Until that pane installs its reader, the settings last loaded.
struct SetupBoxes {
    QString user;
    QString password;
    QString subAcPassword;
    QString callback;
};
using SetupBoxesReader = std::function<SetupBoxes(frmSMSClient&)>;
void SetSetupBoxesReader(SetupBoxesReader reader);  // empty: the default
SetupBoxes ReadSetupBoxes(frmSMSClient& w);
// The account number of the boxes as a whole number of up to 7 digits. Otherwise a box names
// the text and says `consequence`, and the result is false.
bool SetupAccountNumber(const SetupBoxes& boxes, qint32& acNo, const QString& consequence);

// The practice product's side panel (database link, client chooser, reminder windows), which
// the Setup pane builds; the side list shows it and keeps its database label. Without one the
// side list shows only the database's name.
struct KivSidePanel {
    QWidget* panel = nullptr;
    QLabel* database = nullptr;
};
using KivPanelProvider = std::function<KivSidePanel(frmSMSClient&)>;
void SetKivPanelProvider(KivPanelProvider provider);  // empty: none
KivSidePanel ProvideKivPanel(frmSMSClient& w);

// The delivery date and time dialog: the moment chosen, or an invalid value when cancelled
// (the dialog stores the zone chosen as SMS\TimeZone). By default FrmDateTimePick.
using DeliveryPicker = std::function<QDateTime()>;
void SetDeliveryPicker(DeliveryPicker picker);  // empty: the default
QDateTime PickDeliveryTime();

// The main window's members that belong to these panes.
class PaneWindows : public virtual mainwindow::OtherWindows {
public:
    void VSFGAddressList_LoadGrid(frmSMSClient& w) override;
    void VSFGSent_Load(frmSMSClient& w) override;
    void VSFGReplies_LoadGrid(frmSMSClient& w, bool bNoShowTrayBubble) override;
    void ReplyAdd2Recentlist(frmSMSClient& w, const QString& phone, const QString& name,
                             qint32 replyId, const QDateTime& received, bool read,
                             bool addToTop) override;
    void AAAClearAfterSend(frmSMSClient& w, bool bSentSuccess) override;
    void MnuContactListAddressBook(frmSMSClient& w) override;
    void MnuContactListKiv(frmSMSClient& w) override;
    void AAAAdd2Send2List(frmSMSClient& w, const QString& strB, qint32 contactId) override;
    bool AAACheckSend2List4Duplicate(frmSMSClient& w, const QString& strA) override;
    void CboSend2ListTitle(frmSMSClient& w) override;
    bool AAAMessagePresentToSendTest(frmSMSClient& w) override;
    QString RecipientListAutoSignText(frmSMSClient& w, qint32 contactId,
                                      const QString& strCurrentMessage) override;
    void LoadSetupAddressbook(frmSMSClient& w) override;
    void AAAReply2Grid(frmSMSClient& w, const QString& strMessage) override;
    qint32 AAACountUnreadReplies(frmSMSClient& w) override;
    void SentItemsStatusCheck(frmSMSClient& w) override;
};

}  // namespace sendpane
