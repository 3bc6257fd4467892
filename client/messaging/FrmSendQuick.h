#pragma once
// The one-shot request window: connects, sends one request header with its payload, and closes
// at once. No login, no answer awaited.
#include <deque>

#include "client/messaging/requestframe.h"

class FrmSendQuick : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendQuick();

    // iServerToUse 1 to 3: that slot only; below 1: the slots from the current counter on.
    void AAASend(const QString& strMessage, qint32 lMessageType, bool bShowForm,
                 qint16 iPortPromote, const qint16& iServerToUse);

    const QString& requestText() const { return request_; }

protected:
    void Connected() override;
    void Unloading() override;

private:
    struct Waiting {
        QString message;
        qint32 type = 0;
        bool show = false;
        qint16 port = 0;
        qint16 server = 0;
    };
    static std::deque<Waiting>& waiting();
    static void startNextWaiting();
    QString request_;
};
