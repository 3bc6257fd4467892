#include "client/messaging/FrmRepliesGet.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QProgressBar>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/numbertext.h"
#include "client/messaging/replysound.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/records/clsReply.h"
#include "client/records/programend.h"
#include "client/records/smslogjournal.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

using namespace MSMS;
namespace ui = platform::ui;

namespace {

FrameProfile repliesProfile() {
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
    p.giveUpStatus = FrameProfile::GiveUpStatus::HiddenOrAllSlots;
    const QString errorNo = QStringLiteral("Error No. %1\r\n%2");
    p.aborted = {ErrorRule::Unload, {},   errorNo, QStringLiteral("Get Msg TCP ERR"),
                 ui::OKOnly,        false};
    p.timeoutLate = {ErrorRule::Unload, {}, errorNo, {}, ui::OKOnly, false};
    p.refused = {
        ErrorRule::NextSlot, QStringLiteral("Replies Error. Try next one"), {}, {}, 0, false};
    p.other = {ErrorRule::Unload, {}, {}, {}, 0, false};
    return p;
}

}  // namespace

FrmRepliesGet::FrmRepliesGet() : RequestWindow(repliesProfile()) {}

std::deque<FrmRepliesGet::Request>& FrmRepliesGet::waiting() {
    static std::deque<Request> requests;
    return requests;
}

std::size_t FrmRepliesGet::waitingRequests() { return waiting().size(); }

QString FrmRepliesGet::ReplyRequest() {
    const qint32 account = ToInt32(LeadingNumber(CurrentAccount().AcNoText));
    return QStringLiteral("06") + QStringLiteral("00005") +
           QStringLiteral("%1").arg(account, 7, 10, QLatin1Char('0')) +
           QStringLiteral("%1").arg(CurrentAccount().SubAcNo, 3, 10, QLatin1Char('0'));
}

void FrmRepliesGet::AAAGetMyReplies(bool bShow, qint16 iServer2Check, qint16 iPortPomote) {
    const Request request{bShow, iServer2Check, iPortPomote};
    LogSendItem(QString(), 1, QStringLiteral("Replies Request"));
    if (running_ && !isUnloaded()) {
        // One conversation at a time: the servers this caller names are collected from right
        // after the running one, unless the same request already waits.
        bool same = false;
        for (const Request& r : waiting()) same = same || r == request;
        if (!same) waiting().push_back(request);
        return;
    }
    start(request, true);
}

// `logged`: the call was written to the send log when it was made.
void FrmRepliesGet::start(const Request& request, bool logged) {
    try {
        running_ = true;
        portOffset_ = request.port;
        bShowForm = request.show;
        if (!logged) LogSendItem(QString(), 1, QStringLiteral("Replies Request"));
        EnsureLoaded();
        if (bShowForm) show();
        if (request.server <= 0) {
            allSlotsWanted_ = true;
            lastSlot_ = 3;
            slotCounter_ = 0;
        } else {
            allSlotsWanted_ = false;
            lastSlot_ = std::min<int>(request.server + 1, 3);
            slotCounter_ = static_cast<qint16>(request.server - 1);
        }
        iJobtoPerform = 3;
        if (!ReplayJournal()) {
            Unload();
            return;
        }
        AAAConnectMe();
    } catch (const platform::RuntimeError& e) {
        LogBatchError(QString(), 201, e.description());
    }
}

void FrmRepliesGet::startNextWaiting() {
    if (waiting().empty()) return;
    auto* w = ui::Forms::instance<FrmRepliesGet>();
    if (w->running_ && !w->isUnloaded()) return;  // it takes the queue over when it ends
    const Request next = waiting().front();
    waiting().pop_front();
    w->start(next, true);
}

void FrmRepliesGet::SendAuthenticate() {
    // A connection gone before its login ends the collection within the answer limit, so the
    // requests waiting behind it are served.
    if (Tcp1->state() != platform::net::ClientSocket::Connected) return AwaitAnswer();
    mode_ = 2;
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
        QPointer<FrmRepliesGet> self(this);
        Box(QStringLiteral("Error in message preparation. Not sent"));
        if (self) Unload();
        return;
    }
    if (Tcp1->state() == platform::net::ClientSocket::Connected && SendAwaited(line)) return;
    QPointer<FrmRepliesGet> self(this);
    Box(QStringLiteral("1"));
    if (self && !isUnloaded()) AwaitAnswer();
}

void FrmRepliesGet::LoginAnswer(const QString& answer) {
    QPointer<FrmRepliesGet> self(this);
    ProgressBar1->setValue(2);
    SetCaption(QStringLiteral("Replies Authenticate Response received."));
    if (!Pump()) return;
    const qint16 code = ResponseCode(answer);
    if (code != 2) {
        Box(QStringLiteral("Communication Error"));
        if (self) Unload();
        return;
    }
    if (!AnswerOk(answer)) {
        const QString caption =
            QStringLiteral("Replies Connection established BUT User credentials rejected.");
        SetCaption(caption);
        Box(caption + QStringLiteral("\r\nResponse was :- ") + answer);
        if (self) Unload();
        return;
    }
    SetCaption(QStringLiteral("Replies Authenticate Respsonse received - Connection accepted."));
    if (!Pump()) return;
    mode_ = 3;
    SetCaption(QStringLiteral("Replies Connection established and User credentials accepted."));
    bSoundPending_ = false;
    if (Tcp1->state() == platform::net::ClientSocket::Connected && SendAwaited(ReplyRequest()))
        return;
    Box(QStringLiteral("3"));
    if (self && !isUnloaded()) AwaitAnswer();
}

void FrmRepliesGet::JobAnswer(const QString& answer) {
    QPointer<FrmRepliesGet> self(this);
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
        const bool stored = SaveReply(answer);
        if (!self || isUnloaded()) return;
        if (!stored) {
            // The service hands each reply out once: no more are asked for until the database
            // takes them again. The grid has nothing new to show.
            bReplyReceived_ = received;
            bSoundPending_ = true;
            EndOfCollection();
            return;
        }
        bSoundPending_ = true;
        if (Tcp1->state() == platform::net::ClientSocket::Connected) SendAwaited(ReplyRequest());
        return;
    }
    if (code == 99) {
        EndOfCollection();
        return;
    }
    RaiseProgress(2);
    Box(QStringLiteral("Communication Error checking for replies."), ui::OKOnly | ui::Information);
    if (self) Unload();
}

// The reply is stored before the next request goes out, so a broken conversation loses none.
bool FrmRepliesGet::SaveReply(const QString& answer) {
    QPointer<FrmRepliesGet> self(this);
    clsReply reply;
    try {
        reply.ServerReplyStr(answer);
    } catch (const platform::RuntimeError& e) {
        // Kept as it came, so the user still sees what the sender wrote.
        reply = clsReply();
        reply.MessageReply(answer);
        reply.DateRecieved(QDateTime::currentDateTime());
        LogBatchError(QString(), 301,
                      QStringLiteral("Reply not understood (%1), kept as received: %2")
                          .arg(e.description(), answer));
    }
    QString why;
    const records::Kept kept = records::KeepReply(reply, &why);
    if (kept != records::Kept::InDatabase) {
        LogBatchError(
            QString(), 301,
            kept == records::Kept::InJournal
                ? QStringLiteral("Reply kept in %1: %2").arg(records::SmsLogJournalFile, why)
                : QStringLiteral("Reply could not be kept (%1): %2").arg(why, answer));
        TellJournal(why);
        return false;
    }
    if (self) ShowAndExport(reply);
    return true;
}

void FrmRepliesGet::ShowAndExport(const clsReply& reply) {
    if (messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow())
            w->ReplyAdd2Recentlist(reply.RepliedFromPhoneNo(), reply.RepliedFromName(),
                                   reply.ReplyID(), reply.DateRecieved(), true, true);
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
}

// Replies an earlier collection left in the journal go into the database first; while it does
// not take them, no more are collected.
bool FrmRepliesGet::ReplayJournal() {
    if (records::JournalEntries() == 0) {
        journalToldOf = false;
        return true;
    }
    std::vector<clsReply> replayed;
    QString why;
    const int left = records::ReplayJournal(&replayed, &why);
    for (const clsReply& r : replayed) ShowAndExport(r);
    if (!replayed.empty()) bReplyReceived_ = true;
    if (left == 0) {
        journalToldOf = false;
        return true;
    }
    LogSendItem(QString(), 1,
                QStringLiteral("Replies not collected: %1 rows wait in %2 (%3)")
                    .arg(left)
                    .arg(records::SmsLogJournalFile, why));
    TellJournal(why);
    return false;
}

void FrmRepliesGet::TellJournal(const QString& why) {
    if (journalToldOf) return;
    journalToldOf = true;
    Box(QStringLiteral("SMS Orlimar cannot write to its database SMSLog.MDB just now (%1).\r\n"
                       "What it could not write is kept in %2 and will be written into the "
                       "database as soon as it can take it. Until then no replies are collected; "
                       "the service keeps them.")
            .arg(why, QDir::toNativeSeparators(records::JournalPath())),
        ui::OKOnly | ui::Exclamation, QStringLiteral("Replies"), true);
}

void FrmRepliesGet::EndOfCollection() {
    QPointer<FrmRepliesGet> self(this);
    if (Tcp1->state() == platform::net::ClientSocket::Connected) Tcp1->close();
    mode_ = 4;  // the conversation is over; the close above must not cut the steps below
    if (bSoundPending_) MSound::PlayReplySound();
    if (bReplyReceived_) {
        if (messaging::MainWindowLoaded()) {
            if (auto* w = messaging::MainWindow()) w->VSFGReplies_LoadGrid(false);
        } else {
            NotifyUnreadReplies();
        }
    }
    if (self) Unload();
}

void FrmRepliesGet::HandlerFailed(const char* where, long number, const QString& description) {
    if (qstrcmp(where, "Tcp1_DataArrived") == 0) {
        // A background collection never stops on a box; the limit still ends a stalled one.
        LogBatchError(QString(), 301, description);
        if (messaging::DebugMode() && bShowForm) Box(QStringLiteral("Debug ") + description);
        if (!isUnloaded() && mode_ == 3) AwaitAnswer();
        return;
    }
    if (qstrcmp(where, "SendAuthenticate") == 0) {
        if (messaging::DebugMode() && bShowForm)
            Box(QStringLiteral("%1  No. %2").arg(description).arg(number), ui::OKOnly,
                QStringLiteral("Debug"));
        LogSendItem(SendErrorLogFile, 5, description);
        Unload();
        return;
    }
    if (qstrcmp(where, "AAAConnectMe") == 0) {
        LogBatchError(UnreadErrorLogFile, static_cast<qint32>(number), description);
        if (bShowForm) {
            const int answer =
                ui::MsgBox(description, ui::AbortRetryIgnore, QStringLiteral("Replies connect"));
            if (answer == ui::Abort) records::EndProgram();
            if (isUnloaded()) return;
            if (answer == ui::Retry) {
                slotCounter_ = connectStepSlot();
                AAAConnectMe();
                return;
            }
        }
        // Ignore, or a hidden window: on with the step after the failing one, the next slot or,
        // when every slot was tried, the end.
        if (isUnloaded()) return;
        if (connectStepGivingUp()) {
            Unload();
            return;
        }
        slotCounter_ = static_cast<qint16>(connectStepSlot() + 1);
        AAAConnectMe();
        return;
    }
    RequestWindow::HandlerFailed(where, number, description);
}

void FrmRepliesGet::Unloading() {
    if (Tcp1->state() == platform::net::ClientSocket::Connected) Tcp1->close();
    running_ = false;
    if (!waiting().empty()) QTimer::singleShot(0, QCoreApplication::instance(), &startNextWaiting);
}
