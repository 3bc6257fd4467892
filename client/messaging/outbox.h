#pragma once
// The outbox: every window that sends messages (the Send pane, the group and list windows, the
// reminder and pickup windows) hands its records here with the context they go with. They pass
// the gate here, are kept as a run of the kept outbox (outboxrun.h) before the first goes, and
// go after the batch under way.
#include <QString>
#include <vector>

#include "client/messaging/batchsend.h"
#include "client/messaging/outboxrun.h"

namespace MSMS {

// A record the gate stopped (client/messaging/messagegate.h) or whose request line could not be
// laid out.
struct LineRefusal {
    int index = 0;  // in the records handed over
    QString toPhone;
    QString why;
    QString toName;  // whom it was for, as written; may be empty
};

// The recipient of a refused line as a person reads it: "name (phone)", or the phone alone.
QString RefusedRecipient(const LineRefusal& refusal);

// What a refused line does to the rest of the batch.
enum class OnRefusedLine { SendNothing, SendTheRest };

// The records the gate lets through, each with its request line (code 01), in order, and the
// refused ones. Nothing is sent.
struct LaidOut {
    std::vector<MessageRecord> records;
    std::vector<LineRefusal> refused;
};
LaidOut LayOutMessages(std::vector<MessageRecord> records);

// Brings up the batch-send window, which shows the batches as they go.
void ShowBatchWindow();

// The batch sender's one door: sends records laid out by LayOutMessages, shown in the batch-send
// window when `options.show`. Only a run of the kept outbox sends this way, so that its messages
// are kept before the first goes.
void SendLaidOut(std::vector<MessageRecord> laidOut, const BatchOptions& options,
                 const ConversationContext& context, BatchTurn onTurn = {});

// Passes each record through the gate and keeps those it lets through as a run of the kept outbox,
// which sends them: the first batch shown in the batch-send window when `options.show`, else with
// none. The refused records, in order; under SendNothing any refusal keeps and sends nothing.
// `started` gets what became of the run: Failed when nothing was kept (the gate let nothing
// through, or the database refused the run), so nothing went and the records are the caller's to
// send again. `runKey`, when given, is the run's key (a key taken before finishes that run
// instead); otherwise the run gets a new one.
std::vector<LineRefusal> SendMessages(std::vector<MessageRecord> records,
                                      const BatchOptions& options,
                                      const ConversationContext& context, OnRefusedLine onRefused,
                                      RunStart* started = nullptr, const QString& runKey = {});

// How long her own kept messages may wait for the service, in hours (setting Options
// "KeptSendHours", 24 where unset or unreadable), and the last moment one may go: that long
// after `from` (now, or its delivery moment when that is later). A message still kept then is
// not sent, and she is told so.
int KeptSendHours();
QDateTime KeptSendLastMoment(const QDateTime& from);

// The same for messages to members of a contact group: `memberKeys[i]` (MemberKey) names the
// member record i goes to, so that before each later try the run reads the members again: one
// taken out of the group is not sent (and named), one whose number or name was corrected goes
// as the group now holds it.
std::vector<LineRefusal> SendMemberMessages(std::vector<MessageRecord> records,
                                            const std::vector<QString>& memberKeys,
                                            const BatchOptions& options,
                                            const ConversationContext& context,
                                            OnRefusedLine onRefused, RunStart* started = nullptr);
// What a member of group `group` (its member table's key `clientId`) is known by in a run.
QString MemberKey(qint32 group, qint32 clientId);

// The kind of the runs SendMessages keeps.
inline const QString BatchRunKind = QStringLiteral("batch");
// Goes on with the runs of SendMessages that a stop, a cut or the service left unfinished: at
// the first call and then at most every quarter minute (another copy may have stopped meanwhile).
void ResumeKeptBatches(const ConversationContext& context);

}  // namespace MSMS
