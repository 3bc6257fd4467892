#include "client/messaging/FrmSendQuick.h"

using namespace MSMS;

FrmSendQuick::FrmSendQuick() : RequestWindow(QuickSend::Profile(), WatchOnly{}) {
    connect(&QuickSends(), &ConversationQueue::started, this, [this](Conversation* c) {
        if (!isUnloaded()) Watch(c, false);
    });
    connect(&QuickSends(), &ConversationQueue::idle, this, [this] { Unload(); });
}

void FrmSendQuick::AAASend(const QString& strMessage, qint32 lMessageType, bool bShow,
                           qint16 iPortPromote, qint16 iServerToUse) {
    if (auto* running = QuickSends().running(); running && conversation() != running)
        Watch(running, false);
    SendQuick(strMessage, lMessageType, bShow, iPortPromote, iServerToUse);
}

QString FrmSendQuick::requestText() const {
    const auto* q = qobject_cast<const QuickSend*>(conversation());
    return q ? q->request() : QString();
}
