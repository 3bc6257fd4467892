#pragma once
// The message-file review window: the pickup run shows in it the messages of a "Send*.csv" it
// took, to be sent, delayed or deleted one by one.
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <vector>

#include "client/reminders/pickuprun.h"
#include "client/reminders/sendsteps.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
namespace platform::ui {
class Grid;
}

class FrmSMSPickup : public QWidget {
    Q_OBJECT
public:
    FrmSMSPickup();

    // Lists the messages and shows the window. `letGo` lets the file go: called once her Send
    // has kept the messages in the outbox as the run `key`, or when she closes the window
    // without sending (not when the program unloads it: the file is shown again at the next
    // start).
    // Makes this window the one that shows the pickup's files to review.
    static void RegisterAsPickupReviewer();
    void Review(std::vector<reminders::PickupMessage> messages, std::function<void()> letGo = {},
                QString key = {});
    void SendAll();

    void Command4_Click();
    void Command6_Click();
    void Command7_Click();
    void MyButton1_Click();

    platform::ui::Grid* VSFlexGrid1 = nullptr;
    QPushButton* Command7 = nullptr;
    QPushButton* MyButton1 = nullptr;
    QPushButton* Command6 = nullptr;
    QLabel* LblPreview = nullptr;
    QPlainTextEdit* TxtMergeCtrl = nullptr;
    QPushButton* Command4 = nullptr;

    QDateTime sendAt() const { return sendAt_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The messages listed; each grid row names its message by its place here.
    std::vector<reminders::PickupMessage> messages_;
    std::function<void()> letGo_;
    QString key_;
    // Her Send kept the messages: what a break leaves goes on its own, so Send stays off.
    bool kept_ = false;
    QDateTime sendAt_;
    int timeZone_ = 0;
    reminders::ReviewPage review_{};
};
