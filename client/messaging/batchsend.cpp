#include "client/messaging/batchsend.h"

#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/sendrefusal.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/takencheck.h"
#include "client/records/clsSentItem.h"
#include "client/messaging/servicesettings.h"
#include "client/records/foldernames.h"
#include "client/records/keeprows.h"
#include "client/records/keptoutbox.h"
#include "client/records/sentlogwriter.h"
#include "client/records/smslogjournal.h"
#include "platform/db/connection.h"
#include "platform/net/clientsocket.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

namespace MSMS {

namespace ui = platform::ui;
using platform::net::ClientSocket;

namespace {
// "3 of 5 messages", "0 of 1 message".
QString ofMessages(int done, int total) {
    return total == 1 ? QStringLiteral("%1 of 1 message").arg(done)
                      : QStringLiteral("%1 of %2 messages").arg(done).arg(total);
}
}  // namespace

FrameProfile BatchSend::Profile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmSendMessageArray Load");
    p.traceTag = QStringLiteral("SendMessage");
    p.login = FrameProfile::Login::WithSubPassword;
    // The acknowledgements follow one another as fast as the service gives them; the view
    // repaints at its own pace.
    p.pumpOnAnswer = false;
    return p;
}

BatchSend::BatchSend(std::vector<MessageRecord> records, BatchOptions options,
                     ConversationContext context, QObject* parent)
    : Conversation(Profile(), std::move(context), parent),
      sendQueue_(std::move(records)),
      options_(options) {
    showBoxes = options_.show;
    job = options_.job;
    turnTimer_.setSingleShot(true);
    connect(&turnTimer_, &QTimer::timeout, this, [this] {
        if (!isOver() && !turnBroken_) TurnWatched();
    });
}

// A writer still running writes its rows before it goes.
BatchSend::~BatchSend() = default;

ConversationQueue& BatchSends() {
    static auto* queue = new ConversationQueue(Reentry::Follow);
    return *queue;
}

void SendBatch(std::vector<MessageRecord> records, const BatchOptions& options,
               const ConversationContext& context, BatchTurn onTurn) {
    // The factory is copied around by the queue; the records are not.
    auto held = std::make_shared<std::vector<MessageRecord>>(std::move(records));
    BatchSends().submit([held, options, context, onTurn]() -> Conversation* {
        auto batch = std::make_unique<BatchSend>(std::move(*held), options, context);
        if (onTurn && !onTurn(*batch)) return nullptr;
        // A log refused during this batch is told once in it, even if told in an earlier one.
        records::BeginLogBatch();
        return batch.release();
    });
}

void BatchSend::Start() {
    // Rows an earlier batch left in the journal go into the log first, while it takes them;
    // those of copies that are gone go meanwhile, on a thread of their own.
    records::ReplayOwnJournal();
    ConnectNext();
}

void BatchSend::LoginNotAccepted(qint16 code, const QString& answer) {
    // A refused login cannot go on; a batch left waiting would hold back every batch behind it.
    QPointer<BatchSend> self(this);
    stop_ = {BatchStop::Cause::LoginRefused, LoginRefusalWords(AnswerRest(answer))};
    if (code == 2) {
        const QString caption =
            QStringLiteral("Connection established BUT User credentials rejected.");
        SetCaption(caption);
        Box(caption + QStringLiteral("\r\nResponse was :- ") + answer, ui::Exclamation);
    } else {
        Box(QStringLiteral("Communication Error"));
    }
    if (!self || isOver()) return;
    LogBatchError(QString(), 2,
                  QStringLiteral("Batch not sent, login answered: ") + ServiceTextForLog(answer));
    CloseThenEnd();
}

void BatchSend::LoginAccepted() {
    if (const int doubt = lineInDoubt(); doubt >= 0 && !options_.resendInDoubt) {
        LogBatchError(QString(), 3,
                      QStringLiteral("%1 may have reached the service before the connection "
                                     "broke: the batch stops for its sender to ask")
                          .arg(LineName(doubt)));
        socket()->close();
        End(Outcome::Failed);
        return;
    }
    setState(ConversationState::Working);
    SetCaption(QStringLiteral("Sending message."));
    if (!Pump()) return;
    // After a reconnection the batch goes on at its first unacknowledged line, so every
    // acknowledgement stays matched to its own record. That line may have reached the service
    // before the connection broke: it goes again this once, and the log says so.
    if (const int doubt = lineInDoubt(); doubt >= 0 && !WasResent(doubt)) {
        resent_.push_back(doubt);
        LogBatchError(QString(), 3,
                      QStringLiteral("%1 sent again: the connection broke before the service "
                                     "acknowledged it, so the service may have it twice")
                          .arg(LineName(doubt)));
    }
    nextLine_ = acknowledged_;
    if (!SendNextQueued()) EndOfBatch();
}

bool BatchSend::SendNextQueued() {
    if (nextLine_ >= lineCount()) return false;
    if (nextLine_ > 0 && options_.beforeLine && !options_.beforeLine()) {
        // Its sender gave the rest up (another copy took them over): none of them goes here.
        // Told as what it is, never as a service out of reach: she would send them again.
        const QString who = options_.heldBy ? options_.heldBy() : QString();
        const QString told =
            QStringLiteral("The batch was stopped after %1 %2 sent: another copy of SMS Orlimar "
                           "working in the same folder%3 took over %4 from there. Do not send "
                           "%5 again.")
                .arg(ofMessages(acknowledged_, lineCount()),
                     lineCount() == 1 ? QStringLiteral("was") : QStringLiteral("were"),
                     who.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(who),
                     lineCount() - acknowledged_ == 1
                         ? QStringLiteral("the other one and sends it")
                         : QStringLiteral("the other %1 and sends them").arg(lineCount() - acknowledged_),
                     lineCount() - acknowledged_ == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        stop_ = {BatchStop::Cause::NotOurs, told};
        LogBatchError(QString(), 3,
                      QStringLiteral("Batch stopped after %1: its sender no longer holds the rest")
                          .arg(ofMessages(acknowledged_, lineCount())));
        stopTold_ = true;
        if (showBoxes) {
            QPointer<BatchSend> self(this);
            Box(told, ui::OKOnly | ui::Information, QString(), true);
            if (!self) return true;
        }
        socket()->close();
        End(Outcome::Failed);
        return true;
    }
    const QString& line = sendQueue_[static_cast<std::size_t>(nextLine_)].RequestLine;
    // The line goes first: each answer costs a round trip, and what is told of the line can be
    // done while it travels. A connection already gone ends the batch within the answer limit.
    if (!SendAwaited(line)) AwaitAnswer();
    SetCaption(QStringLiteral("Sending message %1").arg(nextLine_ + 1));
    if (options_.logSend) hosts().tell(&messaging::WindowNotices::lineSent, line);
    ++nextLine_;
    return true;
}

void BatchSend::JobAnswer(const QString& answer) {
    QPointer<BatchSend> self(this);
    if (turnBroken_) return;
    // No line awaits an answer (the last was answered, or one refused): a second answer. Bytes
    // no answer begins with are junk behind the answer before, and the turn is still watched.
    if ((nextLine_ <= acknowledged_ || refusedAt_ >= 0) && !BeginsLikeAnAnswer(answer)) {
        LogBatchError(QString(), 3,
                      QStringLiteral("Junk behind the answer: ") + ServiceTextForLog(answer));
        return;
    }
    if (nextLine_ <= acknowledged_ || refusedAt_ >= 0) return BreakTurn(answer);
    if (ResponseCode(answer) != 1) {
        // The line may have reached the service all the same: the end's box names it.
        garbled_ = true;
        LogBatchError(QString(), 3,
                      QStringLiteral("Answer not understood: ") + ServiceTextForLog(answer));
        CloseThenEnd();
        return;
    }
    if (!AnswerOk(answer)) {
        // Refused: nothing more goes. Whether it was this line's refusal the turn tells: a
        // second answer behind it means the answers had slipped.
        refusedAt_ = acknowledged_;
        refusal_ = answer;
        if (AnswerWaiting()) return BreakTurn(QString());
        if (!self || isOver()) return;
        WatchTurn();
        return;
    }
    const int index = acknowledged_++;
    if (index < lineCount()) sendQueue_[static_cast<std::size_t>(index)].Sent = true;
    // The acknowledged row is in the journal before the next line goes: a kill from here on
    // sends at most that next line twice. The database takes it later, off this thread.
    if (!Log(index)) {
        // Kept nowhere: nothing more goes until a store takes it (the end's box retries it).
        LogBatchError(QString(), 3,
                      QStringLiteral("Batch stopped after %1: neither the Sent Items log nor the "
                                     "journal could keep its row")
                          .arg(LineName(index)));
        unkeptStop_ = QStringLiteral("the service took the message to %1, but neither the Sent "
                                     "Items database nor the journal could keep its record, so "
                                     "nothing after it went")
                          .arg(sendQueue_[static_cast<std::size_t>(index)].ToPhone);
        CloseThenEnd();
        return;
    }
    // What came behind the acknowledgement before the next line goes is a second answer.
    if (AnswerWaiting()) return BreakTurn(QString());
    if (!self || isOver()) return;
    // The last acknowledged, or one that came sooner than the service answers: the turn is
    // watched for a second answer before the next line goes.
    if (nextLine_ >= lineCount() || answerCameEarly()) return WatchTurn();
    SendNextQueued();
}

void BatchSend::WatchTurn() {
    watching_ = true;
    if (refusedAt_ < 0) return turnTimer_.start(turnWatchMs());
    // Behind a refusal nothing more is asked until the turn is known whole: what comes is its
    // words, or a second answer, however long after it, and each piece of its words puts the
    // end off as a last answer's rest does.
    AwaitNothing();
    turnTimer_.start(std::max(turnWatchMs(), lastRestMs()));
}

void BatchSend::AnswerContinued(const QString& answer, const QString& rest) {
    Conversation::AnswerContinued(answer, rest);
    if (!watching_ || refusedAt_ < 0 || turnBroken_) return;
    refusal_ = answer;
    WatchTurn();
}

// Behind an answer's words, whatever was sent meanwhile: the answers can no longer be matched.
void BatchSend::SecondAnswer(const QString& second) {
    if (!turnBroken_) BreakTurn(second);
}

void BatchSend::TurnWatched() {
    if (!watching_) return;
    if (AnswerWaiting()) return BreakTurn(QString());
    // The refusal's words that came meanwhile put the end off.
    if (isOver() || turnBroken_ || turnTimer_.isActive()) return;
    watching_ = false;
    if (refusedAt_ < 0) {
        if (nextLine_ < lineCount()) {
            SendNextQueued();
            return;
        }
        return EndOfBatch();
    }
    QPointer<BatchSend> self(this);
    const SendRefusal refusal = RefusalOf(AnswerRest(refusal_));
    if (options_.goOnPastRefusal && refusal.reach == SendRefusal::Reach::Message) {
        // That message only: it is named by its sender, and the next one goes.
        const int index = acknowledged_++;
        refusedAt_ = -1;
        refusal_.clear();
        emit lineRefused(index, refusal.words);
        if (!self || isOver()) return;
        if (nextLine_ < lineCount()) {
            SendNextQueued();
            return;
        }
        return EndOfBatch();
    }
    stop_ = {BatchStop::Cause::Refused, refusal.words};
    // Refused: the closed connection must not end the batch while its box is up.
    setState(ConversationState::Over);
    if (socket()->state() == ClientSocket::Connected) socket()->close();
    stopTold_ = true;
    QString told =
        QStringLiteral("%1 Sent IMPORTANT : %2").arg(acknowledged_).arg(AnswerRest(refusal_));
    int unsent = lineCount() - acknowledged_;
    if (refusal.reach == SendRefusal::Reach::Message && acknowledged_ < lineCount()) {
        // Refused for its own number or text: named, and never among those that go later on
        // their own, where it would only be refused again.
        const MessageRecord& r = sendQueue_[static_cast<std::size_t>(acknowledged_)];
        told += QStringLiteral("\r\nMessage %1, to %2, was not sent: %3.")
                    .arg(acknowledged_ + 1)
                    .arg(RecipientText(r.ToName, r.ToPhone), refusal.cause);
        --unsent;
        emit lineRefused(acknowledged_, refusal.words);
        if (!self) return;
    }
    if (const QString kept = KeptNote(unsent); !kept.isEmpty())
        told += QStringLiteral("\r\n") + kept;
    Box(told, ui::OKOnly | ui::Critical, QString(), true);
    if (self) End(Outcome::Failed);
}

// The connection ended while the turn was watched: nothing more can come, so the turn was whole.
bool BatchSend::ClosedAfterAnswer() {
    if (!watching_ || turnBroken_) return false;
    TurnWatched();
    return true;
}

void BatchSend::BreakTurn(const QString& extra) {
    turnBroken_ = true;
    watching_ = false;
    turnTimer_.stop();
    stopTold_ = true;
    LogBatchError(QString(), 3,
                  QStringLiteral("A second answer where one was awaited, the batch stops: %1")
                      .arg(ServiceTextForLog(extra)));
    setState(ConversationState::Over);
    if (socket()->state() == ClientSocket::Connected) socket()->close();
    // The answers may have slipped by one: the line whose answer was taken last, and the one
    // awaiting its answer (or refused), may each have the other's.
    const int last = refusedAt_ >= 0 ? refusedAt_ : acknowledged_;
    doubt_.clear();
    if (last > 0) doubt_.push_back(last - 1);
    if (last < nextLine_ && last < lineCount()) doubt_.push_back(last);
    doubtAnswers_.clear();
    AskNextInDoubt();
}

void BatchSend::AskNextInDoubt() {
    if (doubtAnswers_.size() >= doubt_.size()) return ReportBrokenTurn();
    const int index = doubt_[doubtAnswers_.size()];
    QPointer<BatchSend> self(this);
    AskWhetherTaken(sendQueue_[static_cast<std::size_t>(index)], context(), this,
                    [self](MessageTakenCheck::Answer answer) {
                        if (!self || self->isOver()) return;
                        self->doubtAnswers_.push_back(static_cast<int>(answer));
                        self->AskNextInDoubt();
                    });
}

void BatchSend::ReportBrokenTurn() {
    QPointer<BatchSend> self(this);
    QStringList said;
    for (std::size_t i = 0; i < doubt_.size(); ++i) {
        const int index = doubt_[i];
        MessageRecord& record = sendQueue_[static_cast<std::size_t>(index)];
        switch (static_cast<MessageTakenCheck::Answer>(doubtAnswers_[i])) {
            case MessageTakenCheck::Answer::Taken:
                said << QStringLiteral("%1: the service has it.").arg(LineName(index));
                if (!record.Sent) {
                    record.Sent = true;
                    Log(index);
                }
                break;
            case MessageTakenCheck::Answer::NotTaken:
                said << QStringLiteral("%1: the service does not have it; it was not sent.")
                            .arg(LineName(index));
                if (record.Sent) {
                    record.Sent = false;
                    Unlog(index);
                }
                break;
            case MessageTakenCheck::Answer::Unknown:
                if (record.Sent && MarkInDoubt(index))
                    said << QStringLiteral("%1: the service could not be asked whether it has "
                                           "it; it is marked \"in doubt\" in Sent Items.")
                                .arg(LineName(index));
                else
                    said << QStringLiteral("%1: the service could not be asked whether it has "
                                           "it; check before sending it again.")
                                .arg(LineName(index));
                break;
        }
    }
    SettleSentLog();
    if (!self || isOver()) return;
    const auto sent = std::count_if(sendQueue_.begin(), sendQueue_.end(),
                                    [](const MessageRecord& r) { return r.Sent; });
    const int asked = doubt_.empty() ? 0 : doubt_.back() + 1;
    const int unsent = lineCount() - std::max(asked, nextLine_);
    QString told = QStringLiteral(
                       "The service answered one message twice, so its answers could no longer "
                       "be matched to the messages: the batch stopped with %1 sent.")
                       .arg(ofMessages(static_cast<int>(sent), lineCount()));
    if (!said.isEmpty()) told += QStringLiteral("\r\n") + said.join(QStringLiteral("\r\n"));
    // A kept run sends every line not taken later, those the service said it does not have too.
    if (const QString kept = KeptNote(static_cast<int>(lineCount() - sent)); !kept.isEmpty())
        told += QStringLiteral("\r\n") + kept;
    else if (unsent == 1)
        told += QStringLiteral("\r\nThe other one was not sent.");
    else if (unsent > 1)
        told += QStringLiteral("\r\nThe other %1 were not sent.").arg(unsent);
    Box(told, ui::OKOnly | ui::Exclamation, QString(), true);
    if (self) End(Outcome::Failed);
}

BatchStop BatchSend::stop() const {
    BatchStop s = stop_;
    if (turnBroken_) {
        // Asked already; one the service could not be asked about and no row stands for is
        // still in doubt.
        for (std::size_t i = 0; i < doubt_.size() && i < doubtAnswers_.size(); ++i) {
            const MessageRecord& r = sendQueue_[static_cast<std::size_t>(doubt_[i])];
            if (doubtAnswers_[i] == static_cast<int>(MessageTakenCheck::Answer::Unknown) &&
                !r.Sent)
                s.inDoubt = r.OutboxID;
        }
    } else if (!unkeptStop_.isEmpty() && acknowledged_ > 0 && acknowledged_ <= lineCount()) {
        // The service took it, but no store kept its row: asked, it is written, not sent again.
        s.inDoubt = sendQueue_[static_cast<std::size_t>(acknowledged_ - 1)].OutboxID;
    } else if (!complete_ && lineInDoubt() >= 0 && lineInDoubt() < lineCount()) {
        // Handed to the service without an answer, or refused: its word on that very message
        // decides whether it goes again.
        s.inDoubt = sendQueue_[static_cast<std::size_t>(lineInDoubt())].OutboxID;
    }
    return s;
}

// A row the log took for a message the service turns out not to have: the row goes, and a kept
// message is to send again.
void BatchSend::Unlog(int index) {
    SettleSentLog();
    const MessageRecord& r = sendQueue_[static_cast<std::size_t>(index)];
    QString why;
    if (!records::KeptOutbox::TakeBack(r.OutboxID, r.MsgID, r.AcNo, r.SubAcNo, &why))
        LogBatchError(QString(), 3,
                      QStringLiteral("%1 stays in the Sent Items log: %2").arg(LineName(index), why));
}

bool BatchSend::MarkInDoubt(int index) {
    SettleSentLog();
    const MessageRecord& r = sendQueue_[static_cast<std::size_t>(index)];
    QString why;
    if (records::KeptOutbox::MarkInDoubt(r.OutboxID, r.MsgID, r.AcNo, r.SubAcNo, &why))
        return true;
    LogBatchError(QString(), 3,
                  QStringLiteral("%1 could not be marked in doubt: %2").arg(LineName(index), why));
    return false;
}

// A break before the acknowledgement of a line already sent again ends the batch: another slot
// would take that line once more, as many times as there are slots. A break on another line
// fails over as the first did.
void BatchSend::SocketError(int code, const QString& text) {
    if (IsWorking() && lineInDoubt() >= 0 && WasResent(lineInDoubt())) {
        LogBatchError(QString(), 3,
                      QStringLiteral("Error No. %1 %2 before the acknowledgement of %3, sent once "
                                     "again already: the batch stops")
                          .arg(code)
                          .arg(text, LineName(lineInDoubt())));
        socket()->close();
        End(Outcome::Failed);
        return;
    }
    Conversation::SocketError(code, text);
}

bool BatchSend::WasResent(int index) const {
    return std::find(resent_.begin(), resent_.end(), index) != resent_.end();
}

QString BatchSend::ResentNote() const {
    QStringList lines;
    for (const int index : resent_)
        if (index < acknowledged_)  // the one in doubt is named on its own
            lines << QStringLiteral(
                         "%1 was sent again after the connection broke before its "
                         "acknowledgement: the service may have it twice.")
                         .arg(LineName(index));
    return lines.join(QStringLiteral("\r\n"));
}

QString BatchSend::LineName(int index) const {
    const MessageRecord& r = sendQueue_[static_cast<std::size_t>(index)];
    return QStringLiteral("message %1 (to %2)").arg(index + 1).arg(r.ToPhone);
}

bool BatchSend::Log(int index) {
    if (index >= lineCount()) return true;
    MessageRecord& record = sendQueue_[static_cast<std::size_t>(index)];
    if (record.ToPhone.isEmpty() && record.MsgID == 0) return true;
    if (!record.DateSent.isValid() || record.DateSent == platform::db::dateZero())
        record.DateSent = MinuteNow();
    if (!sentLog_) sentLog_ = std::make_unique<records::SentLogWriter>();
    if (sentLog_->add(SentItemOf(record))) return true;
    // The journal refused it: only the log may hold it, and that is known once its writer
    // is done with it.
    QPointer<BatchSend> self(this);
    const records::SentLogWriter::Outcome outcome = sentLog_->finish();
    return !self || outcome.lost.empty();
}

QDateTime BatchSend::MinuteNow() {
    if (!minute_.isValid() || sinceMinute_.elapsed() >= minuteLeftMs_) {
        minute_ = context().clock();
        sinceMinute_.start();
        const QTime t = minute_.time();
        minuteLeftMs_ = 60000 - (t.second() * 1000 + t.msec());
    }
    return minute_;
}

void BatchSend::EndOfBatch() {
    QPointer<BatchSend> self(this);
    complete_ = true;
    setState(ConversationState::Over);  // the close below does not end it before its report
    // Complete means logged: every acknowledged message is in the log (or the journal) first.
    if (!SettleSentLog()) return;
    RaiseProgress(4);
    SetCaption(QStringLiteral("Message Send complete."));
    if (!Pump()) return;
    if (socket()->state() == ClientSocket::Connected) socket()->close();
    // The sending is over: the progress window goes, so no box of the report sits in front
    // of a window that only says the connection closed.
    emit hideRequested();
    SaveAppSetting(QStringLiteral("ServerUsed"), QString::number(slotCounter),
                   context().clock().date().toString(QStringLiteral("dd/MM/yyyy")));
    // Whoever started it and whether shown or not, the user learns where the log's rows are.
    const int waiting = journaled_ > 0 ? std::min(journaled_, records::ReplayOwnJournal()) : 0;
    if (waiting > 0) {
        const auto sent = std::count_if(sendQueue_.begin(), sendQueue_.end(),
                                        [](const MessageRecord& r) { return r.Sent; });
        Box((sent == 1 ? QStringLiteral("SMS Send completed. 1 message sent.\r\n")
                       : QStringLiteral("SMS Send completed. %1 messages sent.\r\n").arg(sent)) +
                JournalNote(waiting),
            ui::OKOnly | ui::Exclamation, QString(), true);
        if (!self || isOver()) return;
    }
    if (!options_.notMainForm && hosts().mainWindowLoaded) {
        hosts().tell(&messaging::WindowNotices::batchSent, true);
    } else {
        const auto unsent = std::count_if(sendQueue_.begin(), sendQueue_.end(),
                                          [](const MessageRecord& r) { return !r.Sent; });
        const QString resent = ResentNote();
        const QString note = resent.isEmpty() ? QString() : QStringLiteral("\r\n") + resent;
        if (unsent > 0)
            Box(QStringLiteral("SMS Send completed. BUT %1 messages not sent.\r\n"
                               "See the Sent Items log for a list of messages sent.")
                        .arg(unsent) +
                    note,
                ui::OKOnly | ui::Exclamation, QString(), true);
        else if (waiting == 0)
            Box(QStringLiteral("SMS Send completed. All messages sent.") + note,
                ui::OKOnly | ui::Information);
    }
    if (!self || isOver()) return;
    hosts().tell(&messaging::WindowNotices::sentItemsChanged);
    if (!self || isOver()) return;
    sendQueue_.assign(1, MessageRecord());
    End(Outcome::Done);
}

// Waits for the rows still being written and takes the writer's outcome; rows neither the log
// nor the journal could take are tried again under the usual Abort/Retry/Ignore box. False
// when the batch ended meanwhile.
bool BatchSend::SettleSentLog() {
    QPointer<BatchSend> self(this);
    // Taken out first: a nested call while this one waits finds nothing to settle.
    const std::unique_ptr<records::SentLogWriter> writer = std::move(sentLog_);
    if (!writer) return true;
    records::SentLogWriter::Outcome outcome = writer->finish();
    if (!self) return false;
    NoteKept(outcome.inJournal, outcome.why, outcome.unsynced, outcome.unsyncedWhy);
    std::vector<clsSentItem>& lost = outcome.lost;
    if (!lost.empty()) {
        ui::RunStep(
            [&] {
                if (!self) return;  // gone while the box was open
                const records::StoredInOrder kept = records::StoreSentItems(lost);
                NoteKept(kept.inJournal, kept.why, 0, QString());
                if (!lost.empty())
                    throw platform::RuntimeError(platform::err::Unspecified, kept.told());
            },
            [](const platform::RuntimeError& e) { return e.description(); });
    }
    return self && !isOver();
}

void BatchSend::NoteKept(int inJournal, const QString& why, int unsynced,
                         const QString& unsyncedWhy) {
    if (inJournal > 0 || unsynced > 0) {
        journaled_ += inJournal + unsynced;
        journalWhy_ = why;
    }
    if (unsynced > 0) {
        unsynced_ += unsynced;
        unsyncedWhy_ = unsyncedWhy;
    }
}

QString BatchSend::JournalNote(int waiting) const {
    // Only rows the disk confirmed are said to be kept.
    const int kept = std::max(0, waiting - unsynced_);
    QStringList parts;
    if (kept == 1)
        parts << (acknowledged_ == 1 ? QStringLiteral("It") : QStringLiteral("1 of them")) +
                     QStringLiteral(
                         " could not be written to the Sent Items log (%1).\r\nIt is kept in %2 "
                         "and will be written into the log as soon as it can take it.")
                         .arg(journalWhy_, QDir::toNativeSeparators(records::JournalPath()));
    else if (kept > 1)
        parts << QStringLiteral(
                     "%1 of them could not be written to the Sent Items log (%2).\r\n"
                     "They are kept in %3 and will be written into the log as soon as it can take "
                     "them.")
                     .arg(kept)
                     .arg(journalWhy_, QDir::toNativeSeparators(records::JournalPath()));
    if (unsynced_ > 0)
        parts << records::UnsyncedText(static_cast<std::size_t>(std::min(unsynced_, waiting)),
                                       unsyncedWhy_);
    return parts.join(QStringLiteral("\r\n"));
}

void BatchSend::CloseThenEnd() {
    // The closed state that follows ends the batch while it sends; otherwise it ends now.
    if (socket()->state() != ClientSocket::Closed && IsWorking()) {
        socket()->close();
        return;
    }
    socket()->close();
    End(Outcome::Failed);
}

// She is told that what a kept run still holds goes on its own: sent again by her, it would
// reach its people twice.
QString BatchSend::KeptNote(int unsent) const {
    if (options_.resendInDoubt || unsent <= 0) return {};
    if (unsent == 1)
        return QStringLiteral("The other one was not sent yet: it is kept, and the program sends "
                              "it on its own once the SMS service takes it%1.")
            .arg(KeptUntil(true));
    return QStringLiteral("The other %1 were not sent yet: they are kept, and the program sends "
                          "them on its own once the SMS service takes them%2.")
        .arg(unsent)
        .arg(KeptUntil(false));
}

QString BatchSend::KeptUntil(bool one) const {
    if (!options_.keptUntil.isValid()) return {};
    return (one ? QStringLiteral(", until %1 at the latest (after that it is not sent)")
                : QStringLiteral(", until %1 at the latest (after that they are not sent)"))
        .arg(QLocale().toString(options_.keptUntil.toLocalTime(), QLocale::ShortFormat));
}

// What befell the slot, as a clause: its first letter lowered.
QString BatchSend::Trouble() const {
    QString t = trouble();
    if (t.endsWith(u'.')) t.chop(1);
    if (!t.isEmpty()) t[0] = t[0].toLower();
    return t;
}

QString BatchSend::FailureNotice(const QString& trouble) const {
    if (nextLine_ > 0) return Conversation::FailureNotice(trouble);
    // A kept run's messages go on their own once the service answers: told so, she does not
    // send them a second time.
    const QString kept =
        options_.resendInDoubt ? QString()
        : lineCount() == 1
            ? QStringLiteral("\r\nIt is kept, and the program sends it on its own as soon as the "
                             "SMS service takes it%1.")
                  .arg(KeptUntil(true))
            : QStringLiteral("\r\nThey are kept, and the program sends them on its own as soon as "
                             "the SMS service takes them%1.")
                  .arg(KeptUntil(false));
    return QStringLiteral(
               "No message was sent: the SMS service could not be reached or did not "
               "answer.") +
           kept + (trouble.isEmpty() ? QString() : QStringLiteral("\r\n") + trouble);
}

int BatchSend::Withdraw() {
    std::vector<qint64> ids;
    for (int i = nextLine_; i < lineCount(); ++i) {
        const MessageRecord& r = sendQueue_[static_cast<std::size_t>(i)];
        if (!r.Sent && r.OutboxID != 0) ids.push_back(r.OutboxID);
    }
    if (ids.empty() || !options_.withdraw(ids)) return 0;
    return static_cast<int>(ids.size());
}

// However it ends (complete, refused, broken off, cancelled), the rows of every acknowledged
// message are settled and a batch stopped part-way says how far it got.
void BatchSend::Ending() {
    SettleSentLog();
    // A line handed to the service may have reached it: only the others are taken back.
    if (declined() && options_.withdraw) withdrawn_ = Withdraw();
    if (!complete_ && acknowledged_ < lineCount() && !turnBroken_) {
        // A kept run's sender sends the rest in a later batch: they are not lost.
        LogBatchError(QString(), 3,
                      (options_.resendInDoubt || withdrawn_ > 0
                           ? QStringLiteral("Batch ended after %1; the rest were not sent")
                           : QStringLiteral("Batch ended after %1; the rest stay kept and go in "
                                            "a later batch"))
                          .arg(ofMessages(acknowledged_, lineCount())));
        const int waiting = journaled_ > 0 ? std::min(journaled_, records::ReplayOwnJournal()) : 0;
        QString told;
        const int doubt = lineInDoubt();
        if (doubt >= 0)
            LogBatchError(QString(), 3,
                          QStringLiteral("%1 may have reached the service: %2")
                              .arg(LineName(doubt),
                                   garbled_ ? QStringLiteral("its answer was not understood")
                                   : strangeAnswer() || timedOut()
                                       ? Trouble()
                                       : QStringLiteral("the connection broke before its "
                                                        "acknowledgement")));
        if (!stopTold_ && showBoxes && nextLine_ > 0 && doubt < 0)
            told = QStringLiteral("The batch was not completed: %1 %2 sent; ")
                       .arg(ofMessages(acknowledged_, lineCount()),
                            lineCount() == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
                   (lineCount() - acknowledged_ == 1
                        ? QStringLiteral("the other one was not sent%1")
                              .arg(options_.resendInDoubt || withdrawn_ > 0
                                       ? QStringLiteral(".")
                                       : QStringLiteral(" yet: it is kept, and the program sends "
                                                        "it on its own once its record can be "
                                                        "kept and the SMS service takes it."))
                        : QStringLiteral("the other %1 were not sent%2")
                              .arg(lineCount() - acknowledged_)
                              .arg(options_.resendInDoubt || withdrawn_ > 0
                                       ? QStringLiteral(".")
                                       : QStringLiteral(" yet: they are kept, and the program "
                                                        "sends them on its own once their "
                                                        "records can be kept and the SMS service "
                                                        "takes them.")));
        else if (!stopTold_ && showBoxes && doubt >= 0) {
            const int rest = lineCount() - acknowledged_ - 1;
            const QString line = WasResent(doubt) ? QStringLiteral(
                                                        "%1, which was sent again after an earlier "
                                                        "break")
                                                        .arg(LineName(doubt))
                                                  : LineName(doubt);
            told = (garbled_ ? QStringLiteral("Communication Error\r\n") : QString()) +
                   QStringLiteral("The batch was not completed: %1 %2 sent. ")
                       .arg(ofMessages(acknowledged_, lineCount()),
                            lineCount() == 1 ? QStringLiteral("was") : QStringLiteral("were")) +
                   (garbled_ ? QStringLiteral("The service's answer to %1 was not understood")
                                 .arg(line)
                    : strangeAnswer() || timedOut()
                        ? QStringLiteral("No acknowledgement of %1 came (").arg(line) +
                              Trouble() + u')'
                        : QStringLiteral("The connection broke before the service "
                                         "acknowledged %1")
                              .arg(line)) +
                   (WasResent(doubt)
                        ? QStringLiteral(": it may have reached the service twice, check before "
                                         "sending it again.")
                    // Its sender asks the service about it before it goes again.
                    : !options_.resendInDoubt
                        ? QStringLiteral(": the service is asked whether it has it before it goes "
                                         "again.")
                        : QStringLiteral(": it may have reached the service, check before sending "
                                         "it again."));
            if (const QString kept = KeptNote(rest - withdrawn_); !kept.isEmpty())
                told += u' ' + kept;
            else if (rest == 1)
                told += QStringLiteral(" The other one was not sent.");
            else if (rest > 1)
                told += QStringLiteral(" The other %1 were not sent.").arg(rest);
            if (const QString resent = ResentNote(); !resent.isEmpty())
                told += QStringLiteral("\r\n") + resent;
        } else if (!stopTold_ && showBoxes && declined() && withdrawn_ == 0 &&
                   !options_.resendInDoubt)
            // Her No could not take them back: she learns that they still go.
            told = FailureNotice(QString());
        if (waiting > 0)
            told += (told.isEmpty() ? QString() : QStringLiteral("\r\n")) + JournalNote(waiting);
        if (!told.isEmpty()) Box(told, ui::OKOnly | ui::Exclamation, QString(), true);
    }
    hosts().tell(&messaging::WindowNotices::sentItemsChanged);
    // The window that handed the records over learns which the service took, and which its
    // kept run sends on its own, so a second press after a break sends neither again.
    QList<qint32> taken, notTaken, goOn;
    for (int i = 0; i < lineCount(); ++i) {
        const MessageRecord& r = sendQueue_[static_cast<std::size_t>(i)];
        if (r.MsgID == 0) continue;
        const bool withdrawn = withdrawn_ > 0 && i >= nextLine_;
        (r.Sent ? taken : r.OutboxID != 0 && !withdrawn ? goOn : notTaken).append(r.MsgID);
    }
    if (!taken.isEmpty() || !notTaken.isEmpty() || !goOn.isEmpty())
        hosts().tell(&messaging::WindowNotices::batchEnded, taken, notTaken, goOn);
}

}  // namespace MSMS
