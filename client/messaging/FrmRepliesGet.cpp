#include "client/messaging/FrmRepliesGet.h"

using namespace MSMS;

FrmRepliesGet::FrmRepliesGet() : RequestWindow(RepliesCollection::Profile(), WatchOnly{}) {
    connect(&ReplyCollections(), &ConversationQueue::started, this, [this](Conversation* c) {
        if (!isUnloaded()) watch(c);
    });
    connect(&ReplyCollections(), &ConversationQueue::idle, this, [this] { Unload(); });
}

std::size_t FrmRepliesGet::waitingRequests() { return ReplyCollections().waiting(); }

QString FrmRepliesGet::ReplyRequest() { return RepliesCollection::ReplyRequest(CurrentAccount()); }

void FrmRepliesGet::watch(Conversation* c) {
    Watch(c, false);
    EnsureLoaded();
    if (c->showBoxes) show();
}

void FrmRepliesGet::AAAGetMyReplies(bool bShow, qint16 iServer2Check, qint16 iPortPomote) {
    if (auto* running = ReplyCollections().running(); running && conversation() != running)
        watch(running);
    CollectReplies(bShow, iServer2Check, iPortPomote);
}
