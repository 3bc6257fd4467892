#pragma once
// The account's remaining credit (request 10), shown in a box when asked and in the main
// window's status bar.
#include "client/messaging/conversationqueue.h"
#include "client/messaging/requestframe.h"

namespace MSMS {

class BalanceRequest : public Conversation {
    Q_OBJECT
public:
    BalanceRequest(bool bShowMessage, ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();

    // Starts it; a request line that cannot be built is logged and ends it.
    void Start() override;
    // Another caller shares this request's answer; false when it can no longer give one (an
    // answer left it waiting with no balance to come, or its connection is gone).
    bool Join(bool bShowMessage);

protected:
    void SendAuthenticate() override;
    void LoginAnswer(const QString& answer) override;
    void JobAnswer(const QString& answer) override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    bool bShowCredit_ = false;
    QString line_;
    bool stalled_ = false;  // an answer left it waiting with no balance to come
};

// A request made while one is under way shares its answer.
ConversationQueue& BalanceRequests();

}  // namespace MSMS

class FrmCurrentBalance : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmCurrentBalance();

    void AAACurrentBalance(bool bShowMessage);

    // An amount as "$0.00" ("-$1.50" when negative), from the answer's column 16 on.
    static QString BalanceText(qint64 balanceTenThousandths);
    static qint64 ReadBalance(const QString& answer);
};
