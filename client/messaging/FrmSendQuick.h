#pragma once
// The one-shot request window: never shown, it only watches the one-shot requests (quicksend.h)
// and unloads once none runs or waits.
#include "client/messaging/quicksend.h"
#include "client/messaging/requestframe.h"

class FrmSendQuick : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmSendQuick();

    // iServerToUse 1 to 3: that slot only; below 1: the slots from the first on.
    void AAASend(const QString& strMessage, qint32 lMessageType, bool bShowForm,
                 qint16 iPortPromote, qint16 iServerToUse);

    // The request of the one-shot under way; "" when none runs.
    QString requestText() const;
};
