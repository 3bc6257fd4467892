#include "client/reminders/outboxrun.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "client/messaging/batchsend.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagegate.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/takencheck.h"
#include "client/records/clsSentItem.h"
#include "client/records/foldernames.h"
#include "client/records/journalreplay.h"
#include "client/records/keeprows.h"
#include "client/records/ownjournal.h"
#include "client/records/replayworker.h"
#include "client/reminders/reminderlog.h"
#include "platform/ui/messagebox.h"

namespace ui = platform::ui;
using records::KeptMessage;
using records::KeptOutbox;

namespace reminders {
namespace {

struct Kind {
    RunWords words;
    std::function<void(const QString&)> finished;
};
std::map<QString, Kind>& kinds() {
    static std::map<QString, Kind> k;
    return k;
}
const RunWords& wordsOf(const QString& kind) {
    static const RunWords plain{QStringLiteral("Messages"), QStringLiteral("messages"),
                                QStringLiteral("These messages were not sent")};
    const auto it = kinds().find(kind);
    return it == kinds().end() ? plain : it->second.words;
}

std::set<QString>& failedStarts() {
    static std::set<QString> f;
    return f;
}

std::map<QString, QPointer<OutboxRun>>& running() {
    static std::map<QString, QPointer<OutboxRun>> r;
    return r;
}

int firstRetryMs = 5000;
int longestRetryMs = 120000;
// A replay of a stopped copy's journal, which may hold rows this run's messages were sent
// with, is waited for this many times before the service is asked about them one by one.
constexpr int kJournalWaits = 20;

// The answer a batch's box gets when nobody is to see it: go on, and ask nothing again.
int unattendedAnswer(int flags) {
    switch (flags & 7) {
        case ui::YesNo:
        case ui::YesNoCancel:
            return ui::No;
        case ui::AbortRetryIgnore:
            return ui::Ignore;
        case ui::RetryCancel:
        case ui::OKCancel:
            return ui::Cancel;
        default:
            return ui::OK;
    }
}

OutgoingMessage outgoingOf(const KeptMessage& k) {
    OutgoingMessage o;
    o.toPhone = k.toPhone;
    o.toName = k.toName;
    o.message = k.message;
    o.deliverAt = k.deliverAt;
    o.timeZone = k.timeZone;
    o.externalId = k.externalId;
    return o;
}

MSMS::AccountSettings storedAccount() {
    MSMS::AccountSettings account;
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::LoadServiceSettings(account, servers, replies);
    return account;
}

// The message as it goes: its own id and outbox key, every time.
MSMS::MessageRecord recordOf(const KeptMessage& k, const MSMS::AccountSettings& account) {
    MSMS::MessageRecord r = RecordOf(outgoingOf(k), account);
    r.MsgID = k.msgId;
    r.OutboxID = k.id;
    return r;
}

QString nameOf(const KeptMessage& k) {
    const QString name = k.toName.trimmed();
    return name.isEmpty() ? k.toPhone : QStringLiteral("%1 (%2)").arg(name, k.toPhone);
}

}  // namespace

void TellUser(const QString& title, const QString& text) {
    LogNote(title + QStringLiteral(": ") + text);
    bool windowUp = messaging::MainWindowLoaded();
    for (const QWidget* w : QApplication::topLevelWidgets())
        windowUp =
            windowUp || (w->isVisible() && w->isWindow() &&
                         !w->windowFlags().testFlag(Qt::ToolTip) && w->windowType() != Qt::Popup);
    if (!windowUp && messaging::Tray()) {
        messaging::Tray()->BalloonTipShow(2, text, title, 0);
        return;
    }
    // Not inside the step that found it: the run goes on while the box is up.
    QTimer::singleShot(0, qApp,
                       [title, text] { ui::MsgBox(text, ui::OKOnly | ui::Exclamation, title); });
}

void OutboxRun::RegisterKind(const QString& kind, RunWords words,
                             std::function<void(const QString&)> finished) {
    kinds()[kind] = Kind{std::move(words), std::move(finished)};
}

void OutboxRun::SetRetryDelays(int firstMs, int longestMs) {
    firstRetryMs = firstMs;
    longestRetryMs = longestMs;
}

bool OutboxRun::StartFailed(const QString& key) { return failedStarts().contains(key); }

void OutboxRun::SetStartFailed(const QString& key, bool failed) {
    if (failed)
        failedStarts().insert(key);
    else
        failedStarts().erase(key);
}

OutboxRun* OutboxRun::Running(const QString& key) {
    const auto it = running().find(key);
    return it == running().end() ? nullptr : it->second.data();
}

OutboxRun::OutboxRun(QString key, QString kind, bool doubt, bool shown)
    : key_(std::move(key)),
      kind_(std::move(kind)),
      doubt_(doubt),
      shown_(shown),
      retryMs_(firstRetryMs) {
    running()[key_] = this;
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &OutboxRun::attempt);
    // The claim stays this copy's while it lives, whether it sends or waits for the service.
    beat_ = new QTimer(this);
    beat_->setInterval(std::clamp(KeptOutbox::StaleAfterSeconds() * 1000 / 3, 1000, 30000));
    connect(beat_, &QTimer::timeout, this, [this] { KeptOutbox::Beat(key_); });
    beat_->start();
}

OutboxRun::~OutboxRun() {
    const auto it = running().find(key_);
    if (it != running().end() && (!it->second || it->second == this)) running().erase(it);
}

RunStart OutboxRun::Start(const QString& key, const QString& kind,
                          const std::vector<RunMessage>& messages, bool shown) {
    const RunWords& words = wordsOf(kind);
    if (Running(key)) return RunStart::Sending;
    failedStarts().insert(key);  // until its messages are kept
    MSMS::AccountSettings account;
    try {
        account = storedAccount();
    } catch (const platform::RuntimeError& e) {
        TellUser(words.title, QStringLiteral("%1 %2 were not sent: the account settings could not "
                                             "be read (%3).")
                                  .arg(messages.size())
                                  .arg(words.messages, e.description()));
        return RunStart::Failed;
    }
    std::vector<KeptMessage> kept;
    kept.reserve(messages.size());
    for (const RunMessage& m : messages) {
        KeptMessage k;
        k.sourceKind = m.sourceKind;
        k.sourceKey = m.sourceKey;
        k.toPhone = m.message.toPhone.trimmed();
        k.toName = m.message.toName.trimmed();
        k.message = m.message.message;
        k.deliverAt = m.message.deliverAt;
        k.timeZone = m.message.timeZone;
        k.externalId = m.message.externalId;
        MSMS::MessageRecord r = RecordOf(m.message, account);
        if (m.msgId != 0) r.MsgID = m.msgId;
        k.msgId = r.MsgID;
        // What the gate stops is kept as refused, with its reason, and named to the user.
        QString why = MSMS::GateRefusal(r.ToPhone, r.Message);
        if (why.isEmpty()) MSMS::BuildRequestRecord(1, r, r.RequestLine, &why);
        if (!why.isEmpty()) {
            k.state = records::outboxstate::Refused;
            k.why = why;
        }
        kept.push_back(std::move(k));
    }
    const records::Claim claim = KeptOutbox::Open(key, kind, kept);
    if (claim.outcome != records::ClaimOutcome::Failed) failedStarts().erase(key);
    switch (claim.outcome) {
        case records::ClaimOutcome::Taken: {
            QStringList refused;
            for (const KeptMessage& k : kept)
                if (k.state == records::outboxstate::Refused)
                    refused << QStringLiteral("%1: %2").arg(nameOf(k), k.why);
            if (!refused.isEmpty())
                TellUser(words.title, words.notSentHead + QStringLiteral(":\r\n") +
                                          refused.join(QStringLiteral("\r\n")));
            (new OutboxRun(key, kind, false, shown))->attempt();
            return RunStart::Sending;
        }
        case records::ClaimOutcome::TakenOver:
            (new OutboxRun(key, kind, true))->attempt();
            return RunStart::Sending;
        case records::ClaimOutcome::Finished:
            return RunStart::Finished;
        case records::ClaimOutcome::HeldByOther:
            LogNote(QStringLiteral("%1 of %2 are being sent by %3 in the same folder.")
                        .arg(words.title, key, KeptOutbox::OwnerText(claim.owner)));
            return RunStart::HeldByOther;
        case records::ClaimOutcome::Failed:
            break;
    }
    TellUser(words.title, QStringLiteral("%1 %2 were not sent: they could not be kept in the "
                                         "Sent Items database (%3). They are made again at the "
                                         "next try.")
                              .arg(messages.size())
                              .arg(words.messages, claim.why));
    return RunStart::Failed;
}

int OutboxRun::ResumeWaiting(const QString& kind) {
    int taken = 0;
    for (const QString& key : KeptOutbox::Unfinished(kind)) {
        if (Running(key)) continue;
        const records::Claim claim = KeptOutbox::Resume(key);
        if (claim.outcome != records::ClaimOutcome::TakenOver) continue;
        (new OutboxRun(key, kind, true))->attempt();
        ++taken;
    }
    return taken;
}

void OutboxRun::attempt() {
    if (busy_) return;
    retry_->stop();
    if (!KeptOutbox::Beat(key_)) {
        const records::Claim look = KeptOutbox::Look(key_);
        if (look.outcome == records::ClaimOutcome::HeldByOther ||
            look.outcome == records::ClaimOutcome::Finished) {
            LogNote(QStringLiteral("%1 of %2 went on in %3.")
                        .arg(wordsOf(kind_).title, key_, KeptOutbox::OwnerText(look.owner)));
            end();
            return;
        }
        if (look.outcome == records::ClaimOutcome::TakenOver) {
            // Ours again (or its owner stopped meanwhile): take it back before anything goes.
            if (KeptOutbox::Resume(key_).outcome != records::ClaimOutcome::TakenOver) {
                end();
                return;
            }
            doubt_ = true;
        } else {
            waitAndRetry(look.why.isEmpty() ? QStringLiteral("the Sent Items database cannot be "
                                                             "opened")
                                            : look.why,
                         -1);
            return;
        }
    }
    // Messages the service acknowledged are in the journals before their rows reach the
    // database; those rows mark them sent, so they go in first.
    records::ReplayOwnJournal();
    if (records::EarlierRowsReplay::instance().running() && journalWaits_ < kJournalWaits) {
        ++journalWaits_;
        retry_->start(250);
        return;
    }
    if (journalWaits_ > 0 || records::JournalEntries() > 0) doubt_ = true;
    journalWaits_ = 0;
    QString why;
    std::vector<KeptMessage> waiting =
        KeptOutbox::Messages(key_, records::outboxstate::ToSend, &why);
    if (!why.isEmpty()) {
        waitAndRetry(why, -1);
        return;
    }
    noteJournaled();
    std::erase_if(waiting, [this](const KeptMessage& k) { return inJournal_.contains(k.id); });
    if (waiting.empty()) {
        finish();
        return;
    }
    if (doubt_)
        askAboutFirst(waiting.front());
    else
        send(waiting);
}

void OutboxRun::noteJournaled() {
    // A batch whose rows the database refused kept them in the journal: those messages went,
    // and asking after them would write each row a second time.
    const std::set<qint64> journaled = records::JournaledOutboxMessages();
    inJournal_.insert(journaled.begin(), journaled.end());
}

void OutboxRun::askAboutFirst(const KeptMessage& first) {
    MSMS::MessageRecord asked;
    QString line;
    try {
        const MSMS::AccountSettings account = storedAccount();
        asked = recordOf(first, account);
        MSMS::MessageRecord status = asked;
        status.MsgType = 3;
        status.SubAcPassword = account.SubAcPassword.trimmed();
        if (!MSMS::BuildRequestRecord(31, status, line)) line.clear();
    } catch (const platform::RuntimeError& e) {
        waitAndRetry(e.description(), -1);
        return;
    }
    if (line.isEmpty()) {
        doubt_ = false;
        attempt();
        return;
    }
    busy_ = true;
    auto* check = new MSMS::MessageTakenCheck(line, SendContext(), this);
    connect(
        check, &MSMS::Conversation::boxRequested, this,
        [](const MSMS::BoxRequest& box, int* answer) { *answer = unattendedAnswer(box.flags); });
    connect(check, &MSMS::Conversation::finished, this, [this, check, asked](MSMS::Outcome) {
        busy_ = false;
        const auto answer = check->answer();
        check->deleteLater();
        switch (answer) {
            case MSMS::MessageTakenCheck::Answer::Taken: {
                // It went before the break: its row is written now, and marks it sent.
                MSMS::MessageRecord r = asked;
                r.DateSent = SendContext().clock();
                clsSentItem item = MSMS::SentItemOf(r);
                item.fillAccount();
                QString why;
                const records::Kept kept = records::KeepSentItem(item, &why);
                LogNote(QStringLiteral("%1 to %2 had reached the SMS service before the "
                                       "connection broke; it was not sent again.")
                            .arg(wordsOf(kind_).title, r.ToPhone));
                if (kept != records::Kept::InDatabase) inJournal_.insert(r.OutboxID);
                if (kept == records::Kept::Lost) {
                    waitAndRetry(why, -1);
                    return;
                }
                attempt();
                return;
            }
            case MSMS::MessageTakenCheck::Answer::NotTaken:
                doubt_ = false;
                attempt();
                return;
            case MSMS::MessageTakenCheck::Answer::Unknown:
                break;
        }
        waitAndRetry(QStringLiteral("the SMS service could not be reached"), -1);
    });
    check->Start();
}

void OutboxRun::send(const std::vector<KeptMessage>& waiting) {
    auto records = std::make_shared<std::vector<MSMS::MessageRecord>>();
    try {
        const MSMS::AccountSettings account = storedAccount();
        for (const KeptMessage& k : waiting) {
            MSMS::MessageRecord r = recordOf(k, account);
            QString why;
            if (!MSMS::BuildRequestRecord(1, r, r.RequestLine, &why)) {
                KeptOutbox::MarkRefused(k.id, why);
                TellUser(
                    wordsOf(kind_).title,
                    wordsOf(kind_).notSentHead + QStringLiteral(":\r\n%1: %2").arg(nameOf(k), why));
                continue;
            }
            records->push_back(std::move(r));
        }
    } catch (const platform::RuntimeError& e) {
        waitAndRetry(e.description(), static_cast<int>(waiting.size()));
        return;
    }
    if (records->empty()) {
        attempt();
        return;
    }
    busy_ = true;
    batchBoxes_.clear();
    MSMS::BatchOptions options;
    options.job = 3;
    options.logSend = true;
    options.show = std::exchange(shown_, false);
    shownEnded_ = options.show;
    options.notMainForm = true;
    options.resendInDoubt = false;
    const MSMS::ConversationContext context = SendContext();
    QPointer<OutboxRun> self(this);
    if (options.show) MSMS::ShowBatchWindow();
    MSMS::BatchSends().submit([self, records, options, context]() -> MSMS::Conversation* {
        if (!self) return nullptr;
        records::BeginLogBatch();
        // A shown batch whose turn comes after the window has gone gets a window again, and its
        // boxes are the user's, as any batch's she sends.
        if (options.show) MSMS::ShowBatchWindow();
        auto* batch = new MSMS::BatchSend(std::move(*records), options, context);
        if (!options.show)
            connect(batch, &MSMS::Conversation::boxRequested, self,
                    [self](const MSMS::BoxRequest& box, int* answer) {
                        self->batchBoxes_ << box.prompt;
                        *answer = unattendedAnswer(box.flags);
                    });
        connect(batch, &MSMS::Conversation::finished, self,
                [self](MSMS::Outcome outcome) { self->batchEnded(outcome); });
        return batch;
    });
}

void OutboxRun::batchEnded(MSMS::Outcome outcome) {
    busy_ = false;
    QString why;
    std::vector<KeptMessage> waiting =
        KeptOutbox::Messages(key_, records::outboxstate::ToSend, &why);
    noteJournaled();
    std::erase_if(waiting, [this](const KeptMessage& k) { return inJournal_.contains(k.id); });
    if (why.isEmpty() && waiting.empty()) {
        finish();
        return;
    }
    // The line that went last may have reached the service: it is asked about before it goes.
    doubt_ = true;
    if (why.isEmpty()) {
        if (outcome == MSMS::Outcome::GaveUp)
            why = QStringLiteral("the SMS service could not be reached");
        else if (!batchBoxes_.isEmpty())
            why = batchBoxes_.join(QStringLiteral(" "));
        else
            why = QStringLiteral("the connection to the SMS service ended before they were sent");
    }
    waitAndRetry(why, static_cast<int>(waiting.size()));
}

void OutboxRun::waitAndRetry(const QString& why, int waiting, bool sent) {
    const RunWords& words = wordsOf(kind_);
    if (waiting < 0)
        waiting = static_cast<int>(KeptOutbox::Messages(key_, records::outboxstate::ToSend).size());
    // Her own batch's window has just told her how it ended: one box for one failure. She is
    // told when the rest have gone on their own.
    if (told_ || (shownEnded_ && !sent)) {
        LogNote(QStringLiteral("%1: %2 still wait: %3").arg(words.title).arg(waiting).arg(why));
    } else {
        // Told they wait when they went, she might send them a second time.
        TellUser(words.title,
                 sent
                     ? QStringLiteral("%1 %2 were sent, but %3: their Sent Items rows are kept and "
                                      "written in as soon as it takes them. Do not send them "
                                      "again.")
                           .arg(waiting)
                           .arg(words.messages, why)
                     : QStringLiteral("%1 %2 have not been sent yet: %3.\r\nThey are kept, and "
                                      "the program sends them on its own as soon as the SMS "
                                      "service takes them.")
                           .arg(waiting)
                           .arg(words.messages, why));
    }
    told_ = true;
    retry_->start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, longestRetryMs);
}

void OutboxRun::finish() {
    if (!KeptOutbox::FinishIfDone(key_)) {
        // Nothing of it is to go again when every message still open has its row in the journal.
        const std::vector<KeptMessage> open =
            KeptOutbox::Messages(key_, records::outboxstate::ToSend);
        const bool sent =
            !open.empty() && std::all_of(open.begin(), open.end(), [this](const KeptMessage& k) {
                return inJournal_.contains(k.id);
            });
        waitAndRetry(QStringLiteral("the Sent Items database cannot be written"),
                     static_cast<int>(open.size()), sent);
        return;
    }
    const auto it = kinds().find(kind_);
    if (told_)
        TellUser(wordsOf(kind_).title,
                 QStringLiteral("The %1 that were waiting have now been sent.")
                     .arg(wordsOf(kind_).messages));
    if (it != kinds().end() && it->second.finished) it->second.finished(key_);
    emit finished(key_);
    end();
}

void OutboxRun::end() {
    retry_->stop();
    beat_->stop();
    const auto it = running().find(key_);
    if (it != running().end() && it->second == this) running().erase(it);
    deleteLater();
}

}  // namespace reminders
