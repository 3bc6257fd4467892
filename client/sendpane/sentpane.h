#pragma once
// The Sent Messages pane: the messages the signed-in account sent, newest first, with their
// status and delivery time; details of the current row, opening, deleting, sending again,
// the replies to a message, export, and the cancel and status requests to the service.
#include <QObject>
#include <QString>
#include <QVariantList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace setuppane {
class SetupPane;
}

namespace sendpane {

class HistoryGrid;
class SendPane;

class SentPane : public QObject {
    Q_OBJECT
public:
    SentPane(QWidget* parent, const setuppane::SetupPane& setup, SendPane& send);

    void VSFGSent_Load();
    void VSFGSent_ShowSelected();
    void VSFGSent_OpenItem();
    void MyButton3_Click();   // Delete Selected
    void MyButton4_Click();   // Delete All
    void MyButton15_Click();  // Re-Send Selected
    void MyButton16_Click();  // View Replies
    void BnExportSent_Click();
    void BtnCancelSend_Click();
    void SentItemsStatusCheck();

    QWidget* vsElastic2;
    HistoryGrid* VSFGSent;
    QPlainTextEdit* Text4;
    QPushButton *BnExportSent, *MyButton3, *MyButton4, *BtnCancelSend, *BtnCheckStatus, *MyButton15,
        *MyButton16;

    // Export file prefix, and the box shown when a chosen row is gone from the log.
    static inline const QString ExportPrefix = QStringLiteral("Sent_Msg_log_");
    // Said once Delete All has deleted: the daily copy is not rewritten on the spot.
    static inline const QString BackupHoldsDeleted = QStringLiteral(
        "The messages are deleted from the Sent Items log. The daily backup of the log "
        "(SMSLog.BAK) still holds yesterday's copy of them until the next daily backup "
        "replaces it.");
    static inline const QString VanishedMessage = QStringLiteral(
        "The message is no longer in the Sent Items log (it was deleted meanwhile), so nothing "
        "was sent to the service.");

signals:
    // A message was taken back into the Send pane, which should now show.
    void sendPaneWanted();

private:
    // False (nothing sent) when the sent item is gone.
    bool RequestSentItemStatus(qint32 SentItemRecordNo);
    QString cell(int row, const QString& key) const;
    const setuppane::SetupPane& setup_;
    SendPane& send_;
    QVariantList shownAccount_;  // whose messages the grid lists
};

}  // namespace sendpane
