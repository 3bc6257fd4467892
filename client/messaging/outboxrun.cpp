#include "client/messaging/outboxrun.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "client/messaging/batchsend.h"
#include "client/messaging/messagegate.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"
#include "client/messaging/sentitems.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/takencheck.h"
#include "client/records/basGeneral.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/clsSentItem.h"
#include "client/records/countwords.h"
#include "client/records/databasefiles.h"
#include "client/records/foldernames.h"
#include "client/records/journalreplay.h"
#include "client/records/keeprows.h"
#include "client/records/notices.h"
#include "client/records/ownjournal.h"
#include "client/records/phonetext.h"
#include "client/records/replayworker.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/ui/messagebox.h"
#include "platform/ui/notices.h"

namespace ui = platform::ui;
using records::KeptMessage;
using records::KeptOutbox;

namespace MSMS {
namespace {

// A run must not stop because the program log cannot be written.
void LogNote(const QString& text) {
    try {
        basGeneral::WriteProgramLog(text);
    } catch (const platform::RuntimeError&) {
    }
}

struct Kind {
    RunWords words;
    std::function<void(const QString&)> finished;
    RunRelay relay;
};
std::map<QString, Kind>& kinds() {
    static std::map<QString, Kind> k;
    return k;
}
std::map<QString, RunRelay>& relays() {
    static std::map<QString, RunRelay> r;
    return r;
}
const RunWords& wordsOf(const QString& kind) {
    // Her own batches: one the program's end cut short is named at the next start, so that she
    // does not send it again herself.
    static const RunWords plain = [] {
        RunWords w{QStringLiteral("Messages"), QStringLiteral("messages"),
                   QStringLiteral("These messages were not sent")};
        w.takenUp = QStringLiteral(
            "%1 messages of a send that had not finished when the program last ended were not "
            "sent then. They are being sent now; do not send them again. You are told when they "
            "have gone.");
        return w;
    }();
    const auto it = kinds().find(kind);
    return it == kinds().end() ? plain : it->second.words;
}

// The runs whose last start could not keep their messages, with what the user was told of it.
std::map<QString, QString>& failedStarts() {
    static std::map<QString, QString> f;
    return f;
}

// What she was last told of a run that could not be kept, until it is: a day's bookings read
// again at each check (which clears failedStarts) must not tell the same failure again.
std::map<QString, QString>& toldStartFailures() {
    static std::map<QString, QString> t;
    return t;
}

std::map<QString, QPointer<OutboxRun>>& running() {
    static std::map<QString, QPointer<OutboxRun>> r;
    return r;
}

std::function<QDateTime()>& runClock() {
    static std::function<QDateTime()> c;
    return c;
}
QDateTime now() { return runClock() ? runClock()() : QDateTime::currentDateTime(); }

int firstRetryMs = 5000;
int longestRetryMs = 120000;
// A replay of a stopped copy's journal, which may hold rows this run's messages were sent
// with, is waited for this many times before the service is asked about them one by one.
constexpr int kJournalWaits = 20;

// The account the run's lines go under: the one its batches log in as.
AccountSettings accountOf(const ConversationContext& context) {
    AccountSettings account;
    account.AcNo = context.accountNumber().toInt32();
    account.Password = context.account->Password;
    account.SubAcNo = context.account->SubAcNo;
    account.SubAcPassword = context.account->SubAcPassword;
    return account;
}

// The message as it goes: its own id and outbox key, every time.
MessageRecord recordOf(const KeptMessage& k, const AccountSettings& account) {
    records::OutgoingMessage goes = k.message;
    // A delivery moment that went by while the run waited is at once.
    if (goes.deliverAt.isValid() && goes.deliverAt <= now()) goes.deliverAt = QDateTime();
    MessageRecord r = RecordOf(goes, account);
    r.OutboxID = k.id;
    return r;
}

// Builds the request line of `r`; false, with `why`, when it cannot be laid out.
bool layLine(MessageRecord& r, QString& why) {
    return BuildRequestRecord(1, r, r.RequestLine, &why);
}

// Whether the laid-out record `laid` carries what `r` goes with: then its line is `r`'s.
bool sameLine(const MessageRecord& laid, const MessageRecord& r) {
    return !laid.RequestLine.isEmpty() && laid.AcNo == r.AcNo && laid.SubAcNo == r.SubAcNo &&
           laid.Password == r.Password && laid.SubAcPassword == r.SubAcPassword &&
           laid.MsgID == r.MsgID && laid.ProgramCode == r.ProgramCode &&
           laid.ToPhone == r.ToPhone && laid.ToName == r.ToName && laid.Message == r.Message &&
           laid.CallBack == r.CallBack && DeliveryOf(laid) == DeliveryOf(r) &&
           laid.TimeZone == r.TimeZone;
}

// The last moment every one of `waiting` may go, where they share one; invalid else.
QDateTime lastMomentOf(const std::vector<KeptMessage>& waiting) {
    QDateTime last;
    for (const KeptMessage& k : waiting) {
        if (!k.expiresAt.isValid() || (last.isValid() && k.expiresAt != last)) return {};
        last = k.expiresAt;
    }
    return last;
}

QString nameOf(const KeptMessage& k) { return RecipientText(k.message.toName, k.message.toPhone); }

// A reason as it goes inside a sentence of ours: without its own full stop.
QString clause(QString why) {
    while (why.endsWith(u'.')) why.chop(1);
    return why;
}

// A reason as a sentence of its own, after ours: a reason often holds words of its own in
// parentheses, and inside ours they would nest.
QString sentence(QString why) {
    why = clause(why.trimmed());
    if (!why.isEmpty()) why[0] = why[0].toUpper();
    return why + u'.';
}

// What a kept run waits for, as the end of "the program ...": the service only where the
// service held them up; a database that could not be written (another PC or program holding it)
// is named.
QString waitingFor(OutboxRun::WaitsFor waitsFor) {
    switch (waitsFor) {
        case OutboxRun::WaitsFor::Service:
            return QStringLiteral("sends them on its own as soon as the SMS service takes them");
        case OutboxRun::WaitsFor::Database:
            return QStringLiteral("sends them on its own as soon as the Sent Items database (%1) "
                                  "can be written again")
                .arg(records::SmsLogFile);
        case OutboxRun::WaitsFor::Other:
            break;
    }
    return QStringLiteral("tries them again on its own");
}

using records::ForCount;

// "N messages were not sent: <cause>." in the count's grammar, then the error's own sentence.
QString notSentText(qsizetype count, const RunWords& words, const QString& cause,
                    const QString& error) {
    return ForCount(count, QStringLiteral("%1 %2 were not sent: %3.")
                               .arg(QString::number(count), words.messages, cause)) +
           u' ' + sentence(error);
}

// Whether the run `key` is known to be no longer this copy's (another copy holds or took it, it
// was finished, it is gone), `owner` the one it found. A database that cannot be written (another
// program holds the log) loses no claim: the run goes on, its rows kept in the journal.
bool claimLost(const QString& key, QString* owner) {
    const records::Claim look = KeptOutbox::Look(key);
    if (owner) *owner = look.owner;
    return look.outcome == records::ClaimOutcome::HeldByOther ||
           look.outcome == records::ClaimOutcome::CopiedFromOtherPc ||
           look.outcome == records::ClaimOutcome::Finished ||
           look.outcome == records::ClaimOutcome::NoRun ||
           (look.outcome == records::ClaimOutcome::TakenOver &&
            look.owner != KeptOutbox::ThisCopy());
}

// How long a run's step on the window's thread waits for another program's lock on the log:
// hardly at all. A run that finds the log held waits for it on a thread of its own
// (logTakesWrites) and tries again once it is free; the window goes on answering meanwhile.
constexpr int kWindowLockWaitMs = 50;

// Whether the log at `path` takes a write now, waiting for another program's lock as long as
// any write would. Off the window's thread. A log not there is no lock: the run's own step
// says what is wrong with it.
bool logTakesWrites(const QString& path, QString& why) {
    if (!QFileInfo::exists(path)) return true;
    bool free = false;
    try {
        platform::db::Connection cn;
        cn.open(MPracticeOrlimar::JetConnectionText(path));
        cn.beginTransaction();
        cn.rollback();
        cn.close();
        free = true;
    } catch (const platform::RuntimeError& e) {
        why = e.description();
    }
    // Qt's connections end on the thread that made them.
    platform::db::releaseIdleHandles();
    return free;
}

// The whole path of the log in the working folder as it is now.
QString logPathNow() {
    return QFileInfo(platform::paths::resolve(records::SmsLogFile)).absoluteFilePath();
}

// The messages of `kept` whose Sent Items row the log in the working folder holds under the
// account: rows a batch wrote into a file put in place of the one it began in, before it
// stopped. None when the log cannot be read now: the service is asked about each instead.
std::set<qint32> rowsInLogNow(const std::vector<KeptMessage>& kept, qint32 acNo, qint32 subAcNo) {
    std::set<qint32> found;
    try {
        platform::db::Connection cn;
        if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(records::SmsLogFile)) ||
            !cn.tableExists(QStringLiteral("SentSMSMessage")))
            return found;
        for (const KeptMessage& k : kept) {
            platform::db::RowSet rs = cn.query(
                QStringLiteral("SELECT 1 AS n FROM SentSMSMessage WHERE MsgID = ? AND SenderAcNo "
                               "= ? AND SenderSubAcNo = ? LIMIT 1"),
                {k.message.msgId, acNo, subAcNo});
            if (!rs.eof()) found.insert(k.message.msgId);
        }
    } catch (const platform::RuntimeError&) {
        found.clear();
    }
    return found;
}

// Each run gets a key of its own: the moment and a random part no other copy draws.
QString randomPart() { return QString::number(QRandomGenerator::system()->generate64(), 36); }

}  // namespace

MessageRecord RecordOf(const records::OutgoingMessage& m, const AccountSettings& account) {
    MessageRecord r;
    r.MsgType = m.msgType;
    r.AcNo = account.AcNo;
    r.SubAcNo = static_cast<qint16>(account.SubAcNo);
    r.Password = account.Password.trimmed();
    if (m.subPassword) r.SubAcPassword = account.SubAcPassword.trimmed();
    r.ProgramCode = ProgramCode;
    r.MsgID = m.msgId != 0 ? m.msgId : NewMsgId();
    r.Message = m.message;
    r.ToPhone = m.toPhone.trimmed();
    r.ToName = m.toName.trimmed();
    if (m.deliverAt.isValid()) SetDelivery(r, m.deliverAt);
    r.TimeZone = static_cast<qint16>(m.timeZone);
    r.ExternalID = m.externalId.trimmed();
    r.CallBack = m.callBack;
    r.ContactID = m.contactId;
    return r;
}

namespace {
// The message as it is kept, before its layout gives it an id and judges it.
KeptMessage keptForm(const RunMessage& m) {
    KeptMessage k;
    k.sourceKind = m.sourceKind;
    k.sourceKey = m.sourceKey;
    k.message = m.message;
    k.message.toPhone = k.message.toPhone.trimmed();
    k.message.toName = k.message.toName.trimmed();
    k.expiresAt = m.expiresAt;
    k.onceAcrossRuns = m.onceAcrossRuns;
    return k;
}
}  // namespace

LaidMessage LaidOutAs(const RunMessage& m, MessageRecord laidOut) {
    LaidMessage laid{keptForm(m), std::move(laidOut)};
    laid.kept.message.msgId = laid.record.MsgID;
    return laid;
}

LaidMessage LayOut(const RunMessage& m, const AccountSettings& account) {
    LaidMessage laid{keptForm(m), {}};
    KeptMessage& k = laid.kept;
    laid.record = recordOf(k, account);
    k.message.msgId = laid.record.MsgID;
    QString why = GateRefusal(laid.record.ToPhone, laid.record.Message);
    if (why.isEmpty()) layLine(laid.record, why);
    if (!why.isEmpty()) {
        k.state = records::outboxstate::Refused;
        k.why = why;
    }
    return laid;
}

records::OutgoingMessage OutgoingOf(const MessageRecord& r) {
    records::OutgoingMessage m;
    m.toPhone = r.ToPhone;
    m.toName = r.ToName;
    m.message = r.Message;
    m.deliverAt = DeliveryOf(r);
    m.timeZone = r.TimeZone;
    m.externalId = r.ExternalID;
    m.callBack = r.CallBack;
    m.contactId = r.ContactID;
    m.msgType = r.MsgType;
    m.subPassword = !r.SubAcPassword.isEmpty();
    m.msgId = r.MsgID;
    return m;
}

void OutboxRun::RegisterRelay(const QString& kind, RunRelay relay) {
    relays()[kind] = std::move(relay);
}

QString OutboxRun::NewKey(const QString& kind) {
    return QStringLiteral("%1|%2|%3")
        .arg(kind, QDateTime::currentDateTimeUtc().toString(Qt::ISODate), randomPart());
}

void OutboxRun::RegisterKind(const QString& kind, RunWords words,
                             std::function<void(const QString&)> finished, RunRelay relay) {
    if (relay) relays()[kind] = relay;
    kinds()[kind] = Kind{std::move(words), std::move(finished), std::move(relay)};
}

void OutboxRun::SetClock(std::function<QDateTime()> clock) { runClock() = std::move(clock); }

void OutboxRun::SetRetryDelays(int firstMs, int longestMs) {
    firstRetryMs = firstMs;
    longestRetryMs = longestMs;
}

bool OutboxRun::StartFailed(const QString& key) { return failedStarts().contains(key); }

void OutboxRun::SetStartFailed(const QString& key, bool failed) {
    if (failed)
        failedStarts().try_emplace(key);
    else
        failedStarts().erase(key);
}

OutboxRun* OutboxRun::Running(const QString& key) {
    const auto it = running().find(key);
    return it == running().end() ? nullptr : it->second.data();
}

void OutboxRun::EndAll() {
    std::vector<QPointer<OutboxRun>> live;
    for (const auto& [key, run] : running())
        if (run) live.push_back(run);
    for (const QPointer<OutboxRun>& run : live) delete run.data();
    running().clear();
}

OutboxRun::OutboxRun(QString key, QString kind, ConversationContext context, bool doubt,
                     const BatchOptions& first)
    : key_(std::move(key)),
      kind_(std::move(kind)),
      context_(std::move(context)),
      doubt_(doubt ? kFirstWaiting : 0),
      next_(first),
      retryMs_(firstRetryMs),
      keptIn_(logPathNow()) {
    running()[key_] = this;
    retry_ = new QTimer(this);
    retry_->setSingleShot(true);
    connect(retry_, &QTimer::timeout, this, &OutboxRun::attemptOnceLogFree);
    // The claim stays this copy's while it lives, whether it sends or waits for the service.
    beat_ = new QTimer(this);
    beat_->setInterval(std::clamp(KeptOutbox::StaleAfterSeconds() * 1000 / 3, 1000, 30000));
    connect(beat_, &QTimer::timeout, this, [this] {
        const platform::db::ShortLockWait quick(kWindowLockWaitMs);
        KeptOutbox::HoldClaim(key_);
    });
    beat_->start();
}

OutboxRun::~OutboxRun() {
    const auto it = running().find(key_);
    if (it != running().end() && (!it->second || it->second == this)) running().erase(it);
}

namespace {

// What she sent herself is hers to send again, and each press is answered; an unattended run is
// made again by its maker, and told once while the same cause stands, however often its maker
// tries.
void tellStartFailed(const QString& key, const RunWords& words, const BatchOptions& first,
                     qsizetype count, const QString& cause, const QString& hersAgain) {
    QString text = cause;
    if (const QString again = first.show ? hersAgain : words.madeAgain; !again.isEmpty())
        text += u' ' + ForCount(count, again);
    failedStarts().try_emplace(key);
    QString& told = toldStartFailures()[key];
    if (!first.show && told == text) {
        LogNote(words.title + QStringLiteral(": ") + text);
        return;
    }
    told = text;
    records::Tell(words.title, text);
}

}  // namespace

RunStart OutboxRun::Start(const QString& key, const QString& kind,
                          const std::vector<RunMessage>& messages,
                          const ConversationContext& context, const BatchOptions& first) {
    if (Running(key)) return RunStart::Sending;
    std::vector<LaidMessage> laid;
    laid.reserve(messages.size());
    try {
        const AccountSettings account = accountOf(context);
        for (const RunMessage& m : messages) laid.push_back(LayOut(m, account));
    } catch (const platform::RuntimeError& e) {
        const RunWords& words = wordsOf(kind);
        failedStarts().try_emplace(key);
        tellStartFailed(key, words, first, qsizetype(messages.size()),
                        notSentText(qsizetype(messages.size()), words,
                                    QStringLiteral("the account settings could not be read"),
                                    e.description()),
                        QString());
        return RunStart::Failed;
    }
    return Start(key, kind, std::move(laid), context, first);
}

RunStart OutboxRun::Start(const QString& key, const QString& kind, std::vector<LaidMessage> laid,
                          const ConversationContext& context, const BatchOptions& first) {
    const RunWords& words = wordsOf(kind);
    if (Running(key)) return RunStart::Sending;
    failedStarts().try_emplace(key);  // until its messages are kept
    std::vector<KeptMessage> kept;
    kept.reserve(laid.size());
    // What the gate stopped is kept as refused, with its reason, and named to the user.
    for (const LaidMessage& m : laid) kept.push_back(m.kept);
    const records::Claim claim = KeptOutbox::Open(key, kind, kept);
    if (claim.outcome != records::ClaimOutcome::Failed) {
        failedStarts().erase(key);
        toldStartFailures().erase(key);
    }
    BatchOptions options = first;
    options.resendInDoubt = false;  // the run asks the service about a line in doubt instead
    switch (claim.outcome) {
        case records::ClaimOutcome::Taken: {
            QStringList refused;
            for (const KeptMessage& k : kept)
                if (k.state == records::outboxstate::Refused)
                    refused << QStringLiteral("%1: %2").arg(nameOf(k), k.why);
            if (!refused.isEmpty())
                records::Tell(words.title, words.notSentHead + QStringLiteral(":\r\n") +
                                               refused.join(QStringLiteral("\r\n")));
            auto* run = new OutboxRun(key, kind, context, false, options);
            run->freshlyKept_ = true;
            for (const KeptMessage& k : kept)
                if (k.state == records::outboxstate::ToSend) run->lastWaiting_.push_back(k);
            for (LaidMessage& m : laid)
                if (m.kept.state == records::outboxstate::ToSend)
                    run->laidOut_.emplace(m.record.MsgID, std::move(m.record));
            run->attempt();
            return RunStart::Sending;
        }
        case records::ClaimOutcome::TakenOver:
            (new OutboxRun(key, kind, context, true))->attempt();
            return RunStart::Sending;
        case records::ClaimOutcome::Finished:
            return RunStart::Finished;
        case records::ClaimOutcome::HeldByOther:
            LogNote(QStringLiteral("%1 of %2 are being sent by %3 in the same folder.")
                        .arg(words.title, key, KeptOutbox::OwnerText(claim.owner)));
            return RunStart::HeldByOther;
        case records::ClaimOutcome::CopiedFromOtherPc:
            askAboutCopy(key, kind, claim, context);
            return RunStart::HeldByOther;
        case records::ClaimOutcome::NoRun:
        case records::ClaimOutcome::Failed:
            break;
    }
    // Nothing goes that is not kept first.
    tellStartFailed(key, words, first, qsizetype(laid.size()),
                    notSentText(qsizetype(laid.size()), words,
                                QStringLiteral("they could not be kept in the Sent Items database"),
                                claim.why),
                    QStringLiteral("Nothing was sent; send them again once the database can be "
                                   "written."));
    return RunStart::Failed;
}

int OutboxRun::ResumeWaiting(const QString& kind, const ConversationContext& context) {
    // A run the log keeps from being taken up now is taken up at a later look.
    const platform::db::ShortLockWait quick(kWindowLockWaitMs);
    int taken = 0;
    for (const QString& key : KeptOutbox::Unfinished(kind)) {
        if (Running(key)) continue;
        const records::Claim claim = KeptOutbox::Resume(key);
        if (claim.outcome == records::ClaimOutcome::CopiedFromOtherPc)
            askAboutCopy(key, kind, claim, context);
        if (claim.outcome != records::ClaimOutcome::TakenOver) continue;
        auto* run = new OutboxRun(key, kind, context, true);
        if (claim.owner != KeptOutbox::ThisCopy()) run->tellTakenUp();
        run->attempt();
        ++taken;
    }
    return taken;
}

const QString OutboxRun::CopiedRunsAsked = QStringLiteral("copied runs asked");

void OutboxRun::askAboutCopy(const QString& key, const QString& kind, const records::Claim& claim,
                             const ConversationContext& context) {
    if (!ui::ClaimNotice(CopiedRunsAsked, key + u'\n' + claim.owner)) return;
    const RunWords& words = wordsOf(kind);
    const QString pc = KeptOutbox::OwnerMachine(claim.owner);
    const QString folder = QDir::toNativeSeparators(
        QFileInfo(platform::paths::resolve(records::SmsLogFile)).absolutePath());
    const QString when = claim.made.isValid()
                             ? QLocale().toString(claim.made.toLocalTime(), QLocale::ShortFormat)
                             : QStringLiteral("an earlier day");
    // Our own words take the count's grammar before the PC's name and the folder go in.
    const QString prompt =
        ForCount(claim.waiting,
                 QStringLiteral(
                     "%1 %2 kept to send on the PC \"%3\" on %4 are still waiting in this folder "
                     "(%5). This folder is on this PC's own disk, so it is a copy of that PC's "
                     "folder: if SMS Orlimar still runs on \"%3\" with its own folder, it sends "
                     "them from there, and sending them from here as well would send them "
                     "twice.\r\n\r\n"
                     "Should this PC send them?\r\n"
                     "Yes: \"%3\" is no longer used; this PC sends them, first asking the SMS "
                     "service whether it has them already.\r\n"
                     "No: \"%3\" sends them; they are never sent from this PC.\r\n"
                     "Cancel: decide later; nothing is sent meanwhile, and you are asked again "
                     "when the program next starts.")
                     .arg(QString::number(claim.waiting), words.messages))
            .arg(pc, when, folder);
    LogNote(QStringLiteral("%1 of %2 were kept by %3 and found in a copy of its folder: held "
                           "until she says which PC sends them.")
                .arg(words.title, key, KeptOutbox::OwnerText(claim.owner)));
    const QString owner = claim.owner;
    ui::AskWithoutWaiting(
        prompt, ui::YesNoCancel | ui::Question | ui::DefaultButton3, words.title,
        [key, kind, owner, pc, context](int answer) {
            const RunWords& words = wordsOf(kind);
            if (answer == ui::Yes) {
                if (Running(key)) return;
                const records::Claim taken = KeptOutbox::TakeUpCopied(key, owner);
                if (taken.outcome != records::ClaimOutcome::TakenOver) {
                    LogNote(QStringLiteral("%1 of %2 could not be taken up: %3.")
                                .arg(words.title, key,
                                     taken.why.isEmpty() ? KeptOutbox::OwnerText(taken.owner)
                                                         : taken.why));
                    return;
                }
                LogNote(QStringLiteral("%1 of %2, kept by %3, are sent by this PC as she said.")
                            .arg(words.title, key, KeptOutbox::OwnerText(owner)));
                // As any run taken over: the service is asked about each that may have gone.
                (new OutboxRun(key, kind, context, true))->attempt();
            } else if (answer == ui::No) {
                const QString why =
                    QStringLiteral("left to the PC \"%1\", which sends it from its own copy of "
                                   "the folder")
                        .arg(pc);
                if (!KeptOutbox::LeaveToOtherPc(key, owner, why)) {
                    // Asked again at the next start rather than lost or sent.
                    ui::ForgetNotice(CopiedRunsAsked, key + u'\n' + owner);
                    LogNote(QStringLiteral("%1 of %2 could not be set aside; she is asked again.")
                                .arg(words.title, key));
                    return;
                }
                LogNote(QStringLiteral("%1 of %2 are %3.").arg(words.title, key, why));
            } else {
                LogNote(QStringLiteral("%1 of %2 stay held until she says which PC sends them.")
                            .arg(words.title, key));
            }
        });
}

void OutboxRun::tellTakenUp() {
    const RunWords& words = wordsOf(kind_);
    if (words.takenUp.isEmpty()) return;
    const std::size_t waiting = KeptOutbox::Messages(key_, records::outboxstate::ToSend).size();
    if (waiting == 0) return;
    records::Tell(words.title, ForCount(qsizetype(waiting), words.takenUp.arg(waiting)));
    toldTakenUp_ = true;
    noteSentWhenTold();
}

void OutboxRun::enter(State next, int waitMs) {
    state_ = next;
    if (next == State::Waiting)
        retry_->start(waitMs);
    else
        retry_->stop();
    if (next == State::Ended) beat_->stop();
}

int OutboxRun::nextTryInMs() const {
    if (state_ == State::Ended) return -1;
    if (state_ != State::Waiting || probing_ || !retry_->isActive()) return 0;
    return std::max(0, retry_->remainingTime());
}

void OutboxRun::attemptOnceLogFree() {
    if (probing_ || state_ == State::Asking || state_ == State::Sending || state_ == State::Ended)
        return;
    probing_ = true;
    const QString path = logPathNow();
    QThreadPool::globalInstance()->start([self = QPointer<OutboxRun>(this), path] {
        QString why;
        const bool free = logTakesWrites(path, why);
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [self, free, why] {
                if (!self) return;
                self->probing_ = false;
                if (free) {
                    self->attempt();
                    return;
                }
                if (self->state_ != State::Waiting && self->state_ != State::Looking) return;
                const platform::db::ShortLockWait quick(kWindowLockWaitMs);
                self->waitAndRetry(why.isEmpty() ? QStringLiteral("the Sent Items database "
                                                                  "cannot be written")
                                                 : why,
                                   -1);
            },
            Qt::QueuedConnection);
    });
}

void OutboxRun::attempt() {
    if (state_ == State::Asking || state_ == State::Sending || state_ == State::Ended) return;
    const platform::db::ShortLockWait quick(kWindowLockWaitMs);
    enter(State::Looking);
    if (!KeptOutbox::Beat(key_)) {
        const records::Claim look = KeptOutbox::Look(key_);
        if (look.outcome == records::ClaimOutcome::NoRun && keptAgain()) {
            // Kept in the file now there: on from the first, asked about.
        } else if (look.outcome == records::ClaimOutcome::HeldByOther ||
                   look.outcome == records::ClaimOutcome::CopiedFromOtherPc ||
                   look.outcome == records::ClaimOutcome::Finished ||
                   look.outcome == records::ClaimOutcome::NoRun) {
            LogNote(stopNote(look.owner));
            end();
            return;
        } else if (look.outcome == records::ClaimOutcome::TakenOver) {
            // Ours again (or its owner stopped meanwhile): take it back before anything goes.
            if (KeptOutbox::Resume(key_).outcome != records::ClaimOutcome::TakenOver) {
                end();
                return;
            }
            doubt_ = kFirstWaiting;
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
    records::ReplayOwnJournal(nullptr, nullptr, kWindowLockWaitMs);
    if (records::EarlierRowsReplay::instance().running() && journalWaits_ < kJournalWaits) {
        ++journalWaits_;
        enter(State::Waiting, 250);
        return;
    }
    if (journalWaits_ > 0 || records::JournalEntries() > 0) doubt_ = kFirstWaiting;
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
    lastWaiting_ = waiting;
    if (waiting.empty()) {
        finish();
        return;
    }
    // A message whose row says "in doubt" is asked about before anything else goes.
    const std::vector<KeptMessage> doubted =
        KeptOutbox::Messages(key_, records::outboxstate::InDoubt, &why);
    if (!doubted.empty()) {
        askAbout(doubted.front(), true);
        return;
    }
    if (doubt_ != 0) {
        // Only a message handed to the service is asked about: the one the last batch left
        // without its answer, or, after a stop nobody saw, the first that waits.
        const auto it = std::find_if(waiting.begin(), waiting.end(), [this](const KeptMessage& k) {
            return doubt_ == kFirstWaiting || k.id == doubt_;
        });
        if (it != waiting.end()) {
            askAbout(*it, false);
            return;
        }
        doubt_ = 0;
    }
    // What the source holds now, not what it held when the run was kept; and nothing past its
    // moment.
    if (!std::exchange(freshlyKept_, false) && !relay()) return;
    expireDue();
    waiting = KeptOutbox::Messages(key_, records::outboxstate::ToSend, &why);
    if (!why.isEmpty()) {
        waitAndRetry(why, -1);
        return;
    }
    std::erase_if(waiting, [this](const KeptMessage& k) { return inJournal_.contains(k.id); });
    if (waiting.empty()) {
        finish();
        return;
    }
    send(waiting);
}

void OutboxRun::expireDue() {
    QString why;
    const std::vector<KeptMessage> gone = KeptOutbox::Expire(key_, now(), &why);
    if (gone.empty()) return;
    const RunWords& words = wordsOf(kind_);
    QStringList names;
    for (const KeptMessage& k : gone) names << nameOf(k);
    const QString head = gone.size() == 1 && !words.expiredHeadOne.isEmpty()
                             ? words.expiredHeadOne
                             : ForCount(qsizetype(gone.size()), words.expiredHead.arg(gone.size()));
    records::Tell(words.title, head + QStringLiteral(":\r\n") + names.join(QStringLiteral("\r\n")));
}

bool OutboxRun::relay() {
    const auto it = relays().find(kind_);
    if (it == relays().end() || !it->second) return true;
    QString sourceKind;
    QString why;
    std::vector<RunMessage> fromSource;
    if (!it->second(key_, sourceKind, fromSource, why)) {
        waitAndRetry(QStringLiteral("their source could not be read again before sending (%1)")
                         .arg(clause(why)),
                     -1, false, WaitsFor::Other);
        return false;
    }
    if (sourceKind.isEmpty()) return true;  // nothing of the run comes from a source
    std::vector<KeptMessage> fresh;
    try {
        const AccountSettings account = accountOf(context_);
        for (const RunMessage& m : fromSource) fresh.push_back(LayOut(m, account).kept);
    } catch (const platform::RuntimeError& e) {
        waitAndRetry(e.description(), -1, false, WaitsFor::Other);
        return false;
    }
    records::Relaid relaid;
    if (!KeptOutbox::Relay(key_, sourceKind, fresh, now(), &relaid, &why)) {
        if (!stillOurs()) return false;
        waitAndRetry(
            why.isEmpty() ? QStringLiteral("the Sent Items database cannot be written") : why, -1);
        return false;
    }
    const RunWords& words = wordsOf(kind_);
    // A message whose source is gone is named to her, once: it is never sent.
    // One whose booking moved to another moment is gone under its old key and made under its
    // new one: only the log hears of it.
    std::set<QString> madeFor;
    for (const auto* made : {&relaid.made, &relaid.refused})
        for (const KeptMessage& k : *made) madeFor.insert(k.message.toPhone);
    QStringList gone;
    for (const KeptMessage& k : relaid.gone) {
        if (madeFor.contains(k.message.toPhone))
            LogNote(QStringLiteral("%1: %2 moved in its source.").arg(words.title, nameOf(k)));
        else
            gone << nameOf(k);
    }
    if (!gone.isEmpty())
        records::Tell(
            words.title,
            ForCount(gone.size(), QStringLiteral("%1 %2 were not sent: what they were for is no "
                                                 "longer in the source they were made from:")
                                      .arg(gone.size())
                                      .arg(words.messages)) +
                QStringLiteral("\r\n") + gone.join(QStringLiteral("\r\n")));
    QStringList refused;
    for (const KeptMessage& k : relaid.refused) refused << QStringLiteral("%1: %2").arg(nameOf(k), k.why);
    if (!refused.isEmpty())
        records::Tell(words.title, words.notSentHead + QStringLiteral(":\r\n") +
                                       refused.join(QStringLiteral("\r\n")));
    for (const KeptMessage& k : relaid.changed)
        LogNote(QStringLiteral("%1: %2 is sent as its source now holds it.").arg(words.title, nameOf(k)));
    for (const KeptMessage& k : relaid.reached)
        LogNote(QStringLiteral("%1: %2 changed in its source after its message went; it is not "
                               "sent again.")
                    .arg(words.title, nameOf(k)));
    for (const KeptMessage& k : relaid.made)
        LogNote(QStringLiteral("%1: %2 is new in its source and is sent too.").arg(words.title, nameOf(k)));
    return true;
}

bool OutboxRun::stillOurs() {
    if (KeptOutbox::Beat(key_)) return true;
    QString owner;
    if (!claimLost(key_, &owner)) return true;
    if (KeptOutbox::Look(key_).outcome == records::ClaimOutcome::NoRun && keptAgain()) return true;
    LogNote(stopNote(owner));
    end();
    return false;
}

QString OutboxRun::stopNote(const QString& owner) const {
    const QString title = wordsOf(kind_).title;
    if (const QString now = logPathNow(); now != keptIn_)
        return QStringLiteral("%1 of %2 stay kept in %3, which is not the log of the working "
                              "folder now (%4): they go on when the program works in that "
                              "folder again.")
            .arg(title, key_, QDir::toNativeSeparators(keptIn_), QDir::toNativeSeparators(now));
    return QStringLiteral("%1 of %2 went on in %3.")
        .arg(title, key_, owner.isEmpty() ? QStringLiteral("another copy")
                                          : KeptOutbox::OwnerText(owner));
}

bool OutboxRun::keptAgain() {
    // Another working folder's log never held the run: what it is kept in is elsewhere, and a
    // source read again there (a group's members) would be that folder's people.
    if (lastWaiting_.empty() || logPathNow() != keptIn_) return false;
    std::vector<KeptMessage> again = lastWaiting_;
    // What went after that look and has its row in the file now there is kept as sent: asked
    // about, it would get a second row.
    std::set<qint32> logged;
    try {
        const AccountSettings account = accountOf(context_);
        logged = rowsInLogNow(again, account.AcNo, account.SubAcNo);
    } catch (const platform::RuntimeError&) {
    }
    for (KeptMessage& k : again) {
        k.id = 0;
        k.state = logged.contains(k.message.msgId) ? records::outboxstate::Sent
                                                   : records::outboxstate::ToSend;
    }
    if (KeptOutbox::Open(key_, kind_, again).outcome != records::ClaimOutcome::Taken) return false;
    std::erase_if(again, [](const KeptMessage& k) { return k.state != records::outboxstate::ToSend; });
    lastWaiting_ = again;
    inJournal_.clear();  // the ids were the old file's
    // Any of them may have reached the service since that look: the first is asked about, and
    // each after it that the service has, before the rest go.
    doubt_ = kFirstWaiting;
    if (again.empty()) return true;  // each went, and its row is there: nothing to tell
    const RunWords& words = wordsOf(kind_);
    const QString text =
        ForCount(qsizetype(again.size()),
                 QStringLiteral("%1 %2 were waiting to go when SMSLog.MDB was put back from "
                                "an older copy (or removed), and the file now there had no "
                                "record of them. The program keeps them in it again and sends "
                                "them on its own as soon as the SMS service takes them; any the "
                                "service has already is not sent again.")
                     .arg(again.size())
                     .arg(words.messages));
    if (!std::exchange(toldKeptAgain_, true))
        records::Tell(words.title, text);
    else
        LogNote(words.title + QStringLiteral(": ") + text);
    return true;
}

void OutboxRun::noteJournaled() {
    // A batch whose rows the database refused kept them in the journal: those messages went,
    // and asking after them would write each row a second time.
    const std::set<qint64> journaled = records::JournaledOutboxMessages();
    inJournal_.insert(journaled.begin(), journaled.end());
}

void OutboxRun::askAbout(const KeptMessage& asked, bool rowWritten) {
    MessageRecord sent;
    try {
        const AccountSettings account = accountOf(context_);
        sent = recordOf(asked, account);
        sent.SubAcPassword = account.SubAcPassword;
    } catch (const platform::RuntimeError& e) {
        waitAndRetry(e.description(), -1, false, WaitsFor::Other);
        return;
    }
    enter(State::Asking);
    // Asked about because this copy did not see it go (a stop, a takeover, a log put back), not
    // because a connection broke under it.
    const bool unseen = doubt_ == kFirstWaiting;
    AskWhetherTaken(sent, context_, this, [this, sent, rowWritten,
                                           unseen](MessageTakenCheck::Answer answer) {
        const platform::db::ShortLockWait quick(kWindowLockWaitMs);
        enter(State::Looking);
        QString why;
        switch (answer) {
            case MessageTakenCheck::Answer::Taken: {
                // After a stop nobody saw (a kill, a power cut that took rows with it) the lines
                // went in order: the next may have gone too, until the service lacks one.
                if (doubt_ != kFirstWaiting) doubt_ = 0;
                if (rowWritten) {
                    if (!KeptOutbox::SettleTaken(sent.OutboxID, sent.MsgID, sent.AcNo,
                                                 sent.SubAcNo, &why)) {
                        waitAndRetry(why, -1);
                        return;
                    }
                    attempt();
                    return;
                }
                // It went before the break: its row is written now, and marks it sent.
                MessageRecord r = sent;
                r.DateSent = context_.clock();
                clsSentItem item = SentItemOf(r);
                item.fillAccount();
                const records::Stored stored = records::StoreSentItem(item, &why);
                LogNote((unseen ? QStringLiteral("%1 to %2 had reached the SMS service already, "
                                                 "though the log did not say so; it was not "
                                                 "sent again.")
                                : QStringLiteral("%1 to %2 had reached the SMS service before the "
                                                 "connection broke; it was not sent again."))
                            .arg(wordsOf(kind_).title, r.ToPhone));
                if (stored != records::Stored::InDatabase) inJournal_.insert(r.OutboxID);
                if (stored == records::Stored::Lost) {
                    waitAndRetry(why, -1);
                    return;
                }
                attempt();
                return;
            }
            case MessageTakenCheck::Answer::NotTaken:
                doubt_ = 0;
                if (rowWritten && !KeptOutbox::TakeBack(sent.OutboxID, sent.MsgID, sent.AcNo,
                                                        sent.SubAcNo, &why)) {
                    waitAndRetry(why, -1);
                    return;
                }
                attempt();
                return;
            case MessageTakenCheck::Answer::Unknown:
                break;
        }
        waitAndRetry(QStringLiteral("the SMS service could not be reached"), -1, false,
                     WaitsFor::Service);
    });
}

void OutboxRun::send(const std::vector<KeptMessage>& waiting) {
    auto records = std::make_unique<std::vector<MessageRecord>>();
    try {
        const AccountSettings account = accountOf(context_);
        // The first batch goes with the lines laid out as its messages were kept; a later one
        // (or one whose delivery moment went by meanwhile) gets its lines built again.
        std::map<qint32, MessageRecord> laidOut = std::exchange(laidOut_, {});
        for (const KeptMessage& k : waiting) {
            QString why;
            MessageRecord r = recordOf(k, account);
            const auto laid = laidOut.find(k.message.msgId);
            if (laid != laidOut.end() && sameLine(laid->second, r)) {
                r.RequestLine = std::move(laid->second.RequestLine);
                records->push_back(std::move(r));
                continue;
            }
            if (!layLine(r, why)) {
                KeptOutbox::MarkRefused(k.id, why);
                records::Tell(
                    wordsOf(kind_).title,
                    wordsOf(kind_).notSentHead + QStringLiteral(":\r\n%1: %2").arg(nameOf(k), why));
                continue;
            }
            records->push_back(std::move(r));
        }
    } catch (const platform::RuntimeError& e) {
        waitAndRetry(e.description(), static_cast<int>(waiting.size()), false, WaitsFor::Other);
        return;
    }
    if (records->empty()) {
        attempt();
        return;
    }
    enter(State::Sending);
    batchBoxes_.clear();
    // Her first batch as she sent it; every later one without a window, none of it sent twice
    // on a break (the run asks the service instead).
    BatchOptions options = std::exchange(next_, BatchOptions{});
    options.resendInDoubt = false;
    options.keptUntil = lastMomentOf(waiting);
    shownEnded_ = options.show;
    // Nobody watching, one refused number is one refused message; her own batch's window tells
    // her of a refusal as it comes, and what is left goes on after it.
    options.goOnPastRefusal = !options.show;
    QPointer<OutboxRun> self(this);
    // Between messages the owner looks at its claim (a synced bump at most once a second, a
    // read between): a copy that took the run over while this one stood still sends the rest,
    // and this one stops.
    options.beforeLine = [self, key = key_] {
        return self && (KeptOutbox::HoldClaim(key) || !claimLost(key, nullptr));
    };
    options.heldBy = [key = key_] {
        const QString owner = KeptOutbox::Look(key).owner;
        return owner.isEmpty() ? QString() : KeptOutbox::OwnerText(owner);
    };
    // Her No to trying again is her word on the messages the batch never handed over: none of
    // them goes later on its own.
    options.withdraw = [](const std::vector<qint64>& ids) {
        return KeptOutbox::Withdraw(ids, QStringLiteral("not sent: she chose not to try again"));
    };
    refusedNames_.clear();
    SendLaidOut(std::move(*records), options, context_, [self, options](BatchSend& batch) {
        if (!self) return false;
        if (!options.show)
            connect(&batch, &Conversation::boxRequested, self,
                    [self](const BoxRequest& box, int* answer) {
                        self->batchBoxes_ << box.prompt;
                        *answer = UnattendedAnswer(box.flags);
                    });
        connect(&batch, &BatchSend::lineRefused, self,
                [self, b = &batch, shown = options.show](int index, const QString& why) {
                    const MessageRecord& r = b->SendQueue()[static_cast<std::size_t>(index)];
                    KeptOutbox::MarkRefused(r.OutboxID, why);
                    // Her own batch's box named it as it stopped.
                    if (!shown)
                        self->refusedNames_ << QStringLiteral("%1: %2").arg(
                            RecipientText(r.ToName, r.ToPhone), why);
                });
        connect(&batch, &Conversation::finished, self,
                [self, sender = QPointer<BatchSend>(&batch)](Outcome outcome) {
                    self->unkeptStop_ = sender ? sender->unkeptStop() : QString();
                    self->batchEnded(outcome, sender ? sender->stop() : BatchStop{});
                });
        return true;
    });
}

void OutboxRun::batchEnded(Outcome outcome, const BatchStop& stop) {
    const platform::db::ShortLockWait quick(kWindowLockWaitMs);
    enter(State::Looking);
    if (!refusedNames_.isEmpty()) {
        // Named once, and never tried again on their own.
        records::Tell(wordsOf(kind_).title, wordsOf(kind_).notSentHead + QStringLiteral(":\r\n") +
                                                refusedNames_.join(QStringLiteral("\r\n")));
        refusedNames_.clear();
    }
    if (stop.cause == BatchStop::Cause::NotOurs &&
        KeptOutbox::Look(key_).outcome == records::ClaimOutcome::NoRun && keptAgain()) {
        attempt();
        return;
    }
    if (stop.cause == BatchStop::Cause::NotOurs) {
        LogNote(stopNote(KeptOutbox::Look(key_).owner) +
                QStringLiteral(" This copy stopped sending them."));
        end();
        return;
    }
    QString why;
    std::vector<KeptMessage> waiting =
        KeptOutbox::Messages(key_, records::outboxstate::ToSend, &why);
    noteJournaled();
    std::erase_if(waiting, [this](const KeptMessage& k) { return inJournal_.contains(k.id); });
    if (why.isEmpty() && waiting.empty()) {
        finish();
        return;
    }
    // The line handed over last without an acknowledgement may have reached the service: it is
    // asked about before it goes again. A line never handed over is not.
    doubt_ = stop.inDoubt;
    // Only what the service said or did makes them wait for the service.
    WaitsFor waitsFor = why.isEmpty() ? WaitsFor::Service : WaitsFor::Database;
    if (why.isEmpty() && !stop.words.isEmpty()) why = stop.words;
    if (why.isEmpty()) {
        // The batch's own Retry box is no cause here: nobody answers it in a run.
        if (!unkeptStop_.isEmpty()) {
            why = unkeptStop_;
            waitsFor = WaitsFor::Database;
        } else if (outcome == Outcome::GaveUp) {
            why = QStringLiteral("the SMS service could not be reached");
        } else if (!batchBoxes_.isEmpty()) {
            why = batchBoxes_.join(QStringLiteral(" "));
            waitsFor = WaitsFor::Other;
        } else {
            why = QStringLiteral("the connection to the SMS service ended before they were sent");
        }
    }
    waitAndRetry(why, static_cast<int>(waiting.size()), false, waitsFor);
}

void OutboxRun::waitAndRetry(const QString& why, int waiting, bool sent, WaitsFor waitsFor) {
    const RunWords& words = wordsOf(kind_);
    if (waiting < 0)
        waiting = static_cast<int>(KeptOutbox::Messages(key_, records::outboxstate::ToSend).size());
    // Her own batch's window has just told her how it ended, and where the rows it could not log
    // wait: one box for one failure. She is told when the rest have gone on their own.
    if (told_ || shownEnded_) {
        LogNote(QStringLiteral("%1: %2").arg(
            words.title,
            ForCount(waiting, QStringLiteral("%1 still wait: %2").arg(waiting)).arg(why)));
    } else {
        // Told they wait when they went, she might send them a second time. A count the
        // database could not give is not told as none.
        const QString count = waiting > 0 ? QString::number(waiting) : QStringLiteral("Some");
        // Our words agree with the count first; the reason and the moment go in after.
        records::Tell(
            words.title,
            sent ? ForCount(waiting,
                            QStringLiteral("%1 %2 were sent, but %3: their Sent Items rows are "
                                           "kept and written in as soon as it takes them. Do "
                                           "not send them again.")
                                .arg(count, words.messages, QStringLiteral("%3")))
                       .arg(clause(why))
                 : ForCount(waiting, QStringLiteral("%1 %2 have not been sent yet: %3.\r\nThey "
                                                    "are kept, and the program %4%5.")
                                         .arg(count, words.messages, QStringLiteral("%3"),
                                              QStringLiteral("%4"), QStringLiteral("%5")))
                       .arg(clause(why), waitingFor(waitsFor), keptUntilText()) +
                       (words.keptFor.isEmpty() ? QString() : u' ' + words.keptFor));
    }
    if (!told_) noteSentWhenTold();
    told_ = true;
    enter(State::Waiting, retryMs_);
    retryMs_ = std::min(retryMs_ * 2, longestRetryMs);
}

QString OutboxRun::keptUntilText() const {
    // Her own batches: the moment after which they are not sent. A reminder's is its booking.
    if (kind_ != BatchRunKind) return {};
    const QDateTime last = lastMomentOf(KeptOutbox::Messages(key_, records::outboxstate::ToSend));
    if (!last.isValid()) return {};
    return QStringLiteral(", until %1 at the latest (after that they are not sent)")
        .arg(QLocale().toString(last.toLocalTime(), QLocale::ShortFormat));
}

void OutboxRun::noteSentWhenTold() { endsWhenTold_ = endsNow(); }

OutboxRun::Ends OutboxRun::endsNow() const {
    Ends ends;
    QString why;
    const auto count = [&](const QString& state) {
        return static_cast<qint64>(KeptOutbox::Messages(key_, state, &why).size());
    };
    const qint64 sent = count(records::outboxstate::Sent);
    ends.expired = count(records::outboxstate::Expired);
    ends.refused = count(records::outboxstate::Refused);
    ends.dropped = count(records::outboxstate::Dropped);
    ends.sent = why.isEmpty() ? sent : -1;
    return ends;
}

QString OutboxRun::endedText(const Ends& now) const {
    const RunWords& words = wordsOf(kind_);
    const Ends& then = endsWhenTold_;
    // A count the database could not give: only what is sure either way.
    if (now.sent < 0)
        return QStringLiteral("No more %1 wait: each has been sent, or named to you as not sent.")
            .arg(words.messages);
    const qint64 sent = now.sent - std::max<qint64>(then.sent, 0);
    const qint64 expired = now.expired - then.expired;
    const qint64 refused = now.refused - then.refused;
    const qint64 dropped = now.dropped - then.dropped;
    const qint64 others = expired + refused + dropped;
    // None went: each of them was named to her as it ended.
    if (sent <= 0) return {};
    if (others <= 0 || then.sent < 0)
        return sent == 1 ? ForCount(1, QStringLiteral("1 %1 that were waiting have now been sent.")
                                           .arg(words.messages))
                         : QStringLiteral("The %1 that were waiting have now been sent.")
                               .arg(words.messages);
    QString text =
        sent == 1 ? QStringLiteral("1 of the %1 %2 that were waiting has now been sent.")
                        .arg(sent + others)
                        .arg(words.messages)
                  : QStringLiteral("%1 of the %2 %3 that were waiting have now been sent.")
                        .arg(sent)
                        .arg(sent + others)
                        .arg(words.messages);
    text += others == 1 ? QStringLiteral(" The other one was not sent: ")
                        : QStringLiteral(" The other %1 were not sent: ").arg(others);
    const auto why = [&](qint64 n, const QString& one, const QString& many) {
        return n == 1 ? one : many;
    };
    if (expired == others)
        return text + why(others, QStringLiteral("its moment went by."),
                          QStringLiteral("their moment went by."));
    if (refused == others)
        return text + why(others, QStringLiteral("it was refused."), QStringLiteral("they were refused."));
    if (dropped == others)
        return text + why(others, QStringLiteral("it was withdrawn."),
                          QStringLiteral("they were withdrawn."));
    QStringList parts;
    if (expired > 0)
        parts << QStringLiteral("%1 because %2 moment went by")
                     .arg(expired)
                     .arg(expired == 1 ? QStringLiteral("its") : QStringLiteral("their"));
    if (refused > 0) parts << QStringLiteral("%1 refused").arg(refused);
    if (dropped > 0) parts << QStringLiteral("%1 withdrawn").arg(dropped);
    return text + parts.join(QStringLiteral(", ")) + u'.';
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
    if (told_ || toldTakenUp_) {
        // Told they wait, she hears what became of them: how many went, and of the others why
        // not; when none went (each one named to her as it ended), only the log hears of it.
        const QString ended = endedText(endsNow());
        if (!ended.isEmpty())
            records::Tell(wordsOf(kind_).title, ended);
        else
            LogNote(QStringLiteral("%1 of %2 ended with none of the waiting ones sent.")
                        .arg(wordsOf(kind_).title, key_));
    }
    if (it != kinds().end() && it->second.finished) it->second.finished(key_);
    emit finished(key_);
    end();
}

void OutboxRun::end() {
    enter(State::Ended);
    const auto it = running().find(key_);
    if (it != running().end() && it->second == this) running().erase(it);
    deleteLater();
}

}  // namespace MSMS
