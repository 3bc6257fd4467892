#include "client/messaging/repliescollection.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <utility>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/replysound.h"
#include "client/messaging/sentitems.h"
#include "client/records/clsReply.h"
#include "client/records/countwords.h"
#include "client/records/databasefiles.h"
#include "client/records/keeprows.h"
#include "client/records/notices.h"
#include "client/records/programend.h"
#include "client/records/replayworker.h"
#include "client/records/smslogjournal.h"
#include "platform/base/error.h"
#include "platform/base/filesystem.h"
#include "platform/secrets/qtwipe.h"
#include "platform/ui/messagebox.h"

namespace MSMS {
namespace ui = platform::ui;

namespace {
// The mark of a reply whose text end only the time told: the word and column of a cut one.
const QString TimedNote = QStringLiteral(
    "Cut: where this reply's text ends was told only by when its pieces came, so its text may be "
    "incomplete or hold part of another reply.");
const QString TimedWhy = QStringLiteral(
    "where its text ends was told only by when the pieces came, a reply's head or the end of the "
    "replies standing inside or right behind it");
const QString ResetNote = QStringLiteral(
    "Cut: the connection was reset behind this reply, so its text may be incomplete.");
const QString ResetWhy = QStringLiteral("the connection was reset behind it");
// A reply whose text came on after its row was stored, while the log would not take the rest.
const QString WholeNote = QStringLiteral(
    "Whole text of a reply that is also listed cut: the rest of its text came after it was "
    "stored, while the Sent Items database could not take it.");
}  // namespace

FrameProfile RepliesCollection::Profile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmGetReplies Load");
    p.traceTag = QStringLiteral("GetReplies");
    p.caption = QStringLiteral("REPLIES");
    p.portOffset = 1;
    p.login = FrameProfile::Login::Plain;
    p.captionPrefix = QStringLiteral("Replies ");
    p.connectingCaption = QStringLiteral("Connecting %1");
    p.stateConnectingCaption = QStringLiteral("Server %1 State = Connecting Please Wait");
    p.authenticatingCaption = QStringLiteral("Authenticating");
    p.progressOnConnected = false;
    p.unusableSetsProgress = true;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.aborted = {ErrorRule::Unload, {},   errorNo, QStringLiteral("Get Msg TCP ERR"),
                 ui::OKOnly,        false};
    p.timeoutLate = {ErrorRule::Unload, {}, errorNo, {}, ui::OKOnly, false};
    p.refused = {
        ErrorRule::NextSlot, QStringLiteral("Replies Error. Try next one"), {}, {}, 0, false};
    p.other = {ErrorRule::Unload, {}, {}, {}, 0, false};
    return p;
}

RepliesCollection::RepliesCollection(bool show, qint16 iServer2Check, qint16 iPortPromote,
                                     ConversationContext context, QObject* parent)
    : Conversation(Profile(), std::move(context), parent) {
    showBoxes = show;
    portOffset = iPortPromote;
    job = 6;
    if (iServer2Check <= 0) {
        allSlotsWanted = true;
        lastSlot = 3;
        slotCounter = 0;
    } else {
        allSlotsWanted = false;
        lastSlot = std::min<int>(iServer2Check + 1, 3);
        slotCounter = static_cast<qint16>(iServer2Check - 1);
    }
}

QString RepliesCollection::ReplyRequest(const CurrentAccountValues& account) {
    return ShortRequestHeader(6, account);
}

void RepliesCollection::Start() {
    try {
        EnsureBegun();
        if (!ReplayJournal() || !RoomToKeep()) {
            End(Outcome::Failed);
            return;
        }
        ConnectNext();
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 201, e.description());
        End(Outcome::Failed);
    }
}

void RepliesCollection::SendAuthenticate() {
    // A connection gone before its login ends the collection within the answer limit, so the
    // requests waiting behind it are served.
    if (socket()->state() != platform::net::ClientSocket::Connected) return AwaitAnswer();
    setState(ConversationState::LoggingIn);
    SetCaption(QStringLiteral("Replies Authenticating"));
    if (!Pump()) return;
    QString line;
    try {
        line = LoginLine();
    } catch (const platform::RuntimeError& e) {
        // A refused field is the builder's failure; anything else (an account number beyond
        // its range) is the login step's error and is logged even when nothing is shown.
        if (e.number() != FieldTooWide)
            return HandlerFailed("SendAuthenticate", e.number(), e.description());
        QPointer<RepliesCollection> self(this);
        Box(QStringLiteral("Error in message preparation. Not sent"));
        if (self) End(Outcome::Failed);
        return;
    }
    const bool sent =
        socket()->state() == platform::net::ClientSocket::Connected && SendAwaited(line);
    platform::secrets::WipeIfOwned(line);
    if (sent) return;
    QPointer<RepliesCollection> self(this);
    Box(QStringLiteral("1"));
    if (self && !isOver()) AwaitAnswer();
}

void RepliesCollection::LoginAnswer(const QString& answer) {
    QPointer<RepliesCollection> self(this);
    SetProgress(2);
    SetCaption(QStringLiteral("Replies Authenticate Response received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    if (code != 2) {
        Box(QStringLiteral("Communication Error"));
        if (self) End(Outcome::Failed);
        return;
    }
    if (!AnswerOk(answer)) {
        const QString caption =
            QStringLiteral("Replies Connection established BUT User credentials rejected.");
        SetCaption(caption);
        Box(caption + QStringLiteral("\r\nResponse was :- ") + answer);
        if (self) End(Outcome::Failed);
        return;
    }
    SetCaption(QStringLiteral("Replies Authenticate Respsonse received - Connection accepted."));
    if (!Pump()) return;
    setState(ConversationState::Working);
    SetCaption(QStringLiteral("Replies Connection established and User credentials accepted."));
    bSoundPending_ = false;
    if (!RoomToKeep()) {
        EndOfCollection();
        return;
    }
    if (socket()->state() == platform::net::ClientSocket::Connected &&
        SendAwaited(ReplyRequest(account())))
        return;
    Box(QStringLiteral("3"));
    if (self && !isOver()) AwaitAnswer();
}

void RepliesCollection::JobAnswer(const QString& answer) {
    QPointer<RepliesCollection> self(this);
    MarkIfTimed();
    HandOver();
    if (!self || isOver()) return;
    const qint16 code = ResponseCode(answer);
    if (code == 6) {
        RaiseProgress(2);
        if (!AnswerOk(answer)) {
            // Ignored; the service may still answer or close, within the answer limit.
            AwaitAnswer();
            return;
        }
        const bool received = bReplyReceived_;
        bReplyReceived_ = true;
        SetCaption(QStringLiteral("Replies Message Received."));
        if (!SaveReply(answer)) {
            // The service hands each reply out once: no more are asked for until the database
            // takes them again. The grid has nothing new to show.
            bReplyReceived_ = received;
            bSoundPending_ = true;
            KeepWhenWhole(answer);
            return;
        }
        markNext_ = false;
        if (!self || isOver()) return;
        bSoundPending_ = true;
        if (!RoomToKeep()) {
            EndOfCollection();
            return;
        }
        if (socket()->state() == platform::net::ClientSocket::Connected)
            SendAwaited(ReplyRequest(account()));
        return;
    }
    markNext_ = false;
    if (IsEndOfReplies(answer, u"06")) {
        EndOfCollection();
        return;
    }
    RaiseProgress(2);
    Box(QStringLiteral("Communication Error checking for replies."), ui::OKOnly | ui::Information);
    if (self) End(Outcome::Failed);
}

// The reply as its answer gives it, under the account this collection logged in as, whichever
// the program has signed in meanwhile; `timed`: where its text ends only the time told.
clsReply RepliesCollection::ReplyOf(const QString& answer, bool timed) {
    clsReply reply;
    try {
        reply.ServerReplyStr(answer);
    } catch (const platform::RuntimeError& e) {
        // Kept as it came, so the user still sees what the sender wrote.
        reply = clsReply();
        reply.MessageReply(answer);
        reply.DateRecieved(context().clock());
        LogBatchError(QString(), 301,
                      QStringLiteral("Reply not understood (%1), kept as received: %2")
                          .arg(e.description(), ServiceTextForLog(answer)));
    }
    if (reply.SMSAcNo() == 0) {
        try {
            reply.SMSAcNo(context().accountNumber().toInt32());
        } catch (const platform::RuntimeError&) {
            // Not an account the login could have carried; the record's own rule applies.
        }
    }
    if (reply.SMSSubAcNo() == 0) reply.SMSSubAcNo(account().SubAcNo);
    if (timed) reply.Info(TimedNote);
    return reply;
}

// The reply is stored before the next request goes out, so a broken conversation loses none.
// False when the database does not take it now: nothing is kept yet (KeepWhenWhole).
bool RepliesCollection::SaveReply(const QString& answer) {
    clsReply reply = ReplyOf(answer, markNext_);
    if (!records::StoreReplyInDatabase(reply)) return false;
    if (markNext_) LogMarked(reply, TimedWhy);
    handOver_ = reply;
    return true;
}

// A reply the database does not take now is the collection's last: no request follows it, so
// nothing but its connection's end or a moment's quiet tells where its text ends. The
// connection is held for the answer's rest as for any last answer, and the reply is kept whole,
// marked when a reset cut it, before the collection ends; however the collection ends, it is
// kept (Ending).
void RepliesCollection::KeepWhenWhole(const QString& answer) {
    unkept_ = answer;
    unkeptTimed_ = std::exchange(markNext_, false);
    EndAfterAnswer(Outcome::Done,
                   [this, self = QPointer<RepliesCollection>(this)](const QString& whole) {
                       KeepLast(whole);
                       if (self) EndOfCollection();
                   });
}

void RepliesCollection::KeepLast(const QString& whole) {
    if (!unkept_) return;
    unkept_.reset();
    const bool marked = unkeptTimed_ || std::exchange(markNext_, false);
    clsReply reply = ReplyOf(whole, marked);
    if (connectionReset()) reply.Info(ResetNote);
    QString why;
    const records::Stored stored = records::StoreReply(reply, &why);
    if (stored != records::Stored::Lost && !reply.Info().isEmpty())
        LogMarked(reply, connectionReset() ? ResetWhy : TimedWhy);
    if (stored == records::Stored::InDatabase) {
        bReplyReceived_ = true;
        handOver_ = reply;
        return;
    }
    LogBatchError(QString(), 301,
                  stored != records::Stored::Lost
                      ? QStringLiteral("Reply kept in %1: %2")
                            .arg(QDir::toNativeSeparators(records::JournalPath()), why)
                      : QStringLiteral("Reply could not be kept (%1): %2")
                            .arg(why, ServiceTextForLog(whole)));
    TellJournal(why);
}

void RepliesCollection::HandOver() {
    if (!handOver_) return;
    const clsReply reply = std::move(*handOver_);
    handOver_.reset();
    shownBefore_ = reply.ReplyID();
    ShowAndExport(reply);
}

// The reply's text came on after it was stored: its row gets the whole text.
void RepliesCollection::AnswerContinued(const QString& answer, const QString& rest) {
    Conversation::AnswerContinued(answer, rest);
    MarkIfTimed();
    MarkIfJoinedInDoubt();
    if (!handOver_) return;
    clsReply whole;
    try {
        whole.ServerReplyStr(answer);
    } catch (const platform::RuntimeError&) {
        whole.MessageReply(answer);
    }
    handOver_->MessageReply(whole.MessageReply());
    // Through the reply's storing path: the stored row takes the whole text; when the log
    // refuses it now, the whole reply is kept in the journal beside the cut row, and named.
    if (records::StoreReplyInDatabase(*handOver_)) return;
    clsReply kept = *handOver_;
    kept.ReplyID(0);
    kept.Info(WholeNote);
    QString why;
    const records::Stored where = records::StoreReply(kept, &why);
    LogBatchError(QString(), 301,
                  where != records::Stored::Lost
                      ? QStringLiteral("The rest of a stored reply kept in %1: %2")
                            .arg(QDir::toNativeSeparators(records::JournalPath()), why)
                      : QStringLiteral("The rest of a stored reply could not be kept (%1): %2")
                            .arg(why, ServiceTextForLog(answer)));
    TellJournal(why);
}

// The service closed (or reset) the connection after a whole answer: the replies it handed out
// are all there are, and the end runs as after "99".
bool RepliesCollection::ClosedAfterAnswer() {
    MarkIfCut();
    EndOfCollection();
    return true;
}

// A reply's text runs to the end of its answer, with no length and no end of its own: only the
// answer to the next request shows it whole. A close comes after all the service wrote; a reset
// drops what it had not sent yet. So a reply that a reset ended before anything of the next
// answer came is kept as it came and marked: its text may be cut.
void RepliesCollection::MarkIfCut() {
    if (!handOver_ || !connectionReset()) return;
    MarkHandedOut(ResetNote, ResetWhy);
}

// A reply's text is the sender's and may read like a reply's head or the end of the replies.
// Where one stands inside or right behind a text, the bytes cannot tell whether the text ends
// there; the time the pieces came decided it. The replies on both sides of that choice are kept
// as it made them and marked, so the user knows to read them with care: the one before (its
// text may have lost what follows it, or taken in the next reply) and the next one (it may be
// text of the one before).
void RepliesCollection::MarkIfTimed() {
    if (!TakeTimedTextEnd()) return;
    markNext_ = true;
    if (handOver_) MarkHandedOut(TimedNote, TimedWhy);
}

void RepliesCollection::MarkIfJoinedInDoubt() {
    if (!TakeJoinedInDoubt() || !handOver_) return;
    if (!handOver_->Info().startsWith(QLatin1String("Cut:"))) MarkHandedOut(TimedNote, TimedWhy);
    clsReply before;
    if (shownBefore_ <= 0 || !before.LoadRecord(shownBefore_) ||
        before.Info().startsWith(QLatin1String("Cut:")))
        return;
    before.Info(TimedNote);
    LogMarked(before, TimedWhy);
    try {
        before.Save();
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 301,
                      QStringLiteral("Reply %1 kept unmarked: %2").arg(shownBefore_).arg(e.description()));
    }
}

void RepliesCollection::LogMarked(const clsReply& reply, const QString& why) {
    LogBatchError(
        QString(), 301,
        QStringLiteral("Reply %1 kept, its text may be cut: %2").arg(reply.ReplyID()).arg(why));
}

void RepliesCollection::MarkHandedOut(const QString& note, const QString& why) {
    handOver_->Info(note);
    LogMarked(*handOver_, why);
    try {
        handOver_->Save();
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 301,
                      QStringLiteral("Reply %1 kept unmarked: %2")
                          .arg(handOver_->ReplyID())
                          .arg(e.description()));
    }
}

// Whatever arrived of an answer was not taken; a reply the service handed out stays unstored,
// and the service keeps one it sees unanswered.
void RepliesCollection::AnswerTimedOut() {
    // A slot silent before its login answer is passed for the next one first.
    if (FailOverSilentLogin()) return;
    QPointer<RepliesCollection> self(this);
    Box(QStringLiteral("Communication Error checking for replies."), ui::OKOnly | ui::Information);
    if (self && !isOver()) Conversation::AnswerTimedOut();
}

void RepliesCollection::ShowAndExport(const clsReply& reply) {
    hosts().tell(&messaging::WindowNotices::replyReceived, reply.RepliedFromPhoneNo(),
                 reply.RepliedFromName(), reply.ReplyID(), reply.DateRecieved(), true, true);
    if (reply.RepliedToMsgID() > 0) {
        try {
            ExportReplyForExternalId(reply);
        } catch (const platform::RuntimeError& e) {
            // The reply is saved; only its hand-over to the other program failed.
            LogBatchError(QString(), 301,
                          QStringLiteral("Reply export failed: ") + e.description());
        }
    }
}

namespace {
bool journalToldOf = false;  // the user knows replies wait in the journal
bool noRoomToldOf = false;   // the user knows no reply is asked for until there is room
}  // namespace

namespace {

QString withoutFullStop(QString text) {
    while (text.endsWith(QLatin1Char('.'))) text.chop(1);
    return text;
}

// Why no reply can be kept, as the journal's file system gave it (`error`, `why`), and what
// she can do: her own words for each cause, so a lost share is never told as a full disk.
QString noRoomText(int error, const QString& why) {
    const QString folder = QFileInfo(records::JournalPath()).absolutePath();
    QString cause = platform::files::folderWriteFault(error, folder);
    if (platform::files::isNoRoom(error) || (cause.isEmpty() && error == EFBIG))
        return QStringLiteral(
                   "SMS Orlimar has no room to keep replies just now: %1.\r\nNo replies are "
                   "collected until there is room; the service keeps them meanwhile, and they "
                   "are collected as soon as the disk has room again.")
            .arg(cause.isEmpty() ? withoutFullStop(why) : cause);
    if (cause.isEmpty()) cause = withoutFullStop(why);
    return QStringLiteral(
               "SMS Orlimar cannot keep replies just now: %1.\r\nNo replies are collected "
               "until it can; the service keeps them meanwhile, and they are collected at the "
               "first look after that.")
        .arg(cause);
}

}  // namespace

bool RoomForReplies(const std::function<void(const QString&)>& box) {
    QString why;
    int error = 0;
    if (records::RoomForReply(&why, &error)) {
        noRoomToldOf = false;
        return true;
    }
    LogSendItem(QString(), 1,
                QStringLiteral("Replies not asked for: nowhere to keep them (%1)")
                    .arg(withoutFullStop(why)));
    if (noRoomToldOf) return false;
    noRoomToldOf = true;
    const QString text = noRoomText(error, why);
    if (box)
        box(text);
    else
        records::Tell(QStringLiteral("Replies"), text);
    return false;
}

bool RepliesCollection::RoomToKeep() {
    if (!showBoxes) return RoomForReplies();
    return RoomForReplies([this](const QString& text) {
        Box(text, ui::OKOnly | ui::Exclamation, QStringLiteral("Replies"), true);
    });
}

// Replies an earlier collection left in the journal go into the database first; while it does
// not take them, no more are collected.
bool RepliesCollection::ReplayJournal() {
    // Replies of copies that are gone, written meanwhile on the replay's own thread.
    for (const clsReply& r : records::EarlierRowsReplay::instance().takeReplies()) {
        ShowAndExport(r);
        bReplyReceived_ = true;
    }
    if (records::JournalEntries() == 0) {
        journalToldOf = false;
        return true;
    }
    std::vector<clsReply> replayed;
    QString why;
    // A locked database gets the usual short wait, as a kept row does: a collection starts on
    // the window's thread, often unasked, and the service keeps the replies until the next one.
    const int left = records::ReplayOwnJournal(&replayed, &why, records::SmsLogLockWaitMs);
    for (const clsReply& r : replayed) ShowAndExport(r);
    if (!replayed.empty()) bReplyReceived_ = true;
    if (left == 0) {
        journalToldOf = false;
        return true;
    }
    LogSendItem(QString(), 1,
                records::ForCount(left, QStringLiteral("Replies not collected: %1 rows wait in "
                                                       "the journals beside %2 for the database "
                                                       "(%3)")
                                            .arg(left))
                    .arg(records::SmsLogFile, why));
    TellJournal(why);
    return false;
}

void RepliesCollection::TellJournal(const QString& why) {
    // An unasked collection in the background shows no box; the send log has the note.
    if (journalToldOf || !showBoxes) return;
    journalToldOf = true;
    Box(QStringLiteral("SMS Orlimar cannot write to its database %3 just now (%1).\r\n"
                       "What it could not write is kept in %2 and will be written into the "
                       "database as soon as it can take it. Until then no replies are collected; "
                       "the service keeps them.")
            .arg(why, QDir::toNativeSeparators(records::JournalPath()), records::SmsLogFile),
        ui::OKOnly | ui::Exclamation, QStringLiteral("Replies"), true);
}

void RepliesCollection::EndOfCollection() {
    QPointer<RepliesCollection> self(this);
    if (socket()->state() == platform::net::ClientSocket::Connected) socket()->close();
    // The conversation is over; the close above must not cut the steps below.
    setState(ConversationState::Over);
    if (bSoundPending_) MSound::PlayReplySound();
    if (bReplyReceived_) {
        if (hosts().mainWindowLoaded) {
            hosts().tell(&messaging::WindowNotices::repliesCollected, false);
        } else {
            NotifyUnreadReplies(account(), hosts().tray);
        }
    }
    if (self) End(Outcome::Done);
}

void RepliesCollection::HandlerFailed(const char* where, long number, const QString& description) {
    if (qstrcmp(where, "Tcp1_DataArrived") == 0) {
        // A background collection never stops on a box; the limit still ends a stalled one.
        LogBatchError(QString(), 301, description);
        if (hosts().debugMode && showBoxes) Box(QStringLiteral("Debug ") + description);
        if (!isOver() && state() == ConversationState::Working) AwaitAnswer();
        return;
    }
    if (qstrcmp(where, "SendAuthenticate") == 0) {
        if (hosts().debugMode && showBoxes)
            Box(QStringLiteral("%1  No. %2").arg(description).arg(number), ui::OKOnly,
                QStringLiteral("Debug"));
        LogSendItem(SendErrorLogFile, 5, description);
        End(Outcome::Failed);
        return;
    }
    if (qstrcmp(where, "AAAConnectMe") == 0) {
        LogBatchError(UnreadErrorLogFile, static_cast<qint32>(number), description);
        if (showBoxes) {
            const int answer =
                Box(description, ui::AbortRetryIgnore, QStringLiteral("Replies connect"));
            if (answer == ui::Abort) records::EndProgram();
            if (isOver()) return;
            if (answer == ui::Retry) {
                slotCounter = connectStepSlot();
                ConnectNext();
                return;
            }
        }
        // Ignore, or a hidden window: on with the step after the failing one, the next slot or,
        // when every slot was tried, the end.
        if (isOver()) return;
        if (connectStepGivingUp()) {
            End(Outcome::Failed);
            return;
        }
        slotCounter = static_cast<qint16>(connectStepSlot() + 1);
        ConnectNext();
        return;
    }
    Conversation::HandlerFailed(where, number, description);
}

void RepliesCollection::Ending() {
    if (socket()->state() == platform::net::ClientSocket::Connected) socket()->close();
    if (unkept_) KeepLast(*unkept_);
    MarkIfTimed();
    HandOver();
    records::ReleaseReplyRoom();
}

ConversationQueue& ReplyCollections() {
    static auto* queue = new ConversationQueue(Reentry::Queue);
    return *queue;
}

void CollectReplies(bool bShowForm, qint16 iServer2Check, qint16 iPortPromote,
                    const ConversationContext& context) {
    LogSendItem(QString(), 1, QStringLiteral("Replies Request"));
    ReplyCollections().submit(
        [=]() -> Conversation* {
            return new RepliesCollection(bShowForm, iServer2Check, iPortPromote, context);
        },
        QStringLiteral("%1/%2/%3").arg(bShowForm).arg(iServer2Check).arg(iPortPromote));
}

}  // namespace MSMS
