#include "client/messaging/FrmSendMessageArray.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QProgressBar>
#include <algorithm>
#include <utility>

#include "client/messaging/clientlogs.h"
#include "client/messaging/hosts.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/records/sentlogwriter.h"
#include "client/records/smslogjournal.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/steps.h"

using namespace MSMS;
namespace ui = platform::ui;

namespace {

FrameProfile batchProfile() {
    FrameProfile p = FrameProfile::Frame();
    p.loadLog = QStringLiteral("FrmSendMessageArray Load");
    p.traceTag = QStringLiteral("SendMessage");
    p.login = FrameProfile::Login::WithSubPassword;
    return p;
}

}  // namespace

FrmSendMessageArray::FrmSendMessageArray() : RequestWindow(batchProfile()) {}

// A writer still running writes its rows before it goes.
FrmSendMessageArray::~FrmSendMessageArray() = default;

std::deque<FrmSendMessageArray::Batch>& FrmSendMessageArray::waiting() {
    static std::deque<Batch> batches;
    return batches;
}

std::size_t FrmSendMessageArray::waitingBatches() { return waiting().size(); }

void FrmSendMessageArray::AAASendMessage(const QStringList& strMessageList, qint16 iJob,
                                         bool bLogSend, bool bShow, bool bNotMainForm) {
    Batch batch{
        TakeHandedRecords(strMessageList), requestContext(), iJob, bLogSend, bShow, bNotMainForm};
    if (busy_ && !isUnloaded()) {
        // The running batch keeps acknowledging its own records; this one waits its turn.
        waiting().push_back(std::move(batch));
        return;
    }
    start(std::move(batch));
}

std::vector<MessageRecord> FrmSendMessageArray::TakeHandedRecords(const QStringList& lines) {
    std::vector<MessageRecord> records = std::exchange(SendQueue(), {MessageRecord()});
    if (records.size() != static_cast<std::size_t>(lines.size())) {
        // A caller that handed over no record for some line: its lines go as given, and only
        // the lines with a record can be logged when acknowledged.
        LogBatchError(QString(), 1,
                      QStringLiteral("Batch of %1 lines handed over with %2 records")
                          .arg(lines.size())
                          .arg(records.size()));
        records.resize(static_cast<std::size_t>(lines.size()));
        for (qsizetype i = 0; i < lines.size(); ++i)
            records[static_cast<std::size_t>(i)].RequestLine = lines[i];
        return records;
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        MessageRecord& r = records[i];
        if (!BuildRequestRecord(1, r, r.RequestLine)) r.RequestLine = lines[qsizetype(i)];
    }
    return records;
}

void FrmSendMessageArray::start(Batch batch) {
    busy_ = true;
    UseContext(batch.context);
    bNotMainForm_ = batch.notMain;
    bLogSend_ = batch.logSend;
    conv().showBoxes = batch.show;
    conv().job = batch.job;
    records_ = std::move(batch.records);
    sentLog_.reset();
    journaled_ = 0;
    journalWhy_.clear();
    stopTold_ = false;
    // Rows an earlier batch left in the journal go into the log first, while it takes them.
    if (records::JournalEntries() > 0) records::ReplayJournal();
    AAAConnectMe();
}

void FrmSendMessageArray::startNextWaiting() {
    if (waiting().empty()) return;
    Batch next = std::move(waiting().front());
    waiting().pop_front();
    auto* w = ui::Forms::instance<FrmSendMessageArray>();
    if (w->busy_ && !w->isUnloaded()) {
        waiting().push_front(std::move(next));
        return;
    }
    w->start(std::move(next));
}

void FrmSendMessageArray::LoginNotAccepted(qint16 code, const QString& answer) {
    // A refused login cannot go on; a window left waiting would hold back every batch behind it.
    QPointer<FrmSendMessageArray> self(this);
    if (code == 2) {
        const QString caption =
            QStringLiteral("Connection established BUT User credentials rejected.");
        SetCaption(caption);
        Box(caption + QStringLiteral("\r\nResponse was :- ") + answer, ui::Exclamation);
    } else {
        Box(QStringLiteral("Communication Error"));
    }
    if (!self) return;
    LogBatchError(QString(), 2, QStringLiteral("Batch not sent, login answered: ") + answer);
    CloseThenUnload();
}

void FrmSendMessageArray::LoginAccepted() {
    setState(ConversationState::Working);
    SetCaption(QStringLiteral("Sending message."));
    if (!Pump()) return;
    // After a reconnection the batch goes on at its first unacknowledged line, so every
    // acknowledgement stays matched to its own record.
    nextLine_ = acknowledged_;
    if (!SendNextQueued()) EndOfBatch();
}

bool FrmSendMessageArray::SendNextQueued() {
    if (nextLine_ >= lineCount()) return false;
    SetCaption(QStringLiteral("Sending message %1").arg(nextLine_ + 1));
    const QString& line = records_[static_cast<std::size_t>(nextLine_)].RequestLine;
    if (bLogSend_ && messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow()) w->AAALogSend(line);
    // A connection already gone ends the batch within the answer limit.
    if (!SendAwaited(line)) AwaitAnswer();
    ++nextLine_;
    return true;
}

void FrmSendMessageArray::JobAnswer(const QString& answer) {
    const qint16 code = ResponseCode(answer);
    QPointer<FrmSendMessageArray> self(this);
    if (code != 1) {
        stopTold_ = true;  // the user learns of the stop from this box
        Box(QStringLiteral("Communication Error"));
        if (!self) return;
        CloseThenUnload();
        return;
    }
    if (!AnswerOk(answer)) {
        if (Tcp1->state() == platform::net::ClientSocket::Connected) Tcp1->close();
        stopTold_ = true;
        Box(QStringLiteral("%1 Sent IMPORTANT : %2").arg(acknowledged_).arg(AnswerRest(answer)),
            ui::OKOnly | ui::Critical, QString(), true);
        if (!self) return;
        Unload();
        return;
    }
    const int index = acknowledged_++;
    if (index < lineCount()) {
        MessageRecord& record = records_[static_cast<std::size_t>(index)];
        if (!record.ToPhone.isEmpty() || record.MsgID != 0) {
            if (!sentLog_) sentLog_ = std::make_unique<records::SentLogWriter>();
            sentLog_->add(SentItemOf(record));
        }
        record.Sent = true;
    }
    if (isUnloaded()) return;
    if (!SendNextQueued()) EndOfBatch();
}

void FrmSendMessageArray::EndOfBatch() {
    QPointer<FrmSendMessageArray> self(this);
    complete_ = true;
    setState(ConversationState::Over);  // the close below ends the conversation, not the window
    // Complete means logged: every acknowledged message is in the log (or the journal) first.
    if (!SettleSentLog()) return;
    RaiseProgress(4);
    SetCaption(QStringLiteral("Message Send complete."));
    if (!Pump()) return;
    if (Tcp1->state() == platform::net::ClientSocket::Connected) Tcp1->close();
    SaveAppSetting(QStringLiteral("ServerUsed"), QString::number(conv().slotCounter),
                   QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
    // Whoever started it and whether shown or not, the user learns where the log's rows are.
    const int waiting = journaled_ > 0 ? std::min(journaled_, records::ReplayJournal()) : 0;
    if (waiting > 0) {
        const auto sent = std::count_if(records_.begin(), records_.end(),
                                        [](const MessageRecord& r) { return r.Sent; });
        Box(QStringLiteral("SMS Send completed. %1 messages sent.\r\n").arg(sent) +
                JournalNote(waiting),
            ui::OKOnly | ui::Exclamation, QString(), true);
        if (!self) return;
    }
    if (!bNotMainForm_ && messaging::MainWindowLoaded()) {
        if (auto* w = messaging::MainWindow()) w->AAAClearAfterSend(true);
    } else {
        const auto unsent = std::count_if(records_.begin(), records_.end(),
                                          [](const MessageRecord& r) { return !r.Sent; });
        if (unsent > 0)
            Box(QStringLiteral("SMS Send completed. BUT %1 messages not sent.\r\n"
                               "See the Sent Items log for a list of messages sent.")
                    .arg(unsent),
                ui::OKOnly | ui::Exclamation, QString(), true);
        else if (waiting == 0)
            Box(QStringLiteral("SMS Send completed. All messages sent."),
                ui::OKOnly | ui::Information);
    }
    if (!self) return;
    if (messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow()) w->VSFGSent_Load();
    if (!self) return;
    Unload();
}

// Waits for the rows still being written and takes the writer's outcome; rows neither the log
// nor the journal could take are tried again under the usual Abort/Retry/Ignore box. False
// when the window was unloaded meanwhile.
bool FrmSendMessageArray::SettleSentLog() {
    QPointer<FrmSendMessageArray> self(this);
    // Taken out first: a nested call while this one waits finds nothing to settle.
    const std::unique_ptr<records::SentLogWriter> writer = std::move(sentLog_);
    if (!writer) return true;
    records::SentLogWriter::Outcome outcome = writer->finish();
    if (outcome.inJournal > 0) {
        journaled_ += outcome.inJournal;
        journalWhy_ = outcome.why;
    }
    std::vector<clsSentItem>& lost = outcome.lost;
    if (!lost.empty()) {
        ui::RunStep(
            [&] {
                if (!self) return;  // gone while the box was open
                QString why = outcome.why;
                while (!lost.empty()) {
                    const records::Kept kept = records::KeepSentItem(lost.front(), &why);
                    if (kept == records::Kept::Lost)
                        throw platform::RuntimeError(
                            platform::err::Unspecified,
                            QStringLiteral("Neither the Sent Items log nor %1 could take %2 "
                                           "sent messages: %3")
                                .arg(records::SmsLogJournalFile)
                                .arg(lost.size())
                                .arg(why));
                    if (kept == records::Kept::InJournal) {
                        ++journaled_;
                        journalWhy_ = why;
                    }
                    lost.erase(lost.begin());
                }
            },
            [](const platform::RuntimeError& e) { return e.description(); });
    }
    return self && !isUnloaded();
}

QString FrmSendMessageArray::JournalNote(int waiting) const {
    return QStringLiteral(
               "%1 of them could not be written to the Sent Items log (%2).\r\n"
               "They are kept in %3 and will be written into the log as soon as it can take them.")
        .arg(waiting)
        .arg(journalWhy_, QDir::toNativeSeparators(records::JournalPath()));
}

void FrmSendMessageArray::CloseThenUnload() {
    // The closed state that follows unloads the window in the sending mode; otherwise now.
    if (Tcp1->state() != platform::net::ClientSocket::Closed && IsJobMode()) {
        Tcp1->close();
        return;
    }
    Tcp1->close();
    Unload();
}

void FrmSendMessageArray::Unloading() {
    SettleSentLog();
    if (busy_ && !complete_ && acknowledged_ < lineCount()) {
        LogBatchError(QString(), 3,
                      QStringLiteral("Batch ended after %1 of %2 messages; the rest were not sent")
                          .arg(acknowledged_)
                          .arg(lineCount()));
        const int waiting = journaled_ > 0 ? std::min(journaled_, records::ReplayJournal()) : 0;
        QString told;
        if (!stopTold_ && conv().showBoxes && nextLine_ > 0)
            told = QStringLiteral(
                       "The batch was not completed: %1 of %2 messages were sent; the other %3 "
                       "were not sent.")
                       .arg(acknowledged_)
                       .arg(lineCount())
                       .arg(lineCount() - acknowledged_);
        if (waiting > 0)
            told += (told.isEmpty() ? QString() : QStringLiteral("\r\n")) + JournalNote(waiting);
        if (!told.isEmpty()) Box(told, ui::OKOnly | ui::Exclamation, QString(), true);
    }
    if (messaging::MainWindowLoaded())
        if (auto* w = messaging::MainWindow()) w->VSFGSent_Load();
    if (!waiting().empty()) QTimer::singleShot(0, QCoreApplication::instance(), &startNextWaiting);
}
