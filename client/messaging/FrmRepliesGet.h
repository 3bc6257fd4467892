#pragma once
// The replies collection window: shows the collection under way (repliescollection.h) and
// unloads once none runs or waits.
#include "client/messaging/repliescollection.h"
#include "client/messaging/requestframe.h"

class FrmRepliesGet : public MSMS::RequestWindow {
    Q_OBJECT
public:
    FrmRepliesGet();

    // iServer2Check 0 or less: every slot; n: server n, then n + 1 when n cannot be reached.
    // A call while a collection runs is served after it, once per distinct range.
    void AAAGetMyReplies(bool bShowForm, qint16 iServer2Check, qint16 iPortPomote);

    // Request 06 of the signed-in account.
    static QString ReplyRequest();
    static std::size_t waitingRequests();
};
