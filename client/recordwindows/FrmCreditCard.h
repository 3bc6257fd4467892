#pragma once
// Adding credit to the messaging account: a card payment taken in and handed to the card
// payment request, and the BPay details the service gives for this account.
#include <QWidget>

#include "client/messaging/FrmSendGetBPayDetails.h"
#include "mycontrols/integerctrlm.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace recordwindows {
class MaskEdBox;
}

class FrmCreditCard : public QWidget, public messaging::PaymentDetailsHost {
    Q_OBJECT
public:
    explicit FrmCreditCard(QWidget* parent = nullptr);
    ~FrmCreditCard() override;

    void BPayDetails(const QString& strBillerCode, const QString& strRefNo) override;

    QLabel* Label9 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Text2 = nullptr;
    QLabel* Label1 = nullptr;
    recordwindows::MaskEdBox* MaskEdBox2 = nullptr;
    QLabel* Label2 = nullptr;
    recordwindows::MaskEdBox* MaskEdBox1 = nullptr;
    QRadioButton* Option1[2] = {};
    QLabel* Label4 = nullptr;
    tesmoor::IntegerCtrlM* IntegerCtrlM2 = nullptr;
    QPushButton* MyButton1 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label8 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void MyButton1_Click();
};
