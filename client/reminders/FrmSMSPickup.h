#pragma once
// The message-file pickup window: one new window per dropped file. "Send*.csv" files are shown
// for review; "SilentSend*.csv" files are sent at once with nothing shown.
#include <QDateTime>
#include <QWidget>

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

    // Claims the file (renamed to a name the folder scan does not match), loads and removes
    // it, then shows the window or sends at once; a record left out is reported after that.
    void AAALoad_CSV(const QString& strCSVFileName, bool bShowMe);
    // Fills the grid from the file and removes it. `dropped` is the name the file came under
    // (default `path`). Records the reader refuses are left out; the file is then kept under
    // another name, and what the user is told of it is returned ("" when every record was read).
    // A file refused for its form (a link, FIFO, second name, over the size read) is not read
    // but kept the same way, with a line in the send log.
    // With `alreadySent`, the file is one the user could not take from its folder: it is read
    // only when it was never read before, across starts; `alreadySent` tells which.
    QString LoadCsvFile(const QString& path, const QString& dropped = QString(),
                        bool* alreadySent = nullptr);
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
    QDateTime sendAt_;
    int timeZone_ = 0;
    bool showSendForm_ = false;
    reminders::ReviewPage review_{};
};

namespace reminders {
// Makes the folder scan hand each file to a new pickup window.
void InstallPickupWindow();
}  // namespace reminders
