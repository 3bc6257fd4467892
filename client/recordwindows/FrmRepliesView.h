#pragma once
// Every reply to one sent message, oldest first, under the text of that message; the reply
// chosen in the grid is shown whole below it.
#include <QWidget>

class QLabel;
class QPlainTextEdit;

namespace platform::ui {
class Grid;
}

class FrmRepliesView : public QWidget {
    Q_OBJECT
public:
    explicit FrmRepliesView(QWidget* parent = nullptr);

    // Fills the window for the sent message MsgID and shows it without blocking. A database
    // failure is told in a box and the window is not shown.
    void AAAShowReplies(qint32 MsgID, const QString& strMessageSent);

    QWidget* vsElastic1 = nullptr;
    QPlainTextEdit* Text2 = nullptr;
    QLabel* Label4 = nullptr;
    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};

namespace recordwindows {
// A received time as the reply views show it: "dd/MM/yyyy hh:mm" on a 12-hour clock and the
// system's morning or afternoon designator.
QString ReceivedTimeText(const QDateTime& when);
}  // namespace recordwindows
