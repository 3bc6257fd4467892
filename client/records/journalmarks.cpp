/*
 * Reads and writes the SentLogMark and SentLogRow tables on a caller's connection. Every writing
 * function demands an open transaction, so marks and claims commit or roll back with their rows.
 * The writers create the tables on a first TableMissing error and then try once more.
 */
#include "client/records/journalmarks.h"

#include "client/records/databasefiles.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"

namespace records {
namespace {

// Throws rather than writing a mark or claim that would commit on its own.
void requireTransaction(platform::db::Connection& cn) {
    if (!cn.inTransaction())
        throw platform::RuntimeError(
            platform::err::Unspecified,
            QStringLiteral("The rows' transaction ended before their mark was written."));
}

}  // namespace

qint64 LoggedUpTo(platform::db::Connection& cn, const QString& run) {
    // Before any mark is written the table may be absent, which reads as 0.
    if (!cn.tableExists(QStringLiteral("SentLogMark"))) return 0;
    platform::db::RowSet rs =
        cn.query(QStringLiteral("SELECT Seq FROM SentLogMark WHERE Run = ?"), {run});
    const qint64 seq = rs.eof() ? 0 : rs.number(QStringLiteral("Seq"));
    rs.close();
    return seq;
}

void SetLoggedUpTo(platform::db::Connection& cn, const QString& run, qint64 seq) {
    requireTransaction(cn);
    static const QString mark =
        QStringLiteral("INSERT OR REPLACE INTO SentLogMark (Run, Seq) VALUES (?, ?)");
    try {
        cn.execute(mark, {run, seq});
        return;
    } catch (const platform::RuntimeError& e) {
        // Any error but a missing table goes to the caller.
        if (e.number() != platform::err::TableMissing) throw;
    }
    EnsureOwnTablesOnce(cn);
    cn.execute(mark, {run, seq});
}

bool ClaimRow(platform::db::Connection& cn, const QString& run, qint64 seq) {
    requireTransaction(cn);
    static const QString insert =
        QStringLiteral("INSERT OR IGNORE INTO SentLogRow (Run, Seq) VALUES (?, ?)");
    try {
        // INSERT OR IGNORE changes no row when the identity is held already, so 0 means held and 1
        // means newly claimed.
        return cn.execute(insert, {run, seq}) == 1;
    } catch (const platform::RuntimeError& e) {
        if (e.number() != platform::err::TableMissing) throw;
    }
    // Made with the first row a file takes, in that row's transaction.
    EnsureOwnTablesOnce(cn);
    return cn.execute(insert, {run, seq}) == 1;
}

bool IsRowKept(platform::db::Connection& cn, const QString& run, qint64 seq) {
    if (!cn.tableExists(QStringLiteral("SentLogRow"))) return false;
    platform::db::RowSet rs = cn.query(
        QStringLiteral("SELECT 1 AS Kept FROM SentLogRow WHERE Run = ? AND Seq = ?"), {run, seq});
    const bool kept = !rs.eof();
    rs.close();
    return kept;
}

// Opens its own connection, so it can answer after the caller's connection has failed; any error
// here reads as not kept.
bool IsRowKept(const QString& run, qint64 seq) {
    try {
        platform::db::Connection cn;
        cn.open(detail::SmsLogConnectionText());
        const bool kept = IsRowKept(cn, run, seq);
        cn.close();
        return kept;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

bool UnclaimRow(platform::db::Connection& cn, const QString& run, qint64 seq) {
    try {
        // Outside a transaction nothing is deleted and false comes back; a delete that matches no
        // row also gives false.
        return cn.inTransaction() &&
               cn.execute(QStringLiteral("DELETE FROM SentLogRow WHERE Run = ? AND Seq = ?"),
                          {run, seq}) == 1;
    } catch (const platform::RuntimeError&) {
        return false;
    }
}

}  // namespace records
