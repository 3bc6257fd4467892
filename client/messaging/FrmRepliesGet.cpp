/*
 * A window that follows the shared reply-collection queue; its methods hand the work to
 * RepliesCollection and CollectReplies, using the window's request context or the current account.
 */
#include "client/messaging/FrmRepliesGet.h"

using namespace MSMS;

FrmRepliesGet::FrmRepliesGet() : RequestWindow(RepliesCollection::Profile(), WatchOnly{}) {
    FollowQueue(ReplyCollections());
}

std::size_t FrmRepliesGet::waitingRequests() { return ReplyCollections().waiting(); }

QString FrmRepliesGet::ReplyRequest() { return RepliesCollection::ReplyRequest(CurrentAccount()); }

void FrmRepliesGet::AAAGetMyReplies(bool bShow, qint16 iServer2Check, qint16 iPortPomote) {
    CollectReplies(bShow, iServer2Check, iPortPomote, requestContext());
}
