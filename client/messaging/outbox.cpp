/*
 * Hands the windows' message records to the kept outbox. Each record is laid out under its own
 * account and checked by the gate, and refusals are collected with their index. The rest get a
 * last moment and a source tag, and OutboxRun::Start keeps them as a run of kind BatchRunKind.
 * SendMessages and SendMemberMessages both go through keepAndSend. Member messages carry a
 * "group|client" key, so relayMembers, registered once as the batch kind's relay, can read the
 * group tables again before a later try. SendLaidOut is the way a run hands laid-out records to
 * the batch sender, bringing the window up again at each turn when shown.
 */
#include "client/messaging/outbox.h"

#include <QElapsedTimer>
#include <functional>
#include <map>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/messagegate.h"
#include "client/messaging/outboxrun.h"
#include "client/records/MPracticeOrlimar.h"
#include "client/records/databasefiles.h"
#include "client/records/keptoutbox.h"
#include "client/records/settingsapp.h"
#include "platform/db/connection.h"
#include "platform/settings/settings.h"
#include "platform/ui/forms.h"

namespace MSMS {

namespace {

// The account a window's record was made under.
AccountSettings accountIn(const MessageRecord& r) {
    AccountSettings account;
    account.AcNo = r.AcNo;
    account.Password = r.Password;
    account.SubAcNo = r.SubAcNo;
    account.SubAcPassword = r.SubAcPassword;
    return account;
}

// Each record laid out under the account it was made under: those the gate lets through, in
// order, and the refused ones.
void layOutRecords(const std::vector<MessageRecord>& records, std::vector<LaidMessage>& laid,
                   std::vector<LineRefusal>& refused) {
    laid.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const MessageRecord& r = records[i];
        // LayOut builds the request line under the record's own account; a gate refusal or a line
        // that cannot be built comes back with kept.state Refused and its reason in kept.why.
        LaidMessage m = LayOut(RunMessage{{}, {}, OutgoingOf(r), {}}, accountIn(r));
        if (m.kept.state == records::outboxstate::Refused) {
            // index is the position in records, so keepAndSend can later step past refused entries
            // in order.
            refused.push_back({static_cast<int>(i), r.ToPhone, m.kept.why, r.ToName});
            continue;
        }
        m.record.OutboxID = r.OutboxID;
        laid.push_back(std::move(m));
    }
}

}  // namespace

// Only the laid records are returned; their kept forms are dropped, and nothing is stored or sent.
LaidOut LayOutMessages(std::vector<MessageRecord> records) {
    std::vector<LaidMessage> laid;
    LaidOut out;
    layOutRecords(records, laid, out.refused);
    out.records.reserve(laid.size());
    for (LaidMessage& m : laid) out.records.push_back(std::move(m.record));
    return out;
}

QString RefusedRecipient(const LineRefusal& refusal) {
    return RecipientText(refusal.toName, refusal.toPhone);
}

int KeptSendHours() {
    const QString text = platform::settings::GetSetting(SettingsApp, QStringLiteral("Options"),
                                                        QStringLiteral("KeptSendHours"),
                                                        QStringLiteral("24"));
    bool ok = false;
    const int hours = text.trimmed().toInt(&ok);
    // Unreadable, zero or negative text gives 24; larger values are capped at 744 hours (31 days).
    // For example, "48" gives 48 and "1000" gives 744.
    return ok && hours > 0 ? std::min(hours, 24 * 31) : 24;
}

QDateTime KeptSendLastMoment(const QDateTime& from) {
    // The widening to qint64 happens before the multiplication; with the cap, the most is 744 ×
    // 3600 = 2,678,400 seconds.
    return from.addSecs(qint64(KeptSendHours()) * 3600);
}

void ShowBatchWindow() { platform::ui::Forms::instance<FrmSendMessageArray>(); }

void SendLaidOut(std::vector<MessageRecord> laidOut, const BatchOptions& options,
                 const ConversationContext& context, BatchTurn onTurn) {
    // An empty list opens no window and starts no batch.
    if (laidOut.empty()) return;
    if (options.show) ShowBatchWindow();
    SendBatch(std::move(laidOut), options, context,
              [show = options.show, onTurn = std::move(onTurn)](BatchSend& batch) {
                  // A caller's turn check that answers false stops the batch before the window is
                  // brought up again.
                  if (onTurn && !onTurn(batch)) return false;
                  // A shown batch whose turn comes after the window has gone gets a window again.
                  if (show) ShowBatchWindow();
                  return true;
              });
}

namespace {

const QString MemberSource = QStringLiteral("member");

// The members of group runs as the groups hold them now; one no longer in its group is left out.
bool relayMembers(const QString& key, QString& sourceKind, std::vector<RunMessage>& now,
                  QString& why) {
    // Set first so the run learns which source kind is relayed; it is cleared below when no member
    // waits.
    sourceKind = MemberSource;
    std::map<qint32, std::vector<records::KeptMessage>> byGroup;
    for (records::KeptMessage& k :
         records::KeptOutbox::Messages(key, records::outboxstate::ToSend, &why))
        if (k.sourceKind == MemberSource)
            byGroup[k.sourceKey.section(u'|', 0, 0).toInt()].push_back(std::move(k));
    // A failed read leaves why set, and the relay answers false.
    if (!why.isEmpty()) return false;
    if (byGroup.empty()) {
        sourceKind.clear();  // no member waits: nothing to lay out again
        return true;
    }
    platform::db::Connection cn;
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(records::GroupsFile))) {
        why = cn.lastError().description();
        return false;
    }
    try {
        for (const auto& [group, kept] : byGroup) {
            const QString table = QStringLiteral("G%1").arg(group);
            if (!cn.tableExists(table)) continue;  // the group is gone, and its members with it
            for (const records::KeptMessage& k : kept) {
                platform::db::RowSet rs = cn.query(
                    QStringLiteral("SELECT Surname, Firstname, MobilePhone FROM [%1] WHERE "
                                   "ClientID = ?")
                        .arg(table),
                    {k.sourceKey.section(u'|', 1, 1).toInt()});
                // A member whose row is gone is left out of now.
                if (rs.eof()) continue;
                RunMessage m{MemberSource, k.sourceKey, k.message, k.expiresAt};
                const QString phone = rs.text(QStringLiteral("MobilePhone")).trimmed();
                // A corrected phone makes another message: msgId 0 makes RecordOf draw a new id,
                // while an unchanged phone keeps the old one.
                if (phone != k.message.toPhone.trimmed()) {
                    m.message.toPhone = phone;
                    m.message.msgId = 0;  // another message: a new id
                }
                m.message.toName =
                    rs.text(QStringLiteral("Surname")) + u' ' + rs.text(QStringLiteral("Firstname"));
                now.push_back(std::move(m));
            }
        }
    } catch (const platform::RuntimeError& e) {
        why = e.description();
        return false;
    }
    return true;
}

void registerMemberRelay() {
    // The static's initializer runs once, so the relay is registered on the first call only,
    // however often keepAndSend or ResumeKeptBatches call this.
    static const bool registered = (OutboxRun::RegisterRelay(BatchRunKind, relayMembers), true);
    (void)registered;
}

std::vector<LineRefusal> keepAndSend(std::vector<MessageRecord> records,
                                     const std::vector<QString>& memberKeys,
                                     const BatchOptions& options,
                                     const ConversationContext& context, OnRefusedLine onRefused,
                                     RunStart* started, const QString& runKey) {
    RunStart ignored = RunStart::Failed;
    // start always names a writable slot, so the rest sets it without testing started; it stays
    // Failed unless OutboxRun::Start runs.
    RunStart& start = started ? *started : ignored;
    start = RunStart::Failed;
    registerMemberRelay();
    std::vector<LaidMessage> laid;
    std::vector<LineRefusal> refused;
    layOutRecords(records, laid, refused);
    // Under SendNothing a single refusal returns before anything is kept.
    if (!refused.empty() && onRefused == OnRefusedLine::SendNothing) return refused;
    if (laid.empty()) return refused;
    // Her own messages too are worthless after a while ("your appointment is tomorrow" kept over
    // a week-end): the last moment they may go, from the settings.
    const QDateTime now = QDateTime::currentDateTime();
    // refused is in index order and laid in record order, so next walks refused and n walks laid.
    // Records 0–3 with 1 refused: i=0 gets laid[0], i=1 is skipped, i=2 gets laid[1], i=3 gets
    // laid[2].
    std::size_t next = 0, n = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (next < refused.size() && refused[next].index == static_cast<int>(i)) {
            ++next;
            continue;
        }
        records::KeptMessage& k = laid[n++].kept;
        const QDateTime& at = k.message.deliverAt;
        // A future delivery moment starts the waiting time, else now. With 24 hours and delivery
        // tomorrow at 9:00, the last moment is the day after at 9:00.
        k.expiresAt = KeptSendLastMoment(at.isValid() && at > now ? at : now);
        // memberKeys counts only when it matches records one to one; otherwise every message is
        // tagged "message".
        if (memberKeys.size() == records.size() && !memberKeys[i].isEmpty()) {
            k.sourceKind = MemberSource;
            k.sourceKey = memberKeys[i];
        } else {
            k.sourceKind = QStringLiteral("message");
            // n has already been incremented, so the key is the 1-based position among the laid
            // messages.
            k.sourceKey = QString::number(n);
        }
    }
    // A given runKey is reused so that run finishes instead of a new one starting.
    start = OutboxRun::Start(runKey.isEmpty() ? OutboxRun::NewKey(BatchRunKind) : runKey,
                             BatchRunKind, std::move(laid), context, options);
    return refused;
}

}  // namespace

QString MemberKey(qint32 group, qint32 clientId) {
    return QStringLiteral("%1|%2").arg(group).arg(clientId);
}

std::vector<LineRefusal> SendMessages(std::vector<MessageRecord> records,
                                      const BatchOptions& options,
                                      const ConversationContext& context, OnRefusedLine onRefused,
                                      RunStart* started, const QString& runKey) {
    return keepAndSend(std::move(records), {}, options, context, onRefused, started, runKey);
}

std::vector<LineRefusal> SendMemberMessages(std::vector<MessageRecord> records,
                                            const std::vector<QString>& memberKeys,
                                            const BatchOptions& options,
                                            const ConversationContext& context,
                                            OnRefusedLine onRefused, RunStart* started) {
    return keepAndSend(std::move(records), memberKeys, options, context, onRefused, started, {});
}

void ResumeKeptBatches(const ConversationContext& context) {
    static QElapsedTimer since;
    // The static timer lets the first call through and then at most one pass every 15 seconds.
    if (since.isValid() && since.elapsed() < 15000) return;
    since.start();
    registerMemberRelay();
    OutboxRun::ResumeWaiting(BatchRunKind, context);
}

}  // namespace MSMS
