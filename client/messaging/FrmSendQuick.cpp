/*
 * The quick-send window: AAASend passes its arguments and the window's request context to
 * SendQuick. requestText reads the running QuickSend's request, or returns empty when no QuickSend
 * is shown.
 */
#include "client/messaging/FrmSendQuick.h"

using namespace MSMS;

FrmSendQuick::FrmSendQuick() : RequestWindow(QuickSend::Profile(), WatchOnly{}) {
    FollowQueue(QuickSends());
}

void FrmSendQuick::AAASend(const QString& strMessage, qint32 lMessageType, bool bShow,
                           qint16 iPortPromote, qint16 iServerToUse) {
    SendQuick(strMessage, lMessageType, bShow, iPortPromote, iServerToUse, requestContext());
}

QString FrmSendQuick::requestText() const {
    const auto* q = qobject_cast<const QuickSend*>(conversation());
    return q ? q->request() : QString();
}
