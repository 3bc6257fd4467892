/*
 * Keeps a durable outbox in SMSLog.MDB: each run is a row of OutboxRun keyed by its RunKey and
 * owned by one running copy, named host|boot|pid|start|user, and its messages are rows of
 * OutboxMessage that move between states (to send, sent, in doubt, refused, dropped, expired, left
 * to another PC). A copy claims a run by Open, Resume or TakeUpCopied, keeps it by calling
 * HoldClaim or Beat to move the run's Beats counter on, and ends it with FinishIfDone or
 * LeaveToOtherPc. Whether an owner is gone is judged from /proc on this machine, and from its
 * counter standing still by this copy's monotonic clock for another machine. Every change that
 * touches several rows runs in one transaction through inTransaction, and most updates of a
 * message are guarded by the state it must still be in, so a row another copy has already moved is
 * left alone.
 */
#include "client/records/keptoutbox.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/columntable.h"
#include "client/records/databasefiles.h"
#include "platform/base/localmoment.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"

namespace records {
namespace {

// Seconds a run of another machine may keep its counter still before it counts as gone, 300 unless
// SetStaleAfterSeconds changes it; atomic, so one thread can set it while others read it through
// StaleAfterSeconds.
std::atomic<int> staleAfter{300};

// When this copy last moved each of its runs' counters on, by claimNow().
std::mutex beatLock;
// When set by SetClaimClock, it replaces the steady clock as the source of claimNow's
// milliseconds; it is read and set only under beatLock.
std::function<qint64()> claimClock;
// Run key to the claimNow milliseconds of its last successful Beat; FinishIfDone erases the entry
// of a run it finishes.
std::map<QString, qint64> lastBeats;

// Callers hold beatLock, since claimClock may be replaced at the same time; noteBeat, beatRecently
// and OwnerGone all take it before calling.
qint64 claimNow() {
    if (claimClock) return claimClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void noteBeat(const QString& key) {
    const std::lock_guard<std::mutex> hold(beatLock);
    lastBeats[key] = claimNow();
}

// Whether the counter of `key` moved on recently enough that the claim need only be read: a
// second, or a tenth of the time after which a run stands stale where that is shorter.
bool beatRecently(const QString& key) {
    // staleAfter is in seconds, so times 100 gives a tenth of it in milliseconds: with 300 this is
    // min(1000, 30000) = 1000 ms; with 5 it is 500 ms.
    const qint64 every = std::min<qint64>(1000, qint64(staleAfter) * 100);
    const std::lock_guard<std::mutex> hold(beatLock);
    const auto it = lastBeats.find(key);
    // False for a key never beaten by this copy, so its first HoldClaim always beats.
    return it != lastBeats.end() && claimNow() - it->second < every;
}

// Written without any offset; readers set Qt::UTC on what fromUtcText gives back, as heldAsCopied
// and the ExpiresAt column do.
QString utcText(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
// The text names no zone, so the result is only a UTC moment once its caller sets Qt::UTC on it.
QDateTime fromUtcText(const QString& s) {
    return platform::ReadWallClock(s, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Empty when the file cannot be opened; the line is read as Latin-1 and trimmed of its newline.
QString firstLine(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(f.readLine()).trimmed();
}

// The start of a process in clock ticks after boot (field 22 of its stat), "" when none runs
// under that number: with the boot, a process number that was given again is told apart.
QString processStart(qint64 pid) {
    // Read fresh on every call, so a process that ended, or a number given to another process,
    // shows here at once.
    const QString stat = firstLine(QStringLiteral("/proc/%1/stat").arg(pid));
    // The text after the last ')' starts with a blank and then field 3, the process state,
    // whatever the name holds.
    const qsizetype close = stat.lastIndexOf(u')');  // the name may hold blanks and brackets
    if (close < 0) return {};
    // Counting from field 3 at index 0, field 22 is index 19; a shorter line gives "".
    const QStringList fields = stat.mid(close + 2).split(u' ');
    return fields.size() > 19 ? fields[19] : QString();
}

QString bootId() {
    // Read once per process; empty when the file cannot be read, which makes OwnerGone judge even
    // this machine's runs by their counter.
    static const QString id = firstLine(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    return id;
}

// owner: host|boot|pid|start|user
struct Owner {
    QString host, boot, start, user;
    qint64 pid = 0;
};
// Text with fewer than five parts gives an Owner whose pid is 0, which OwnerText shows unchanged
// and OwnerGone does not judge by /proc; "pc1|b1|42|9001|ann" gives host pc1, pid 42, start 9001,
// user ann.
Owner parseOwner(const QString& text) {
    const QStringList f = text.split(u'|');
    Owner o;
    if (f.size() < 5) return o;
    o.host = f[0];
    o.boot = f[1];
    o.pid = f[2].toLongLong();
    o.start = f[3];
    o.user = f[4];
    return o;
}

// Looking makes no database: a folder without one has no runs.
bool logExists() { return QFileInfo::exists(platform::paths::resolve(SmsLogFile)); }

// On failure `why` gets the connection's last error, and the caller's Claim keeps whatever outcome
// it began with.
bool openLog(platform::db::Connection& cn, QString* why) {
    if (cn.tryOpen(MPracticeOrlimar::JetConnectionText(SmsLogFile))) return true;
    if (why) *why = cn.lastError().description();
    return false;
}

// Errors of the rollback itself are swallowed so the caller reports the error that made it roll
// back.
void rollbackQuietly(platform::db::Connection& cn) {
    try {
        if (cn.inTransaction()) cn.rollback();
    } catch (const platform::RuntimeError&) {
    }
}

using detail::Column;
using detail::ColumnTable;

// A column of the message's own fields.
template <typename T>
Column<KeptMessage> ownColumn(const char* name, T KeptMessage::*field) {
    // Builds a column of the message's own member: the value wraps the member as it is, and
    // reading takes text for QString members and a number cast to the member's type for the rest.
    Column<KeptMessage> c;
    c.name = QString::fromLatin1(name);
    c.value = [field](const KeptMessage& k) { return QVariant::fromValue(k.*field); };
    c.read = [field](const platform::db::RowSet& rs, const QString& column, KeptMessage& k,
                     platform::RuntimeError*) {
        if constexpr (std::is_same_v<T, QString>)
            k.*field = rs.text(column);
        else
            k.*field = static_cast<T>(rs.number(column));
        // Reading never fails here, whatever the row holds.
        return true;
    };
    return c;
}

// A column of what goes.
template <typename T>
Column<KeptMessage> sentColumn(const char* name, T OutgoingMessage::*field) {
    // A column of a member of the message that goes; moments, flags and other values each get
    // their own stored form, and reading turns them back.
    Column<KeptMessage> c;
    c.name = QString::fromLatin1(name);
    c.value = [field](const KeptMessage& k) {
        if constexpr (std::is_same_v<T, QDateTime>) {
            // With its offset: the same moment after the computer's zone or clock rules change.
            const QDateTime& t = k.message.*field;
            // An invalid moment is stored as empty text, which reading turns back into an invalid
            // QDateTime.
            return t.isValid() ? QVariant(t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate))
                               : QVariant(QString());
        }
        else if constexpr (std::is_same_v<T, bool>)
            return QVariant(platform::db::toStoredFlag(k.message.*field));
        else
            return QVariant::fromValue(k.message.*field);
    };
    c.read = [field](const platform::db::RowSet& rs, const QString& column, KeptMessage& k,
                     platform::RuntimeError*) {
        if constexpr (std::is_same_v<T, QDateTime>) {
            const QString at = rs.text(column);
            // The ISO text carries its offset, so the moment read back is the one written.
            k.message.*field =
                at.isEmpty() ? QDateTime() : platform::ReadLocalMoment(at, Qt::ISODate);
        } else if constexpr (std::is_same_v<T, QString>) {
            k.message.*field = rs.text(column);
        } else if constexpr (std::is_same_v<T, bool>) {
            k.message.*field = rs.number(column) != 0;
        } else {
            k.message.*field = static_cast<T>(rs.number(column));
        }
        return true;
    };
    return c;
}

// OutboxMessage's columns but the run's key and the moment it was sent, which the run writes.
const ColumnTable<KeptMessage>& messageColumns() {
    // Built once on first use and shared by every read and insert of OutboxMessage rows.
    static const ColumnTable<KeptMessage> table({
        [] {
            // ID is an AutoKey: the database gives it, and insertMessage reads it back with
            // lastInsertId.
            Column<KeptMessage> id = ownColumn("ID", &KeptMessage::id);
            id.role = detail::ColumnRole::AutoKey;
            return id;
        }(),
        ownColumn("SourceKind", &KeptMessage::sourceKind),
        ownColumn("SourceKey", &KeptMessage::sourceKey),
        sentColumn("ToPhone", &OutgoingMessage::toPhone),
        sentColumn("ToName", &OutgoingMessage::toName),
        sentColumn("Message", &OutgoingMessage::message),
        sentColumn("DeliverAt", &OutgoingMessage::deliverAt),
        sentColumn("TimeZone", &OutgoingMessage::timeZone),
        sentColumn("ExternalID", &OutgoingMessage::externalId),
        sentColumn("CallBack", &OutgoingMessage::callBack),
        sentColumn("ContactID", &OutgoingMessage::contactId),
        sentColumn("MsgType", &OutgoingMessage::msgType),
        sentColumn("SubPassword", &OutgoingMessage::subPassword),
        sentColumn("MsgID", &OutgoingMessage::msgId),
        ownColumn("State", &KeptMessage::state),
        ownColumn("Why", &KeptMessage::why),
        [] {
            // A moment of the world, not of the practice's wall clock: kept as UTC.
            Column<KeptMessage> expires;
            // ExpiresAt is text of the form yyyy-MM-dd HH:mm:ss in UTC, empty when the message has
            // no end.
            expires.name = QStringLiteral("ExpiresAt");
            expires.value = [](const KeptMessage& k) {
                return k.expiresAt.isValid() ? QVariant(utcText(k.expiresAt)) : QVariant(QString());
            };
            expires.read = [](const platform::db::RowSet& rs, const QString& column, KeptMessage& k,
                              platform::RuntimeError*) {
                const QString at = rs.text(column);
                k.expiresAt = at.isEmpty() ? QDateTime() : fromUtcText(at);
                // fromUtcText gives a zone-less moment; setting Qt::UTC makes it compare rightly
                // with currentDateTimeUtc in Expire and Relay.
                if (k.expiresAt.isValid()) k.expiresAt.setTimeSpec(Qt::UTC);
                return true;
            };
            return expires;
        }(),
    });
    return table;
}

// Every column of the table is read into a fresh KeptMessage, its id included.
KeptMessage messageOf(const platform::db::RowSet& rs) {
    KeptMessage m;
    messageColumns().read(rs, m);
    return m;
}

}  // namespace

// The user is the account's name, or its uid as a number when the password database has no entry
// for it.
QString KeptOutbox::CopyOnThisMachine(qint64 pid) {
    const passwd* pw = ::getpwuid(::getuid());
    const QString user = pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::getuid());
    QString host = QSysInfo::machineHostName();
    // A '|' in the host name would split the owner text into more parts and shift every field
    // parseOwner reads, so it becomes '_'.
    host.replace(u'|', u'_');
    return QStringList{host, bootId(), QString::number(pid), processStart(pid), user}.join(u'|');
}

const QString& KeptOutbox::ThisCopy() {
    // Computed once per process, so every claim, beat and comparison in this file uses the same
    // text.
    static const QString me = CopyOnThisMachine(::getpid());
    return me;
}

// An owner text that does not parse (pid 0) is shown as it is stored.
QString KeptOutbox::OwnerText(const QString& owner) {
    const Owner o = parseOwner(owner);
    if (o.pid == 0) return owner;
    return QStringLiteral("process %1 of user %2 on %3").arg(o.pid).arg(o.user, o.host);
}

QString KeptOutbox::OwnerMachine(const QString& owner) { return parseOwner(owner).host; }

int KeptOutbox::StaleAfterSeconds() { return staleAfter; }
void KeptOutbox::SetStaleAfterSeconds(int seconds) { staleAfter = seconds; }

namespace {

// What this copy saw of another machine's owner: its counter, and when by this copy's own
// monotonic clock (claimNow) that value was first seen.
struct Seen {
    QString owner;
    qint64 beats = -1;
    std::optional<qint64> since;
};
std::mutex seenLock;
std::map<QString, Seen>& seenOwners() {
    static std::map<QString, Seen> s;
    return s;
}

}  // namespace

// This copy is never gone to itself. An owner of this host with a known boot id is gone when its
// boot differs, or when no process with its number started at its recorded tick, which
// processStart gives as "" for a process that ended.
bool KeptOutbox::OwnerGone(const QString& key, const QString& owner, qint64 beats) {
    if (owner == ThisCopy()) return false;
    const Owner o = parseOwner(owner);
    const Owner me = parseOwner(ThisCopy());
    if (o.pid > 0 && o.host == me.host && !me.boot.isEmpty()) {
        // Nothing of an earlier boot of this machine still runs.
        if (o.boot != me.boot) return true;
        return processStart(o.pid) != o.start;
    }
    // Another machine's process cannot be seen from here, nor its clock trusted: only its
    // counter standing still for long enough, by this copy's clock, tells it stopped.
    const qint64 now = [] {
        const std::lock_guard<std::mutex> hold(beatLock);
        return claimNow();
    }();
    const std::lock_guard<std::mutex> hold(seenLock);
    Seen& seen = seenOwners()[key];
    // Any change of owner or counter, or a first look, restarts the wait and answers not gone: the
    // first call for a key is always false.
    if (seen.owner != owner || seen.beats != beats || !seen.since) {
        seen.owner = owner;
        seen.beats = beats;
        seen.since = now;
        return false;
    }
    // Gone only when the same owner and counter were seen for longer than the stale time: with 300
    // seconds, first seen at 0 ms and still unchanged at 300001 ms gives true.
    return now - *seen.since > qint64(StaleAfterSeconds()) * 1000;
}

namespace {

// Whether a run of `owner` in this log can only have come with a copy of the folder: it is
// another machine's (an earlier boot of this one is this machine), and the log lies on this
// machine's own disk, which no other machine writes through. On a share a run standing still
// is a PC that stopped, and is taken over.
bool copiedFromOtherMachine(const QString& owner) {
    // An owner that does not parse, or one of this host, is never taken as copied.
    const Owner o = parseOwner(owner);
    if (o.pid <= 0 || o.host.isEmpty() || o.host == parseOwner(KeptOutbox::ThisCopy()).host)
        return false;
    // On a share a run that stands still belongs to a PC that stopped, so it is not treated as
    // copied and judge takes it over.
    return !platform::db::placeOfFile(SmsLogFile).isShare();
}

// Marks the run as copied from another PC and fills in when it was made and how many of its
// messages are still to send or in doubt.
void heldAsCopied(platform::db::Connection& cn, const QString& key, Claim& c) {
    c.outcome = ClaimOutcome::CopiedFromOtherPc;
    platform::db::RowSet run =
        cn.query(QStringLiteral("SELECT Made FROM OutboxRun WHERE RunKey = ?"), {key});
    if (!run.eof()) {
        c.made = fromUtcText(run.text(QStringLiteral("Made")));
        if (c.made.isValid()) c.made.setTimeSpec(Qt::UTC);
    }
    platform::db::RowSet rs = cn.query(
        QStringLiteral("SELECT COUNT(*) AS N FROM OutboxMessage WHERE RunKey = ? AND State IN "
                       "(?, ?)"),
        {key, outboxstate::ToSend, outboxstate::InDoubt});
    // A run with none waiting cannot send anything twice, so it is taken over like any stopped
    // run.
    c.waiting = rs.eof() ? 0 : rs.number(QStringLiteral("N"));
    // Nothing of it can go twice: finished here as any stopped run.
    if (c.waiting == 0) c.outcome = ClaimOutcome::TakenOver;
}

// What another look at the run finds, taking nothing.
Claim judge(platform::db::Connection& cn, const QString& key) {
    // Reads the run and judges it without writing: NoRun when there is no OutboxRun table or no
    // row of that key.
    Claim c;
    c.outcome = ClaimOutcome::NoRun;
    if (!cn.tableExists(QStringLiteral("OutboxRun"))) return c;
    // A table made without a Beats column reads every counter as 0, so another machine's run there
    // is judged gone only by time passing.
    const bool counted = cn.columnExists(QStringLiteral("OutboxRun"), QStringLiteral("Beats"));
    platform::db::RowSet rs = cn.query(
        counted ? QStringLiteral("SELECT Owner, Beats, State FROM OutboxRun WHERE RunKey = ?")
                : QStringLiteral("SELECT Owner, 0 AS Beats, State FROM OutboxRun WHERE RunKey = ?"),
        {key});
    if (rs.eof()) return c;
    c.owner = rs.text(QStringLiteral("Owner"));
    const qint64 beats = rs.number(QStringLiteral("Beats"));
    // The order matters: a finished run is never taken, this copy's own run is simply taken over,
    // a live owner holds it, and only a gone owner is tested for a copied folder.
    if (rs.text(QStringLiteral("State")) == QLatin1String("finished"))
        c.outcome = ClaimOutcome::Finished;
    else if (c.owner == KeptOutbox::ThisCopy())
        c.outcome = ClaimOutcome::TakenOver;
    else if (!KeptOutbox::OwnerGone(key, c.owner, beats))
        c.outcome = ClaimOutcome::HeldByOther;
    else if (copiedFromOtherMachine(c.owner))
        heldAsCopied(cn, key, c);
    else
        c.outcome = ClaimOutcome::TakenOver;  // this copy's to finish
    return c;
}

// Runs `body` in one transaction on the log, the outbox's tables made where missing.
Claim inTransaction(const std::function<Claim(platform::db::Connection&)>& body) {
    // Opens its own connection per call; when the log cannot be opened the body never runs and
    // `why` holds the reason.
    Claim c;
    platform::db::Connection cn;
    if (!openLog(cn, &c.why)) return c;
    try {
        cn.beginTransaction();
        // The tables are made inside the same transaction, so a failing body rolls them back with
        // its own changes.
        EnsureOwnTablesOnce(cn);
        c = body(cn);
        cn.commit();
    } catch (const platform::RuntimeError& e) {
        rollbackQuietly(cn);
        // On any error the body's Claim is thrown away and replaced by a fresh one carrying only
        // the error's text.
        c = {};
        c.why = e.description();
    }
    return c;
}

}  // namespace

// judge only reads; the update below is what takes the run, and only when it is not already this
// copy's.
Claim KeptOutbox::takeOver(platform::db::Connection& cn, const QString& key) {
    Claim c = judge(cn, key);
    if (c.outcome != ClaimOutcome::TakenOver || c.owner == ThisCopy()) return c;
    // Only the copy whose update still finds the owner it read takes the run.
    const int changed = cn.execute(
        QStringLiteral("UPDATE OutboxRun SET Owner = ?, Beat = ?, Beats = Beats + 1 WHERE "
                       "RunKey = ? AND Owner = ?"),
        {ThisCopy(), utcText(QDateTime::currentDateTimeUtc()), key, c.owner});
    // The update matches only while the owner is still the one judge read, so of two copies taking
    // the same run at once exactly one changes the row; the other sees 0 and is told another holds
    // it, while its Claim still names the old owner.
    if (changed != 1) c.outcome = ClaimOutcome::HeldByOther;
    return c;
}

namespace {

// The column table's insert lacks RunKey, so RunKey is put in as the first column with one more
// placeholder; "OutboxMessage (A, B) VALUES (?, ?)" becomes "OutboxMessage ([RunKey],A, B) VALUES
// (?,?, ?)". This relies on insertSql spelling those two fragments so.
const QString& insertMessageSql() {
    static const QString insert = [] {
        QString sql = messageColumns().insertSql(QStringLiteral("OutboxMessage"));
        return sql
            .replace(QStringLiteral("OutboxMessage ("), QStringLiteral("OutboxMessage ([RunKey],"))
            .replace(QStringLiteral("VALUES ("), QStringLiteral("VALUES (?,"));
    }();
    return insert;
}

void insertMessage(platform::db::Connection& cn, const QString& key, KeptMessage& m) {
    // The run key comes first in the values, to match the first placeholder that insertMessageSql
    // put in; the new id is written back into `m`.
    cn.execute(insertMessageSql(), QVariantList{key} + messageColumns().insertValues(m));
    m.id = cn.lastInsertId();
}

// Whether another run keeps a message for the same source, one that went or is still to go.
// A run she had made again (set aside) keeps nothing.
bool keptByAnotherRun(platform::db::Connection& cn, const QString& key, const KeptMessage& m) {
    // Only messages marked once-across-runs are checked; others may be kept by many runs.
    if (!m.onceAcrossRuns) return false;
    // Refused, dropped and expired messages of other runs do not count, and neither do runs whose
    // key was set aside by SetAsideFinished.
    platform::db::RowSet rs = cn.query(
        QStringLiteral("SELECT ID FROM OutboxMessage WHERE SourceKind = ? AND SourceKey = ? AND "
                       "RunKey <> ? AND instr(RunKey, '|set aside ') = 0 AND State IN (?, ?, ?, ?) "
                       "LIMIT 1"),
        {m.sourceKind, m.sourceKey, key, outboxstate::ToSend, outboxstate::Sent,
         outboxstate::InDoubt, outboxstate::LeftToOtherPc});
    return !rs.eof();
}

// The copy in memory always takes the new state, while the row changes only if it is still to
// send.
void setState(platform::db::Connection& cn, KeptMessage& m, const QString& state,
              const QString& why) {
    m.state = state;
    m.why = why;
    cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, Why = ? WHERE ID = ? AND "
                              "State = ?"),
               {state, why, m.id, outboxstate::ToSend});
}

}  // namespace

Claim KeptOutbox::Open(const QString& key, const QString& kind,
                       std::vector<KeptMessage>& messages) {
    return inTransaction([&](platform::db::Connection& cn) {
        const QString now = utcText(QDateTime::currentDateTimeUtc());
        // INSERT OR IGNORE makes the run's key the single point of agreement: only one copy can
        // insert a given run.
        const int inserted = cn.execute(
            QStringLiteral("INSERT OR IGNORE INTO OutboxRun (RunKey, Kind, Owner, Beat, State, "
                           "Made) VALUES (?, ?, ?, ?, 'open', ?)"),
            {key, kind, ThisCopy(), now, now});
        // The run already exists: this copy takes it over if it may, and the given messages are
        // not inserted, since the run keeps its own.
        if (inserted == 0) return takeOver(cn, key);
        // A booking another run of its day reminds already is not kept a second time.
        std::erase_if(messages, [&](const KeptMessage& m) { return keptByAnotherRun(cn, key, m); });
        for (KeptMessage& m : messages) insertMessage(cn, key, m);
        Claim c;
        c.outcome = ClaimOutcome::Taken;
        c.owner = ThisCopy();
        return c;
    });
}

// Takes a run judged copied from another PC for this copy, only while it still has the owner the
// caller saw and is unfinished; the Claim names that earlier owner. When that no longer holds, the
// run is judged afresh.
Claim KeptOutbox::TakeUpCopied(const QString& key, const QString& owner) {
    return inTransaction([&](platform::db::Connection& cn) {
        const int changed = cn.execute(
            QStringLiteral("UPDATE OutboxRun SET Owner = ?, Beat = ?, Beats = Beats + 1 WHERE "
                           "RunKey = ? AND Owner = ? AND State <> 'finished'"),
            {ThisCopy(), utcText(QDateTime::currentDateTimeUtc()), key, owner});
        if (changed != 1) return judge(cn, key);
        Claim c;
        c.outcome = ClaimOutcome::TakenOver;
        c.owner = owner;
        return c;
    });
}

// True only when this call finished the run; messages still to send or in doubt become
// LeftToOtherPc, a state keptByAnotherRun still counts, so no other run sends them again.
bool KeptOutbox::LeaveToOtherPc(const QString& key, const QString& owner, const QString& why) {
    const Claim c = inTransaction([&](platform::db::Connection& cn) {
        Claim done;
        if (cn.execute(QStringLiteral("UPDATE OutboxRun SET State = 'finished' WHERE RunKey = ? "
                                      "AND Owner = ? AND State <> 'finished'"),
                       {key, owner}) != 1) {
            done.outcome = ClaimOutcome::HeldByOther;
            return done;
        }
        cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, Why = ? WHERE RunKey = ? "
                                  "AND State IN (?, ?)"),
                   {outboxstate::LeftToOtherPc, why, key, outboxstate::ToSend,
                    outboxstate::InDoubt});
        done.outcome = ClaimOutcome::Finished;
        return done;
    });
    return c.outcome == ClaimOutcome::Finished;
}

// Takes up a run already made, as Open does when its insert finds the key taken.
Claim KeptOutbox::Resume(const QString& key) {
    return inTransaction([&](platform::db::Connection& cn) { return takeOver(cn, key); });
}

// Reads only: with no SMSLog.MDB it answers NoRun without making one, and it makes no tables.
Claim KeptOutbox::Look(const QString& key) {
    Claim c;
    if (!logExists()) {
        c.outcome = ClaimOutcome::NoRun;
        return c;
    }
    platform::db::Connection cn;
    if (!openLog(cn, &c.why)) return c;
    try {
        return judge(cn, key);
    } catch (const platform::RuntimeError& e) {
        c.why = e.description();
    }
    return c;
}

// Any failure, a missing log or a missing table answers false, so the message is kept by this run.
bool KeptOutbox::KeptByAnotherRun(const QString& key, const KeptMessage& m) {
    if (!logExists()) return false;
    platform::db::Connection cn;
    if (!openLog(cn, nullptr)) return false;
    try {
        return cn.tableExists(QStringLiteral("OutboxMessage")) && keptByAnotherRun(cn, key, m);
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

// Messages of one run in one state, oldest first by ID; on an error the messages read so far are
// returned and `why` tells the error.
std::vector<KeptMessage> KeptOutbox::Messages(const QString& key, const QString& state,
                                              QString* why) {
    std::vector<KeptMessage> out;
    platform::db::Connection cn;
    if (!openLog(cn, why)) return out;
    try {
        if (!cn.tableExists(QStringLiteral("OutboxMessage"))) return out;
        platform::db::RowSet rs =
            cn.query(QStringLiteral(
                         "SELECT * FROM OutboxMessage WHERE RunKey = ? AND State = ? ORDER BY ID"),
                     {key, state});
        for (; !rs.eof(); rs.moveNext()) out.push_back(messageOf(rs));
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
    }
    return out;
}

// Keys of the kind's unfinished runs, oldest made first; empty, and with no database made, when
// the log does not exist.
QStringList KeptOutbox::Unfinished(const QString& kind, QString* why) {
    QStringList keys;
    platform::db::Connection cn;
    if (!logExists() || !openLog(cn, why)) return keys;
    try {
        if (!cn.tableExists(QStringLiteral("OutboxRun"))) return keys;
        platform::db::RowSet rs = cn.query(
            QStringLiteral("SELECT RunKey FROM OutboxRun WHERE Kind = ? AND State <> 'finished' "
                           "ORDER BY Made"),
            {kind});
        for (; !rs.eof(); rs.moveNext()) keys << rs.text(QStringLiteral("RunKey"));
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
    }
    return keys;
}

// True when the update ran, even if the message was no longer to send and so stayed as it was.
bool KeptOutbox::MarkRefused(qint64 id, const QString& why) {
    platform::db::Connection cn;
    if (!openLog(cn, nullptr)) return false;
    try {
        cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, Why = ? WHERE ID = ? AND "
                                  "State = ?"),
                   {outboxstate::Refused, why, id, outboxstate::ToSend});
        return true;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

// All the ids are dropped in one transaction or none is; ids no longer to send are left as they
// are.
bool KeptOutbox::Withdraw(const std::vector<qint64>& ids, const QString& why) {
    const Claim c = inTransaction([&](platform::db::Connection& cn) {
        for (const qint64 id : ids)
            cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, Why = ? WHERE ID = ? "
                                      "AND State = ?"),
                       {outboxstate::Dropped, why, id, outboxstate::ToSend});
        Claim done;
        done.outcome = ClaimOutcome::Taken;
        return done;
    });
    return c.outcome == ClaimOutcome::Taken;
}

// Messages to send whose end is at or before `now` are marked expired and returned, each with its
// new state and reason; a run with none touches nothing.
std::vector<KeptMessage> KeptOutbox::Expire(const QString& key, const QDateTime& now,
                                            QString* why) {
    std::vector<KeptMessage> expired;
    for (KeptMessage& m : Messages(key, outboxstate::ToSend, why))
        if (m.expiresAt.isValid() && m.expiresAt <= now) expired.push_back(std::move(m));
    if (expired.empty()) return expired;
    const Claim c = inTransaction([&](platform::db::Connection& cn) {
        for (KeptMessage& m : expired) {
            m.state = outboxstate::Expired;
            m.why = QStringLiteral("its moment went by before it could be sent");
            cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, Why = ? WHERE ID = ? "
                                      "AND State = ?"),
                       {m.state, m.why, m.id, outboxstate::ToSend});
        }
        Claim done;
        done.outcome = ClaimOutcome::Taken;
        return done;
    });
    // When the update failed, nothing is reported as expired, and `why` tells the error.
    if (c.outcome != ClaimOutcome::Taken) {
        if (why) *why = c.why;
        expired.clear();
    }
    return expired;
}

// Brings a run's kept messages of one source kind into line with what the source gives now:
// messages it no longer gives are dropped, refused ones refused, changed ones rewritten, and new
// ones added. It works only while this copy owns the run; otherwise it returns false with nothing
// changed.
bool KeptOutbox::Relay(const QString& key, const QString& sourceKind,
                       const std::vector<KeptMessage>& fresh, const QDateTime& now,
                       Relaid* relaid, QString* why) {
    Relaid out;
    const Claim c = inTransaction([&](platform::db::Connection& cn) {
        Claim result;
        platform::db::RowSet owner =
            cn.query(QStringLiteral("SELECT Owner FROM OutboxRun WHERE RunKey = ?"), {key});
        // The Claim stays as made, so a run of another copy, or a missing run, makes the call
        // fail.
        if (owner.eof() || owner.text(QStringLiteral("Owner")) != ThisCopy()) return result;
        // Closed before the other queries of this transaction run.
        owner.close();
        std::map<QString, const KeptMessage*> inSource;
        // emplace keeps the first message of a key given twice by the source.
        for (const KeptMessage& f : fresh) inSource.emplace(f.sourceKey, &f);
        // Every source key the run stands for, whatever became of its message.
        std::set<QString> held;
        std::vector<KeptMessage> waiting;
        // Messages that reached the service and whose key the source no longer gives.
        std::vector<KeptMessage> reachedGone;
        for (platform::db::RowSet rs = cn.query(
                 QStringLiteral("SELECT * FROM OutboxMessage WHERE RunKey = ? AND SourceKind = ? "
                                "ORDER BY ID"),
                 {key, sourceKind});
             !rs.eof(); rs.moveNext()) {
            KeptMessage m = messageOf(rs);
            held.insert(m.sourceKey);
            // Only messages still to send can be changed; sent or in-doubt ones missing from the
            // source are set aside so a renamed source item can be matched to them below.
            if (m.state == outboxstate::ToSend)
                waiting.push_back(std::move(m));
            else if ((m.state == outboxstate::Sent || m.state == outboxstate::InDoubt) &&
                     !inSource.contains(m.sourceKey))
                reachedGone.push_back(std::move(m));
        }
        // Inserts a copy of a source message as a new row of this run, with the run's delivery
        // moment and a new id.
        const auto make = [&](const KeptMessage& f, const QDateTime& deliverAt) {
            KeptMessage made = f;
            made.id = 0;
            made.message.deliverAt = deliverAt;
            insertMessage(cn, key, made);
            return made;
        };
        for (KeptMessage& m : waiting) {
            const auto it = inSource.find(m.sourceKey);
            if (it == inSource.end()) {
                setState(cn, m, outboxstate::Dropped, QStringLiteral("no longer in its source"));
                out.gone.push_back(m);
                continue;
            }
            const KeptMessage& f = *it->second;
            // The message keeps its id but takes the refusal's reason and the source's current
            // number and name, so what is reported names the right person.
            if (f.state == outboxstate::Refused) {
                setState(cn, m, outboxstate::Refused, f.why);
                m.message.toPhone = f.message.toPhone;
                m.message.toName = f.message.toName;
                out.refused.push_back(m);
                continue;
            }
            // Unchanged when number, name, text and end all match; the delivery moment is not
            // compared.
            if (f.message.toPhone == m.message.toPhone && f.message.toName == m.message.toName &&
                f.message.message == m.message.message && f.expiresAt == m.expiresAt)
                continue;
            // Made again as the source now is, in its place (its key is the run's once): a
            // new message id, so nothing said of the old one is taken for it.
            KeptMessage now = f;
            now.id = m.id;
            now.message.deliverAt = m.message.deliverAt;
            // The row keeps its id and delivery moment but takes the source's MsgID, so nothing
            // answered for the old one is taken for it; the guard on State skips a row that moved
            // on meanwhile.
            cn.execute(QStringLiteral("UPDATE OutboxMessage SET ToPhone = ?, ToName = ?, "
                                      "Message = ?, ExpiresAt = ?, MsgID = ? WHERE ID = ? AND "
                                      "State = ?"),
                       {now.message.toPhone, now.message.toName, now.message.message,
                        now.expiresAt.isValid() ? utcText(now.expiresAt) : QString(),
                        now.message.msgId, m.id, outboxstate::ToSend});
            out.changed.push_back(now);
        }
        // The delivery moment of what is new in the source is the run's.
        QDateTime deliverAt;
        // The run's first message by ID gives the moment; a run with none leaves it invalid.
        for (platform::db::RowSet rs = cn.query(
                 QStringLiteral("SELECT * FROM OutboxMessage WHERE RunKey = ? ORDER BY ID LIMIT 1"),
                 {key});
             !rs.eof(); rs.moveNext())
            deliverAt = messageOf(rs).message.deliverAt;
        for (const KeptMessage& f : fresh) {
            if (held.contains(f.sourceKey)) continue;
            // Source items already past their end are not added; an invalid `now` skips this test.
            if (f.expiresAt.isValid() && now.isValid() && f.expiresAt <= now) continue;
            if (keptByAnotherRun(cn, key, f)) continue;
            // A source that names its items by what they hold (a booking by its patient's name,
            // time and clinician) gives a new key when she corrects a name: the message that
            // reached that number for that same moment stands for it, and it is not sent again.
            const auto same =
                std::find_if(reachedGone.begin(), reachedGone.end(), [&](const KeptMessage& r) {
                    return r.message.toPhone == f.message.toPhone && r.expiresAt == f.expiresAt;
                });
            // Each message that went stands for at most one new key, so it is erased once matched.
            if (same != reachedGone.end()) {
                out.reached.push_back(f);
                reachedGone.erase(same);
                continue;
            }
            held.insert(f.sourceKey);
            KeptMessage made = make(f, deliverAt);
            (made.state == outboxstate::Refused ? out.refused : out.made).push_back(made);
        }
        result.outcome = ClaimOutcome::Taken;
        return result;
    });
    if (c.outcome != ClaimOutcome::Taken) {
        if (why) *why = c.why;
        return false;
    }
    if (relaid) *relaid = std::move(out);
    return true;
}

// Appends "|set aside" and the current UTC time to the keys of finished runs that start with
// `prefix`, so those runs no longer block a message through keptByAnotherRun, nor share a key with
// a run made again. Errors are dropped.
void KeptOutbox::SetAsideFinished(const QString& prefix) {
    if (!logExists()) return;
    inTransaction([&](platform::db::Connection& cn) {
        const QString aside =
            QStringLiteral("|set aside %1").arg(utcText(QDateTime::currentDateTimeUtc()));
        const QString finished = QStringLiteral(
            "SELECT RunKey FROM OutboxRun WHERE State = 'finished' AND substr(RunKey, 1, ?) = ?");
        // Messages go first: their subquery finds runs by their old keys, which the second update
        // changes.
        cn.execute(
            QStringLiteral("UPDATE OutboxMessage SET RunKey = RunKey || ? WHERE RunKey IN (") +
                finished + u')',
            {aside, prefix.size(), prefix});
        cn.execute(QStringLiteral("UPDATE OutboxRun SET RunKey = RunKey || ? WHERE RunKey IN (") +
                       finished + u')',
                   {aside, prefix.size(), prefix});
        return Claim{};
    });
}

// Moves the counter on and stamps the beat only while this copy still owns the run; false when the
// row names another owner or an error comes.
bool KeptOutbox::Beat(const QString& key) {
    platform::db::Connection cn;
    if (!openLog(cn, nullptr)) return false;
    try {
        EnsureOwnTablesOnce(cn);
        if (cn.execute(QStringLiteral("UPDATE OutboxRun SET Beat = ?, Beats = Beats + 1 WHERE "
                                      "RunKey = ? AND Owner = ?"),
                       {utcText(QDateTime::currentDateTimeUtc()), key, ThisCopy()}) != 1)
            return false;
    } catch (const platform::RuntimeError&) {
        return false;
    }
    // Noted only after the database took the beat, so beatRecently never spares a read after a
    // beat that failed.
    noteBeat(key);
    return true;
}

// Within about a second of the last beat only the owner is read; otherwise it beats. Either way
// false means the run is no longer this copy's.
bool KeptOutbox::HoldClaim(const QString& key) {
    return beatRecently(key) ? StillOurs(key) : Beat(key);
}

// Lets the clock of claims be replaced, as a source of milliseconds that must only move forward.
void KeptOutbox::SetClaimClock(std::function<qint64()> ms) {
    const std::lock_guard<std::mutex> hold(beatLock);
    claimClock = std::move(ms);
}

// True only when the run's row exists and names this copy.
bool KeptOutbox::StillOurs(const QString& key) {
    platform::db::Connection cn;
    if (!openLog(cn, nullptr)) return false;
    try {
        platform::db::RowSet rs =
            cn.query(QStringLiteral("SELECT Owner FROM OutboxRun WHERE RunKey = ?"), {key});
        return !rs.eof() && rs.text(QStringLiteral("Owner")) == ThisCopy();
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

// Finishes the run when none of its messages is still to send or in doubt, and says whether it
// did.
bool KeptOutbox::FinishIfDone(const QString& key) {
    platform::db::Connection cn;
    if (!openLog(cn, nullptr)) return false;
    try {
        cn.beginTransaction();
        platform::db::RowSet rs = cn.query(
            QStringLiteral("SELECT COUNT(*) AS Waiting FROM OutboxMessage WHERE RunKey = ? AND "
                           "State IN (?, ?)"),
            {key, outboxstate::ToSend, outboxstate::InDoubt});
        const qint64 waiting = rs.number(QStringLiteral("Waiting"));
        rs.close();
        if (waiting == 0)
            cn.execute(QStringLiteral("UPDATE OutboxRun SET State = 'finished', Beat = ? WHERE "
                                      "RunKey = ?"),
                       {utcText(QDateTime::currentDateTimeUtc()), key});
        cn.commit();
        // The beat record is dropped only after the commit, so a failed commit leaves it.
        if (waiting == 0) {
            const std::lock_guard<std::mutex> hold(beatLock);
            lastBeats.erase(key);
        }
        return waiting == 0;
    } catch (const platform::RuntimeError&) {
        rollbackQuietly(cn);
        return false;
    }
}

namespace {

// The Sent Items row a message went as: the newest of its account with its id.
const QString NewestRowOf = QStringLiteral(
    "SELECT SentItemRecordNo FROM SentSMSMessage WHERE MsgID = ? AND SenderAcNo = ? AND "
    "SenderSubAcNo = ? ORDER BY DateSent DESC, SentItemRecordNo DESC LIMIT 1");

// Changes a sent message's row and its kept state together.
bool changeSent(qint32 msgId, qint32 acNo, qint32 subAcNo, QString* why,
                const std::function<void(platform::db::Connection&, qint64 row)>& change) {
    // Finds the newest Sent Items row of the message's id and account, or 0 when none is found,
    // and runs `change` with it in the same transaction, so the row and the kept state change
    // together or not at all.
    const Claim c = inTransaction([&](platform::db::Connection& cn) {
        qint64 row = 0;
        platform::db::RowSet rs = cn.query(NewestRowOf, {msgId, acNo, subAcNo});
        if (!rs.eof()) row = rs.number(QStringLiteral("SentItemRecordNo"));
        rs.close();
        change(cn, row);
        Claim done;
        done.outcome = ClaimOutcome::Taken;
        return done;
    });
    if (c.outcome != ClaimOutcome::Taken && why) *why = c.why;
    return c.outcome == ClaimOutcome::Taken;
}

}  // namespace

// Puts a message that was sent or in doubt back to be sent, deleting its Sent Items row; an id or
// row of 0 skips that half.
bool KeptOutbox::TakeBack(qint64 id, qint32 msgId, qint32 acNo, qint32 subAcNo, QString* why) {
    return changeSent(msgId, acNo, subAcNo, why, [&](platform::db::Connection& cn, qint64 row) {
        if (row > 0)
            cn.execute(QStringLiteral("DELETE FROM SentSMSMessage WHERE SentItemRecordNo = ?"),
                       {row});
        if (id > 0)
            cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, SentAt = NULL WHERE "
                                      "ID = ? AND MsgID = ? AND State IN (?, ?)"),
                       {outboxstate::ToSend, id, msgId, outboxstate::Sent, outboxstate::InDoubt});
    });
}

// Marks both the Sent Items row and the kept message in doubt; a message still to send is marked
// too.
bool KeptOutbox::MarkInDoubt(qint64 id, qint32 msgId, qint32 acNo, qint32 subAcNo,
                             QString* why) {
    return changeSent(msgId, acNo, subAcNo, why, [&](platform::db::Connection& cn, qint64 row) {
        if (row > 0)
            cn.execute(QStringLiteral("UPDATE SentSMSMessage SET MessageStatus = ? WHERE "
                                      "SentItemRecordNo = ?"),
                       {outboxstate::InDoubt, row});
        if (id > 0)
            cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ? WHERE ID = ? AND "
                                      "MsgID = ? AND State IN (?, ?)"),
                       {outboxstate::InDoubt, id, msgId, outboxstate::Sent, outboxstate::ToSend});
    });
}

// Settles a message in doubt as sent: its row goes back to 'Not checked' only if it was in doubt.
bool KeptOutbox::SettleTaken(qint64 id, qint32 msgId, qint32 acNo, qint32 subAcNo,
                             QString* why) {
    return changeSent(msgId, acNo, subAcNo, why, [&](platform::db::Connection& cn, qint64 row) {
        if (row > 0)
            cn.execute(QStringLiteral("UPDATE SentSMSMessage SET MessageStatus = 'Not checked' "
                                      "WHERE SentItemRecordNo = ? AND MessageStatus = ?"),
                       {row, outboxstate::InDoubt});
        if (id > 0)
            cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ? WHERE ID = ? AND "
                                      "MsgID = ? AND State = ?"),
                       {outboxstate::Sent, id, msgId, outboxstate::InDoubt});
    });
}

// Writes a message's sent row at most once: when the kept message is already Sent, `writeRow` is
// not called. It joins a transaction the caller has open, and only commits or rolls back one it
// began itself.
bool KeptOutbox::WriteSentRow(platform::db::Connection& cn, qint64 id, qint32 msgId,
                              const std::function<void()>& writeRow, QString* why) {
    const bool own = !cn.inTransaction();
    try {
        if (own) cn.beginTransaction();
        // A row replayed into a file that never kept the run has no message to look at.
        const bool kept = cn.tableExists(QStringLiteral("OutboxMessage"));
        bool before = false;
        if (kept) {
            platform::db::RowSet rs = cn.query(
                QStringLiteral("SELECT State FROM OutboxMessage WHERE ID = ? AND MsgID = ?"),
                {id, msgId});
            // A message that is not found, or not yet sent, counts as not written, so its row is
            // written.
            before = !rs.eof() && rs.text(QStringLiteral("State")) == outboxstate::Sent;
        }
        if (!before) {
            writeRow();
            if (kept)
                cn.execute(QStringLiteral("UPDATE OutboxMessage SET State = ?, SentAt = ? WHERE "
                                          "ID = ? AND MsgID = ?"),
                           {outboxstate::Sent, utcText(QDateTime::currentDateTimeUtc()), id,
                            msgId});
        }
        if (own) cn.commit();
        return true;
    } catch (const platform::RuntimeError& e) {
        if (why) *why = e.description();
        // A transaction of the caller is left for the caller to roll back; `why` still tells the
        // error.
        if (own) rollbackQuietly(cn);
        return false;
    }
}

}  // namespace records
