#pragma once
// The client's own database files, named in one place, and the tables of the log database,
// which the client hands to the database layer: that layer knows no file of ours.
#include <QString>

namespace platform::db {
class Connection;
}

namespace records {

// In the working folder.
inline const QString SmsLogFile = QStringLiteral("SMSLog.MDB");
inline const QString GroupsFile = QStringLiteral("Groups.MDB");
// What the log database could not take yet, beside it: each copy of the program journals into
// "SMSLog.<id>.journal" of its own (smslogjournal.h); earlier versions shared this one file.
inline const QString SmsLogJournalFile = QStringLiteral("SMSLog.journal");
// Journal lines that are not rows of the log, kept for a person to look at.
inline const QString SmsLogRejectedFile = QStringLiteral("SMSLog.journal.rejected");
// The daily copies beside them.
inline const QString SmsLogBackupFile = QStringLiteral("SMSLog.BAK");
inline const QString GroupsBackupFile = QStringLiteral("Groups.BAK");

// Hands SMSLog.MDB's tables to the database layer, so the file is created with them when it
// is missing. Done as the program loads; calling it again changes nothing.
void RegisterDatabaseSchemas();
// Makes the program's own tables of SMSLog.MDB (the journal's marks, the kept outbox) where the
// file on `cn` lacks them, and the columns added to them since: a file an earlier version made.
void EnsureOwnTables(platform::db::Connection& cn);
// The same, once for each file this process opens: done again only when the file on `cn` is
// another (replaced) or its schema changed since (a rollback, another program).
void EnsureOwnTablesOnce(platform::db::Connection& cn);

}  // namespace records
