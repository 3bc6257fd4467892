#pragma once
// The Send pane: the number and name boxes, the recipient list, the message editor with its
// counter, templates and auto-sign texts, the two send buttons, the contact side lists and the
// recent replies. Sends take the account from the Setup pane's boxes as they stand.
#include <QDateTime>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <vector>

#include "client/messaging/messagerecord.h"
#include "client/sendpane/sendtext.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QAction;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;

namespace messaging {
class BatchFollower;
}

namespace platform::ui {
class Grid;
}

namespace setuppane {
class SetupPane;
}

namespace sendpane {

class SendPane : public QObject {
    Q_OBJECT
public:
    SendPane(QWidget* parent, const setuppane::SetupPane& setup);

    // ---- Members the window and other windows call ----
    void AAAAdd2Send2List(const QString& strB, qint32 ContactID);
    bool AAACheckSend2List4Duplicate(const QString& strA) const;
    void AAAClearAfterSend(bool bSentSuccess);
    bool AAAMessagePresentToSendTest();
    void CboSend2ListTitle();
    QString RecipientListAutoSignText(qint32 lContactID, const QString& strCurrentMessage) const;
    void VSFGAddressList_LoadGrid();
    void ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 replyId,
                             const QDateTime& received, bool read, bool addToTop);
    void LoadSetupAddressbook();

    // ---- Commands of the pane ----
    void Command8_Click();   // Add Another Recipient
    void Command3_Click();   // Remove This Recipient
    void Command10_Click();  // Remove ALL Recipients
    void BtnClearMsg_Click();
    void BtnTemplates_Click();
    void Command2_Click();  // Send the Message
    void BtnScheduledSend_Click();
    void TxtNumber_Drop(const QString& text);
    void CboSend2List_Drop(const QString& text);
    void UpdateCounter();
    // Side lists.
    void MnuContactListAddressBook();
    void MnuContactListOutlook();
    void MnuContactListKiv();
    void MyButton2_Click();  // add the chosen address-book rows
    void VSFGAddresses_DblClick();
    QString AddressDragText() const;
    void MBtnAdd2ListOutlook_Click();
    void LoadOutlookList(bool showProgress);
    // Recent replies.
    void LstReplyMain_Click();
    void CmdReplyMain_Click();
    // A command that names the recipients itself (a Reply) clears a number and name left typed
    // in To Phone No. and To Name, which would otherwise go too.
    void ClearTypedRecipient();

    // The message box's text with its line breaks as CR LF.
    QString MessageText() const;
    AutoSignTexts WindowAutoSign() const;

    // Delivery moment of the send under way ("Send - Delayed Delivery"); invalid: now.
    QDateTime ScheduledDelivery;
    qint16 DeliveryTimeZone = 0;

    QWidget* vsElastic1;
    QCheckBox* ChkAutoSign[2];
    QLineEdit* TxtAutoSign[2];
    QTabWidget* vsIndexTab1;
    QPushButton* cmdDropDown;
    QLineEdit* TxtNumber;
    QLineEdit* TxtToName;
    QListWidget* CboSend2List;
    QLabel* LblCboSendListTitle;
    QPushButton *Command8, *Command3, *Command10;
    QPlainTextEdit* TxtMessage;
    QLabel* LblTypedSoFar;
    QPushButton *BtnClearMsg, *BtnTemplates, *Command2, *BtnScheduledSend, *CmdSuccessMessage;
    QStackedWidget* VseAddressBook;
    QTableWidget* VSFGAddresses;
    QPushButton *MyButton2, *MyButton5, *MyButton6;
    platform::ui::Grid* VSFAddressBook1;
    QPushButton *MBtnAdd2ListOutlook, *MBtnOutllokRefresh;
    QProgressBar* Pg1;
    QLabel* LblKivDatabase;
    QMenu* MnuContactLists;
    QAction *MnuAddressBook, *MnuOutlook, *MnuContactListKivItem;
    QListWidget* LstReplyMain;
    QPlainTextEdit* TxtReplyMain;
    QPushButton* CmdReplyMain;
    bool RecentListBusy = false;
    // A recipient entry's name kept beside it when the entry shows the number alone.
    static constexpr int ContactNameRole = Qt::UserRole + 1;
    // How long "Message Sent Successfully" stays when the user does not move on first.
    static constexpr int SuccessNoticeMs = 4000;
    // The message being written; empty while the text shown is the one just sent.
    QString MessageBeingWritten() const;

signals:
    // A recent reply was opened, and marked read when it was unread.
    void replyMarkedRead();
    void recentReplyViewed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The labels of the auto-sign rows, made with the message's commands, placed with them.
    struct MessageLabels {
        QLabel* sign = nullptr;
        QLabel* signNote = nullptr;
    };
    void build();
    void buildMessageBoxes();
    void buildContactTabs();
    QGroupBox* buildRecipients();
    MessageLabels buildMessageCommands();
    void buildSuccessNotice();
    // Tells her, at the box, that To Name took only its first characters.
    void tellNameCut();
    void buildSideLists();
    void buildAddressBookList();
    void buildOutlookList();
    void buildReplyTab();
    QWidget* buildRecentReplies();
    void placeParts(QGroupBox* to, const MessageLabels& labels, QWidget* recent);
    void connectCommands();
    void connectSideLists();
    void EndSuccessNotice();
    QString RecipientEntryText(int row) const;
    std::vector<int> chosenAddressRows() const;
    std::vector<MSMS::MessageRecord> BuildRecords(bool& refused);
    void SendMessageRecords(std::vector<MSMS::MessageRecord>& records);
    // A batch of the pane's broke off: when the kept outbox sends the rest of its messages on
    // its own, the recipients leave the pane, so that Send again cannot send them twice.
    void BatchBrokeOff(bool restGoesOn);
    void showPanel(int panel, const QString& caption);

    const setuppane::SetupPane& setup_;
    // The viewports whose events this pane takes, kept apart from their views: while a view
    // is being destroyed its viewport still reports events, and the view may not be asked.
    QPointer<QPlainTextEdit> messageBox_;  // the box may go before this object at unload
    QWidget* addressViewport_ = nullptr;
    std::vector<QPersistentModelIndex> addressChosen_;  // the address rows in selection order
    QPoint dragStart_;
    bool dragArmed_ = false;
    QTimer successShown_;
    QString sentText_;  // the text of the last batch sent from here
    messaging::BatchFollower* sending_ = nullptr;  // the pane's batches under way
    MessageParts announcedParts_;  // what the counter last told a screen reader
};

}  // namespace sendpane
