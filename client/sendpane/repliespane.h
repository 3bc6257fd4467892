#pragma once
// The Replies pane: the replies of the signed-in account, newest first, unread ones marked;
// opening, deleting, marking read, answering the sender, asking the service for new replies,
// export, and the unread count shown on the Replies tab, in the tray tip and by the flash.
#include <QObject>
#include <QString>
#include <QVariantList>

class QPlainTextEdit;
class QPushButton;

namespace platform::ui {
class CommandBars;
}
namespace platform::db {
class Connection;
}

namespace sendpane {

class HistoryGrid;
class SendPane;

class RepliesPane : public QObject {
    Q_OBJECT
public:
    // The ribbon's Replies tab shows the unread count; replies are answered on the Send pane.
    RepliesPane(QWidget* parent, platform::ui::CommandBars* ribbon, SendPane& send);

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

    QWidget* vsElastic3;
    HistoryGrid* VSFGReplies;
    QPlainTextEdit* TxtReply;
    QPushButton *MyButton9, *MyButton10, *MyButton11, *MyButton14, *Command9, *BtnReplyExport;

    static inline const QString ExportPrefix = QStringLiteral("Replies_log_");
    static inline const QString IdleCaption = QStringLiteral("      Replies     ");

signals:
    // A reply is being answered: the Send pane should show.
    void sendPaneWanted();

private:
    bool unreadValue(int row) const;
    void markRead(int row);
    // Stores an unread row's reply as read and shows it so.
    void storeRead(int row);
    void balloon(int unread, qint32 newestUnread);
    struct Unread {
        int count = 0;
        qint32 newest = 0;
    };
    QVariantList accountParams() const;
    // The account's unread replies in the log, not only those the grid holds.
    Unread unreadReplies(platform::db::Connection& cn) const;
    platform::ui::CommandBars* ribbon_;
    SendPane& send_;
    QVariantList shownAccount_;  // whose replies the grid lists
};

}  // namespace sendpane
