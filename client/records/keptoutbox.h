#pragma once
// The kept outbox of the unattended runs (the daily reminders, the pickup of dropped files), in
// SMSLog.MDB of the working folder, so every copy working in that folder sees the same runs.
//
// A run is one row of OutboxRun under a key its maker chooses (one per practice day and rule),
// unique: the copy whose insert commits owns the run, and a second copy finds the row instead.
// Its messages are rows of OutboxMessage, written in the transaction that takes the claim, each
// "to send" until the transaction that writes its Sent Items row marks it "sent" ("refused" when
// the gate or the service refused it, "expired" once the moment after which it is worthless went
// by, "dropped" when its source no longer holds it). The owner bumps a counter on the run while
// it works; a run whose owner is gone (its process no longer runs on this machine, or its counter
// stood still for some minutes as this copy's own clock measures them) is taken over by the next
// copy that looks, and finished, never made again. Two machines' clocks are never compared.
// Another machine's run found standing still in a log on this machine's own disk was not written
// there by that machine: the folder was copied from it, and it may still send the run from its
// own copy. Such a run is held until the user says which PC sends it. A run
// is "finished" once nothing of it waits.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "client/records/outgoingmessage.h"

namespace platform::db {
class Connection;
}

namespace records {

namespace outboxstate {
inline const QString ToSend = QStringLiteral("to send");
inline const QString Sent = QStringLiteral("sent");
inline const QString Refused = QStringLiteral("refused");
inline const QString Expired = QStringLiteral("expired");
inline const QString Dropped = QStringLiteral("dropped");
// Left to the PC whose copy of the folder this is, which sends it from there: never sent from
// this copy, and no other run of this copy sends its source again.
inline const QString LeftToOtherPc = QStringLiteral("left to another PC");
// Its row is written, but the service could not be asked whether it has it: asked again before
// anything else of its run goes.
inline const QString InDoubt = QStringLiteral("in doubt");
}  // namespace outboxstate

// One message of a run. `sourceKind` says what it is for ("appointment", "file record"), and
// `sourceKey` which one, unique within its run. Its message goes with its own id every time, so
// one in doubt can be asked after.
struct KeptMessage {
    qint64 id = 0;
    QString sourceKind;
    QString sourceKey;
    OutgoingMessage message;
    QDateTime expiresAt;  // never sent from this moment on; invalid: never worthless
    QString state = outboxstate::ToSend;
    QString why;  // why it was refused, expired or dropped
    // Its source key names the same thing in every run of its kind (a booking of a practice
    // day): kept once, however many runs reach it. Not stored.
    bool onceAcrossRuns = false;
};

// What a run's messages laid out again from their source came to.
struct Relaid {
    std::vector<KeptMessage> gone;     // withdrawn: no longer in the source
    std::vector<KeptMessage> refused;  // the source now holds what the gate refuses
    std::vector<KeptMessage> changed;  // made again from the source as it now is, in its place
    std::vector<KeptMessage> made;     // new in the source: made and kept with the run
    // New keys in the source that stand for a message already sent (the same number and moment
    // under a corrected name): not sent again.
    std::vector<KeptMessage> reached;
};

enum class ClaimOutcome {
    Taken,        // this copy made the run: its messages are kept, none sent yet
    TakenOver,    // the run was this copy's already, or its owner is gone: this copy finishes it
    Finished,     // the run was made and nothing of it waits
    HeldByOther,  // a copy that is still working owns it
    // Another machine's run, standing still, in a log on this machine's own disk (a copy of
    // that machine's folder): held until she says this copy sends it (TakeUpCopied) or leaves
    // it to that machine (LeaveToOtherPc).
    CopiedFromOtherPc,
    NoRun,        // the database holds no run under the key
    Failed,       // the database could not be used: `why` says why
};

struct Claim {
    ClaimOutcome outcome = ClaimOutcome::Failed;
    QString owner;  // the owner's description (host, user, process) when held by another
    QString why;    // the database's reason when Failed
    QDateTime made;  // when the run was kept (CopiedFromOtherPc)
    qsizetype waiting = 0;  // its messages still to go, in doubt included (CopiedFromOtherPc)
};

class KeptOutbox {
public:
    // This copy, as a run's owner is recorded: machine, boot, process and its start, user.
    static const QString& ThisCopy();
    // The process `pid` of this machine recorded the same way.
    static QString CopyOnThisMachine(qint64 pid);
    // A description of an owner for the user ("process 4711 of user ann on pc1").
    static QString OwnerText(const QString& owner);
    // The machine an owner ran on, as it named itself.
    static QString OwnerMachine(const QString& owner);
    // Whether the owner recorded in run `key` has stopped: its process is gone from this
    // machine (or ran before the machine last started), or it is on another machine and its
    // counter `beats` has not moved for StaleAfterSeconds() of this copy's own time since this
    // copy first saw it at that value.
    static bool OwnerGone(const QString& key, const QString& owner, qint64 beats);
    static int StaleAfterSeconds();
    static void SetStaleAfterSeconds(int seconds);  // tests

    // Takes the run `key` of `kind` for this copy and keeps `messages` in the same transaction;
    // when the key is taken already, tells whose it is, or takes it over from a copy that stopped
    // (its messages then stay as they were kept).
    static Claim Open(const QString& key, const QString& kind, std::vector<KeptMessage>& messages);
    // Takes an existing run for this copy when it is this copy's or its owner is gone.
    static Claim Resume(const QString& key);
    // A run held as copied from `owner`'s machine, which she says this copy is to send: taken
    // for this copy, while `owner` still holds it (TakenOver); else what a look finds.
    static Claim TakeUpCopied(const QString& key, const QString& owner);
    // The same run left to `owner`'s machine: its messages still to go (or in doubt) marked
    // LeftToOtherPc with `why`, the run finished, never sent from this copy. False when `owner` no longer
    // holds it or the database did not take it.
    static bool LeaveToOtherPc(const QString& key, const QString& owner, const QString& why);
    // What a second look at the run finds, taking nothing.
    static Claim Look(const QString& key);

    // Whether a run other than `key` keeps `m`'s source, one of its messages gone or still to go
    // (a booking another rule's run reminds). False when the log cannot be read now.
    static bool KeptByAnotherRun(const QString& key, const KeptMessage& m);

    // The run's messages in one state, in the order they were kept.
    static std::vector<KeptMessage> Messages(const QString& key, const QString& state,
                                             QString* why = nullptr);
    // The runs of `kind` that are not finished.
    static QStringList Unfinished(const QString& kind, QString* why = nullptr);
    // A message that can no longer go (its line cannot be laid out, the service refused it):
    // refused, with the reason; false when the database did not take the mark.
    static bool MarkRefused(qint64 id, const QString& why);
    // Messages still to send that the user took back before they went (she chose not to try
    // again): dropped, with the reason, all or none; false when the database did not take it.
    static bool Withdraw(const std::vector<qint64>& ids, const QString& why);
    // Marks every message of the run still to send whose moment has gone by at `now` expired,
    // and gives them.
    static std::vector<KeptMessage> Expire(const QString& key, const QDateTime& now,
                                           QString* why = nullptr);
    // The run's messages still to send laid out again from their source, in one transaction:
    // `fresh` holds what the source gives now for messages of `sourceKind`, each laid out and
    // through the gate as a first keep is (a refused one carries its state and reason). A
    // message whose source key is gone is withdrawn; one whose source now holds what the gate
    // refuses is refused; one whose number, name, text or expiry changed is withdrawn and made
    // again as the source now is (its delivery moment stays the run's); what the source holds
    // that no message of the run stands for, and no other run keeps where its key names the
    // same thing in every run, is made and kept, unless its moment is past at `now`, or unless a
    // message of the run whose key the source no longer gives reached the service for the same
    // number and moment (a corrected name: it stands for the new key). Only this
    // copy's run is changed; false when it could not be.
    static bool Relay(const QString& key, const QString& sourceKind,
                      const std::vector<KeptMessage>& fresh, const QDateTime& now, Relaid* relaid,
                      QString* why = nullptr);
    // Sets the finished runs whose keys start with `prefix` aside under other keys, so that they
    // can be made again (the user asked for the day's run once more).
    static void SetAsideFinished(const QString& prefix);
    // The owner is still working on the run: its counter moves on. False when the run is no
    // longer this copy's (another copy took it over) or the database could not be written.
    static bool Beat(const QString& key);
    // Whether the run is still this copy's, taking nothing.
    static bool StillOurs(const QString& key);
    // Before each message of a run: the counter moves on (Beat) once a second at most, by a
    // clock that only goes forward; between those the claim is only read (StillOurs). A run
    // goes stale only after StaleAfterSeconds() with its counter standing still, so a beat a
    // second holds it as well as one a message, without a synced write per message; and the
    // read still finds a claim another copy took. False as they are.
    static bool HoldClaim(const QString& key);
    // The clock HoldClaim and OwnerGone measure by, in milliseconds (tests); empty: the steady
    // clock.
    static void SetClaimClock(std::function<qint64()> ms);
    // Marks the run finished when nothing of it waits; true when it is.
    static bool FinishIfDone(const QString& key);

    // The service says it does not have the message `id` (0: a message kept in no run) that
    // went with `msgId` under the account, though its Sent Items row was written: in one
    // transaction the row goes and the message is to send again. False when the database did
    // not take it (`why`).
    static bool TakeBack(qint64 id, qint32 msgId, qint32 acNo, qint32 subAcNo,
                         QString* why = nullptr);
    // The service could not be asked whether it has the message whose row was written: in one
    // transaction the row says "in doubt" and the message waits in that state to be asked
    // about again.
    static bool MarkInDoubt(qint64 id, qint32 msgId, qint32 acNo, qint32 subAcNo,
                            QString* why = nullptr);
    // A message in doubt was asked about again and the service has it: its row stands as sent.
    static bool SettleTaken(qint64 id, qint32 msgId, qint32 acNo, qint32 subAcNo,
                            QString* why = nullptr);

    // The service took the message `id`, which went with `msgId`: `writeRow` writes its Sent
    // Items row on `cn` and the message is marked sent, in one transaction (the caller's, when
    // `cn` is in one). A message a copy that took the run over logged already gets no second
    // row; a row replayed into another file marks nothing there. False, with `why`, when the
    // database did not take it (nothing of it is kept).
    static bool WriteSentRow(platform::db::Connection& cn, qint64 id, qint32 msgId,
                             const std::function<void()>& writeRow, QString* why = nullptr);

private:
    static Claim takeOver(platform::db::Connection& cn, const QString& key);
};

}  // namespace records
