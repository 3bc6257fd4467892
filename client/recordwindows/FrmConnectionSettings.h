#pragma once
// The three server slots edited by hand, behind the access prompt: test a slot, ask the
// service for its server list, save the slots.
#include <QWidget>

#include "mycontrols/integerctrlm.h"

class QLabel;
class QLineEdit;
class QPushButton;

class FrmConnectionSettings : public QWidget {
    Q_OBJECT
public:
    explicit FrmConnectionSettings(QWidget* parent = nullptr);

    // Fills the fields from the server table and shows the window without blocking.
    void AAAShowSettings();

    QLabel* LblSlot[3] = {};
    QLineEdit* TxtSMSConnection[3] = {};
    tesmoor::IntegerCtrlM* IntPort[3] = {};
    QPushButton* CmdTest[3] = {};
    QLabel* LblPoll = nullptr;
    tesmoor::IntegerCtrlM* IntReplyPollFrequency = nullptr;
    QPushButton* MyButtonCheckServer = nullptr;
    QPushButton* btnRefreshView = nullptr;
    QPushButton* MyButton6 = nullptr;
    QPushButton* MyButton1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CmdTest_Click(int index);
    void MyButtonCheckServer_Click();
    void btnRefreshView_Click();
    void MyButton6_Click();
};
