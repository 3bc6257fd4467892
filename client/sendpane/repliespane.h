#pragma once
// The Replies pane: the replies of the signed-in account, newest first, unread ones marked;
// opening, deleting, marking read, answering the sender, asking the service for new replies,
// export, and the unread count shown on the Replies tab, in the tray tip and by the flash.
#include <QObject>
#include <QString>

class frmSMSClient;
class QPlainTextEdit;
class QPushButton;

namespace sendpane {

class HistoryGrid;

class RepliesPane : public QObject {
    Q_OBJECT
public:
    explicit RepliesPane(frmSMSClient& w);

    void VSFGReplies_LoadGrid(bool bNoShowTrayBubble);
    qint32 AAACountUnreadReplies();
    void AAAReply2Grid(const QString& strMessage);
    void VSFGReplies_ShowSelected();
    void VSFGReplies_OpenReply();
    void MyButton9_Click();   // Delete Selected Reply
    void MyButton10_Click();  // Delete All Replies
    void MyButton11_Click();  // Mark All As Read
    void MyButton14_Click();  // Reply
    void BtnReplyExport_Click();

    HistoryGrid* VSFGReplies;
    QPlainTextEdit* TxtReply;
    QPushButton *MyButton9, *MyButton10, *MyButton11, *MyButton14, *Command9, *BtnReplyExport;

    static inline const QString ExportPrefix = QStringLiteral("Replies_log_");
    static inline const QString IdleCaption = QStringLiteral("      Replies     ");

private:
    bool unreadValue(int row) const;
    void markRead(int row);
    void balloon(int unread);
    frmSMSClient& w_;
};

}  // namespace sendpane
