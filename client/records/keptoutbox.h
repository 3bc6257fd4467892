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
// copy that looks, and finished, never made again. Two machines' clocks are never compared. A run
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
};

enum class ClaimOutcome {
    Taken,        // this copy made the run: its messages are kept, none sent yet
    TakenOver,    // the run was this copy's already, or its owner is gone: this copy finishes it
    Finished,     // the run was made and nothing of it waits
    HeldByOther,  // a copy that is still working owns it
    NoRun,        // the database holds no run under the key
    Failed,       // the database could not be used: `why` says why
};

struct Claim {
    ClaimOutcome outcome = ClaimOutcome::Failed;
    QString owner;  // the owner's description (host, user, process) when held by another
    QString why;    // the database's reason when Failed
};

class KeptOutbox {
public:
    // This copy, as a run's owner is recorded: machine, boot, process and its start, user.
    static const QString& ThisCopy();
    // The process `pid` of this machine recorded the same way.
    static QString CopyOnThisMachine(qint64 pid);
    // A description of an owner for the user ("process 4711 of user ann on pc1").
    static QString OwnerText(const QString& owner);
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
    // What a second look at the run finds, taking nothing.
    static Claim Look(const QString& key);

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
    // The run's messages still to send laid out again from their source: `fresh` holds what the
    // source gives now for messages of `sourceKind`. One no longer there is dropped (and given
    // in `dropped`), unless a new one of the source stands on its number at its expiry (its
    // name corrected): that one takes its place. One whose number, name, text or expiry
    // changed is kept as it is now (its delivery moment stays the run's). Only this copy's run
    // is changed; false when it could not be.
    static bool Relay(const QString& key, const QString& sourceKind,
                      const std::vector<KeptMessage>& fresh, std::vector<KeptMessage>* dropped,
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
    static bool KeepClaim(const QString& key);
    // The clock KeepClaim measures by, in milliseconds (tests); empty: the steady clock.
    static void SetClaimClock(std::function<qint64()> ms);
    // Marks the run finished when nothing of it waits; true when it is.
    static bool FinishIfDone(const QString& key);

    // In the transaction that writes a message's Sent Items row: the message `id`, which went
    // with `msgId`, is sent (a row replayed into another file marks nothing there).
    static void MarkSentOn(platform::db::Connection& cn, qint64 id, qint32 msgId);
    // Whether the message was marked sent already, by a copy that took the run over and logged
    // it: its row is there and is not written twice.
    static bool SentBefore(platform::db::Connection& cn, qint64 id, qint32 msgId);

private:
    static Claim takeOver(platform::db::Connection& cn, const QString& key);
};

}  // namespace records
