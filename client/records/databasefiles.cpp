#include "client/records/databasefiles.h"

#include <QStringList>

#include "client/records/MPracticeOrlimar.h"
#include "client/records/recordfields.h"
#include "platform/db/connection.h"
#include "smslog_schema.h"

namespace records {

void RegisterDatabaseSchemas() {
    platform::db::SetFileSchema(SmsLogFile, QString::fromUtf8(detail::kLogSchema));
}

namespace {
// Every record opens SMSLog.MDB through SmsLogConnectionText below, so a program that uses a
// record links this file and its log database is created with its tables from the start.
[[maybe_unused]] const bool schemasRegistered = (RegisterDatabaseSchemas(), true);
}  // namespace

void EnsureOwnTables(platform::db::Connection& cn) {
    // The schema's statements after the heading of the program's own tables, each of which
    // makes its table only where it is missing.
    static const QStringList statements = [] {
        const QString schema = QString::fromUtf8(detail::kLogSchema);
        const qsizetype own = schema.indexOf(QStringLiteral("-- The program's own tables."));
        QStringList out;
        for (const QString& s : schema.mid(own).split(u';')) {
            QStringList code;
            for (const QString& line : s.split(u'\n'))
                if (!line.trimmed().startsWith(QStringLiteral("--"))) code << line;
            const QString statement = code.join(u'\n').trimmed();
            if (!statement.isEmpty()) out << statement;
        }
        return out;
    }();
    for (const QString& statement : statements) cn.execute(statement);
}

QString detail::SmsLogConnectionText() { return MPracticeOrlimar::JetConnectionText(SmsLogFile); }

}  // namespace records
