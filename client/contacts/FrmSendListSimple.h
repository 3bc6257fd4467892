#pragma once
// The simple message list: ready-made messages, each with its own phone number, read from a
// message-list file, reviewed and sent as one batch now or at a chosen time.
#include <QDateTime>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace messaging {
class SentRows;
}
namespace platform::ui {
class Grid;
}

class FrmSendListSimple : public QWidget {
    Q_OBJECT
public:
    explicit FrmSendListSimple(QWidget* parent = nullptr);

    // Brings the window forward, asks for a message-list file and appends its entries to the
    // list; a file already listed, or one not in the list's layout, adds nothing and says why.
    void AAABuildList();
    void AAAAddMessage(const QString& strNo, const QString& strMsg);

    void Command7_Click();   // Send
    void MyButton1_Click();  // Delayed Msg Delivery
    void Command6_Click();   // Delete
    void Command4_Click();   // Update This Message
    void VSFlexGrid1_RowColChange();

    // The file dialog: given the place to start from, the chosen path or "" (tests replace it).
    std::function<QString(const QString& start)> ChooseFile;

    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QPlainTextEdit* Text1 = nullptr;
    QPushButton* Command7 = nullptr;
    QPushButton* MyButton1 = nullptr;
    QPushButton* Command6 = nullptr;
    QPushButton* Command4 = nullptr;

    QDateTime PendingDelivery;
    qint16 PendingTimeZone = 0;

    static inline const QString SettingSection = QStringLiteral("SimpleList");
    static inline const QString SettingKey = QStringLiteral("LastLocation");
    // The layout of a message list, as told to a user whose file holds none.
    static inline const QString ListLayoutHelp = QStringLiteral(
        "Each message in the list starts with + and the phone number, followed by the message "
        "in double quotes that ends its line, for example:\r\n"
        "+61411111111\"Your appointment is at 10:30 on Friday.\"");

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void ClearPreview();
    void SendSimpleList();
    // A send broken part-way: the rows the service took leave the list and the rest may go;
    // when the rest went to the kept outbox, which sends it on its own, they leave it too and
    // Send stays off.
    void SendBrokeOff(const std::vector<int>& reached, bool restGoesOn);
    // Send and the list's editing are hers again.
    void letSendAgain();
    bool showingRow_ = false;
    messaging::SentRows* sentRows_ = nullptr;
    QStringList filesListed_;  // canonical paths of the files whose messages were added
};
