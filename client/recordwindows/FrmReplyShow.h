#pragma once
// One reply, or one sent message, with its date and sender (or recipient), shown modally.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

class FrmReplyShow : public QDialog {
    Q_OBJECT
public:
    explicit FrmReplyShow(QWidget* parent = nullptr);

    // Shows the message modally and unloads the window once it is closed. iMsgType 1 is a
    // sent message; anything else a reply.
    void AAAReply(const QString& strDate, const QString& strFrom, const QString& strReply,
                  qint16 iMsgType);

    QLabel* Label1 = nullptr;
    QLabel* LblDate = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LblFrom = nullptr;
    QPlainTextEdit* TxtReply = nullptr;
    QPushButton* MyButton1 = nullptr;

protected:
    // The window sees keys before its controls: Space anywhere closes it.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
