#pragma once
// The account's remaining credit (request 10), shown in a box when asked and in the main
// window's status bar.
#include <QStringList>

#include "client/messaging/requestframe.h"

class FrmCurrentBalance : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmCurrentBalance();

    void AAACurrentBalance(bool bShowMessage);

    // An amount as "$0.00" ("-$1.50" when negative), from the answer's column 16 on.
    static QString BalanceText(qint64 balanceTenThousandths);
    static qint64 ReadBalance(const QString& answer);

protected:
    void SendAuthenticate() override;
    void LoginAnswer(const QString& answer) override;
    void JobAnswer(const QString& answer) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    bool SendNextQueued();

    bool bShowCredit_ = false;
    QStringList lines_;
    int nextLine_ = 0;
    qint64 balance_ = 0;  // currency: ten-thousandths of a dollar
    bool stalled_ = false;  // an answer left the conversation waiting with no balance to come
};
