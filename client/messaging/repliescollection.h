#pragma once
// The replies collection: logs in on the reply port and asks with request 06 until the service
// answers 99, saving each reply as it comes. Runs with or without a window (FrmRepliesGet shows
// it); the tray's poll and the push listener start it with none.
#include <functional>
#include <optional>

#include "client/messaging/conversation.h"
#include "client/messaging/conversationqueue.h"
#include "client/records/clsReply.h"

namespace MSMS {

class RepliesCollection : public Conversation {
    Q_OBJECT
public:
    // iServer2Check 0 or less: every slot; n: server n, then n + 1 when n cannot be reached.
    RepliesCollection(bool show, qint16 iServer2Check, qint16 iPortPromote,
                      ConversationContext context, QObject* parent = nullptr);
    static FrameProfile Profile();
    // Request 06 of the account: code, "00005", account and sub-account, width-checked.
    static QString ReplyRequest(const CurrentAccountValues& account);

    void Start() override;

protected:
    void SendAuthenticate() override;
    void LoginAnswer(const QString& answer) override;
    void JobAnswer(const QString& answer) override;
    void AnswerContinued(const QString& answer, const QString& rest) override;
    bool ClosedAfterAnswer() override;
    void AnswerTimedOut() override;
    void Ending() override;
    void HandlerFailed(const char* where, long number, const QString& description) override;

private:
    // False when the reply did not reach the database (it is in the journal, or lost).
    clsReply ReplyOf(const QString& answer, bool timed);
    bool SaveReply(const QString& answer);
    void KeepWhenWhole(const QString& answer);
    void KeepLast(const QString& whole);
    void ShowAndExport(const clsReply& reply);
    // The reply stored last is shown and exported once nothing more of it can come.
    void HandOver();
    // Marks the reply handed out last as one whose text may be cut, when a reset ended it.
    void MarkIfCut();
    // Marks the reply handed out last, and the next one stored, as ones whose text may be cut,
    // when where its text ends was chosen only by the time its pieces came.
    void MarkIfTimed();
    // Marks the reply handed out last and the one before it, when text joined to the last could
    // as well have been the answer its head was taken for, that head the text of the one before.
    void MarkIfJoinedInDoubt();
    // Writes the mark of a reply whose text may be cut, `why` naming the cause in the log.
    void MarkHandedOut(const QString& note, const QString& why);
    void LogMarked(const clsReply& reply, const QString& why);
    bool ReplayJournal();
    // Whether a reply asked for now could be kept (RoomForReply); when not, the user is told once
    // until there is room again, and nothing is asked.
    bool RoomToKeep();
    void TellJournal(const QString& why);
    void EndOfCollection();

    bool bReplyReceived_ = false;
    bool bSoundPending_ = false;
    std::optional<clsReply> handOver_;  // stored, its text may still grow
    std::optional<QString> unkept_;     // the answer of a reply not kept yet (KeepWhenWhole)
    bool unkeptTimed_ = false;
    // The next reply is stored marked (MarkIfTimed).
    bool markNext_ = false;
    qint32 shownBefore_ = 0;  // the row of the reply handed over before handOver_; 0 none
};

// Whether a reply handed out now could be kept (records::RoomForReply), asked before every
// request that hands replies over. When not, nothing is to be asked for: the user is told once,
// by the cause (no room, a lost share, a read-only folder...), until replies can be kept again,
// through `box` when one is given, else without waiting (the tray).
bool RoomForReplies(const std::function<void(const QString& text)>& box = {});

// One collection at a time; a request made meanwhile is served after it, once per distinct
// range (Reentry::Queue).
ConversationQueue& ReplyCollections();

// Starts a collection with no window (or queues it behind the one under way); the call is
// written to the send log once, when it is made.
void CollectReplies(bool bShowForm, qint16 iServer2Check, qint16 iPortPromote,
                    const ConversationContext& context = ConversationContext::Program());

}  // namespace MSMS
