/*
 * Keeps the pickup's remembered reads and its cross-PC claims in the working folder's log
 * database, and falls back to this PC's settings where that log is missing or fails. The read
 * functions first move any settings entries into UntakenFile rows inside a transaction, and clear
 * the settings only after the commit; a stop in between leaves entries that the duplicate check
 * then skips. Claims are PickupClaim rows that name the owning copy and a beat counter.
 * TakeSharedClaim takes a row over only when KeptOutbox::OwnerGone judges its owner gone,
 * BeatSharedClaims moves this copy's counters on, and PruneSharedClaims and DropSharedClaim delete
 * rows.
 */
#include "client/reminders/pickupshared.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QVariant>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/databasefiles.h"
#include "client/records/keptoutbox.h"
#include "client/records/settingsapp.h"
#include "client/reminders/pickupmemory.h"
#include "platform/base/error.h"
#include "platform/base/paths.h"
#include "platform/db/connection.h"
#include "platform/db/lockerror.h"
#include "platform/settings/settings.h"

namespace reminders::pickup {

namespace {

// Where an earlier version (and this one, while the database cannot be used) kept the reads.
const QString SettingsReadsKey = QStringLiteral("SentUntakenFiles");

// The working folder's log, when there is one: the pickup makes none of its own.
bool openLog(platform::db::Connection& cn) {
    // The log file must already exist: the pickup never creates it, so a missing file gives false
    // without any connection attempt.
    if (!QFileInfo::exists(platform::paths::resolve(records::SmsLogFile))) return false;
    if (!cn.tryOpen(MPracticeOrlimar::JetConnectionText(records::SmsLogFile))) return false;
    // A failure while setting up the tables counts as having no log, so callers take their
    // settings fallback.
    try {
        records::EnsureOwnTablesOnce(cn);
    } catch (const platform::RuntimeError&) {
        return false;
    }
    return true;
}

// The log for a claim: where it stands but stays locked (another PC's transaction), nothing can
// be said of a claim in it, and the folder's own lock does not reach the other PCs of a share.
enum class ClaimLog { Open, None, Locked };
// Unlike openLog, this uses the throwing open so the failure can be sorted: a lock error means
// another PC's transaction holds the file, and claim callers must treat the claim as possibly
// held; any other failure is treated like an absent log.
ClaimLog openClaimLog(platform::db::Connection& cn) {
    if (!QFileInfo::exists(platform::paths::resolve(records::SmsLogFile))) return ClaimLog::None;
    try {
        cn.open(MPracticeOrlimar::JetConnectionText(records::SmsLogFile));
        records::EnsureOwnTablesOnce(cn);
        return ClaimLog::Open;
    } catch (const platform::RuntimeError& e) {
        return platform::db::IsLockError(e) ? ClaimLog::Locked : ClaimLog::None;
    }
}

// Called from every catch. Failures can happen before beginTransaction, hence the check. Rollback
// errors are swallowed so that the fallback after the catch still runs.
void rollbackQuietly(platform::db::Connection& cn) {
    try {
        if (cn.inTransaction()) cn.rollback();
    } catch (const platform::RuntimeError&) {
    }
}

std::vector<StoredRead> settingsReads() {
    std::vector<StoredRead> out;
    for (const QString& entry : rememberedList(SettingsReadsKey))
        out.push_back({-qint64(out.size()) - 1, QString(), ThisReader(), entry});
    return out;
}

// Within a transaction: the settings' entries become rows of this PC (an entry already there is
// not made twice, should a stop have come between the commit and the settings' write).
bool moveSettingsReads(platform::db::Connection& cn) {
    // Returns true whenever the settings held entries, even if every one was already a row, so the
    // caller still clears them.
    const std::vector<StoredRead> old = settingsReads();
    for (const StoredRead& r : old) {
        platform::db::RowSet there =
            cn.query(QStringLiteral("SELECT 1 FROM UntakenFile WHERE Reader = ? AND Entry = ?"),
                     {r.reader, r.entry});
        // An entry already stored with this reader is skipped, which makes a repeated move after
        // an interrupted settings write harmless.
        if (!there.eof()) continue;
        there.close();
        cn.execute(QStringLiteral("INSERT INTO UntakenFile (Name, Reader, Entry) VALUES (?, ?, ?)"),
                   {r.name, r.reader, r.entry});
    }
    return !old.empty();
}

void forgetSettingsReads() {
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, SettingsReadsKey, QString());
}

std::vector<StoredRead> rowsOf(platform::db::Connection& cn) {
    std::vector<StoredRead> out;
    for (platform::db::RowSet rs = cn.query(
             QStringLiteral("SELECT ID, Name, Reader, Entry FROM UntakenFile ORDER BY ID"));
         !rs.eof(); rs.moveNext())
        out.push_back({rs.number(QStringLiteral("ID")), rs.text(QStringLiteral("Name")),
                       rs.text(QStringLiteral("Reader")), rs.text(QStringLiteral("Entry"))});
    return out;
}

}  // namespace

// Computed once per process. It is the host name, then "/" and the first line of /etc/machine-id
// when that file can be read, otherwise the host name alone.
const QString& ThisReader() {
    static const QString reader = [] {
        QString host = QSysInfo::machineHostName();
        QFile id(QStringLiteral("/etc/machine-id"));
        if (id.open(QIODevice::ReadOnly))
            host += u'/' + QString::fromLatin1(id.readLine()).trimmed();
        return host;
    }();
    return reader;
}

std::vector<StoredRead> RememberedReads(bool* inDatabase) {
    // Cleared first so that every fallback return leaves it false; it is set true only once rows
    // were actually read.
    if (inDatabase) *inDatabase = false;
    platform::db::Connection cn;
    if (!openLog(cn)) return settingsReads();
    try {
        bool moved = false;
        // A transaction is started only when the settings hold entries. They are cleared after the
        // commit, so a failed commit leaves them for the next call.
        if (!rememberedList(SettingsReadsKey).isEmpty()) {
            cn.beginTransaction();
            moved = moveSettingsReads(cn);
            cn.commit();
        }
        if (moved) forgetSettingsReads();
        std::vector<StoredRead> rows = rowsOf(cn);
        if (inDatabase) *inDatabase = true;
        return rows;
    } catch (const platform::RuntimeError&) {
        // On any failure the settings' entries are returned, even though rows may already exist in
        // the database.
        rollbackQuietly(cn);
        return settingsReads();
    }
}

void RememberRead(const StoredRead& read,
                  const std::function<std::vector<qint64>(const std::vector<StoredRead>&)>& drop) {
    platform::db::Connection cn;
    if (openLog(cn)) {
        try {
            cn.beginTransaction();
            const bool moved = moveSettingsReads(cn);
            // Settings entries were just inserted, so `drop` sees them as rows with positive IDs.
            // A non-positive id it returns matches no row and is skipped.
            const std::vector<StoredRead> rows = rowsOf(cn);
            for (const qint64 id : drop(rows))
                if (id > 0)
                    cn.execute(QStringLiteral("DELETE FROM UntakenFile WHERE ID = ?"), {id});
            cn.execute(
                QStringLiteral("INSERT INTO UntakenFile (Name, Reader, Entry) VALUES (?, ?, ?)"),
                {read.name, ThisReader(), read.entry});
            cn.commit();
            if (moved) forgetSettingsReads();
            return;
        } catch (const platform::RuntimeError&) {
            rollbackQuietly(cn);
        }
    }
    // Kept on this PC at least, and moved into the database once it can be written.
    std::vector<StoredRead> rows = settingsReads();
    const std::vector<qint64> dropped = drop(rows);
    QStringList kept;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (std::find(dropped.begin(), dropped.end(), -qint64(i) - 1) == dropped.end())
            kept << rows[i].entry;
    kept << read.entry;
    platform::settings::SaveSetting(MSMS::SettingsApp, PickupSection, SettingsReadsKey,
                                    kept.join(u' '));
}

// ---- Claims -------------------------------------------------------------------------------------

SharedClaim TakeSharedClaim(const QString& key) {
    platform::db::Connection cn;
    // A locked log maps to Unknown (treated as held and looked at again); a missing or unusable
    // log maps to NoDatabase.
    if (const ClaimLog log = openClaimLog(cn); log != ClaimLog::Open)
        return log == ClaimLog::Locked ? SharedClaim::Unknown : SharedClaim::NoDatabase;
    try {
        // The owner check and the write are done inside one transaction.
        cn.beginTransaction();
        platform::db::RowSet rs =
            cn.query(QStringLiteral("SELECT Owner, Beats FROM PickupClaim WHERE Claim = ?"), {key});
        if (!rs.eof()) {
            const QString owner = rs.text(QStringLiteral("Owner"));
            const qint64 beats = rs.number(QStringLiteral("Beats"));
            rs.close();
            // A row is taken over when this copy owns it or OwnerGone judges its owner gone;
            // OwnerGone gets the key prefixed with "claim|". A takeover also moves the counter on.
            if (owner != records::KeptOutbox::ThisCopy() &&
                !records::KeptOutbox::OwnerGone(QStringLiteral("claim|") + key, owner, beats)) {
                cn.rollback();
                return SharedClaim::HeldElsewhere;
            }
            cn.execute(QStringLiteral("UPDATE PickupClaim SET Owner = ?, Beats = Beats + 1 WHERE "
                                      "Claim = ?"),
                       {records::KeptOutbox::ThisCopy(), key});
        } else {
            rs.close();
            // A new claim starts with its counter at 0.
            cn.execute(
                QStringLiteral("INSERT INTO PickupClaim (Claim, Owner, Beats) VALUES (?, ?, 0)"),
                {key, records::KeptOutbox::ThisCopy()});
        }
        cn.commit();
        return SharedClaim::Held;
    } catch (const platform::RuntimeError& e) {
        rollbackQuietly(cn);
        return platform::db::IsLockError(e) ? SharedClaim::Unknown : SharedClaim::NoDatabase;
    }
}

bool SharedClaimHeldElsewhere(const QString& key) {
    platform::db::Connection cn;
    if (const ClaimLog log = openClaimLog(cn); log != ClaimLog::Open)
        return log == ClaimLog::Locked;
    try {
        platform::db::RowSet rs =
            cn.query(QStringLiteral("SELECT Owner, Beats FROM PickupClaim WHERE Claim = ?"), {key});
        if (rs.eof()) return false;
        const QString owner = rs.text(QStringLiteral("Owner"));
        return owner != records::KeptOutbox::ThisCopy() &&
               !records::KeptOutbox::OwnerGone(QStringLiteral("claim|") + key, owner,
                                               rs.number(QStringLiteral("Beats")));
    } catch (const platform::RuntimeError& e) {
        // Here too a lock error counts as held and any other error as not held.
        return platform::db::IsLockError(e);
    }
}

void BeatSharedClaims(const std::vector<QString>& keys) {
    if (keys.empty()) return;
    platform::db::Connection cn;
    // openLog does not sort out lock errors, so a locked log simply skips this beat.
    if (!openLog(cn)) return;
    try {
        cn.beginTransaction();
        // Only rows still owned by this copy move on, so a claim another copy has taken over is
        // left untouched.
        for (const QString& key : keys)
            cn.execute(QStringLiteral("UPDATE PickupClaim SET Beats = Beats + 1 WHERE Claim = ? "
                                      "AND Owner = ?"),
                       {key, records::KeptOutbox::ThisCopy()});
        cn.commit();
    } catch (const platform::RuntimeError&) {
        rollbackQuietly(cn);
    }
}

void PruneSharedClaims() {
    platform::db::Connection cn;
    if (openClaimLog(cn) != ClaimLog::Open) return;
    try {
        cn.beginTransaction();
        std::vector<std::pair<QString, QString>> gone;
        // Gone rows are collected during the read and deleted after the row set is finished. Each
        // delete also matches the owner that was judged gone.
        for (platform::db::RowSet rs =
                 cn.query(QStringLiteral("SELECT Claim, Owner, Beats FROM PickupClaim"));
             !rs.eof(); rs.moveNext()) {
            const QString key = rs.text(QStringLiteral("Claim"));
            const QString owner = rs.text(QStringLiteral("Owner"));
            if (records::KeptOutbox::OwnerGone(QStringLiteral("claim|") + key, owner,
                                               rs.number(QStringLiteral("Beats"))))
                gone.emplace_back(key, owner);
        }
        for (const auto& [key, owner] : gone)
            cn.execute(QStringLiteral("DELETE FROM PickupClaim WHERE Claim = ? AND Owner = ?"),
                       {key, owner});
        cn.commit();
    } catch (const platform::RuntimeError&) {
        rollbackQuietly(cn);
    }
}

void DropSharedClaim(const QString& key) {
    platform::db::Connection cn;
    if (!openLog(cn)) return;
    try {
        // Runs without a transaction and removes only this copy's row. Errors are ignored.
        cn.execute(QStringLiteral("DELETE FROM PickupClaim WHERE Claim = ? AND Owner = ?"),
                   {key, records::KeptOutbox::ThisCopy()});
    } catch (const platform::RuntimeError&) {
    }
}

}  // namespace reminders::pickup
