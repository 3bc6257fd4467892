/*
 * Turns a QSqlError into a RuntimeError, marking a refused login as an authentication failure and
 * attaching the statement's own ODBC diagnostic records when the query still holds its handle, or
 * else one record built from the error itself, so the list is never empty.
 */
#include "platform/db/odbcerror.h"

#include <sql.h>
#include <sqlext.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlResult>

namespace platform::db::detail {

namespace {

// The statement's diagnostic records, first first, while the driver still keeps them.
QList<DriverDiagnostic> statementRecords(const QSqlQuery* query) {
    QList<DriverDiagnostic> records;
    if (!query || !query->result()) return records;
    const QVariant h = query->result()->handle();
    // The result's handle comes as a QVariant; only a "void*" payload is read as the ODBC
    // statement handle, any other type gives no records.
    if (!h.isValid() || qstrcmp(h.typeName(), "void*") != 0) return records;
    SQLHANDLE stmt = *static_cast<SQLHANDLE const*>(h.constData());
    if (!stmt) return records;
    // Records are numbered from 1; reading stops at the first call that does not succeed, meaning
    // no more records, or after 99.
    for (SQLSMALLINT i = 1; i < 100; ++i) {
        SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
        SQLINTEGER native = 0;
        SQLCHAR text[SQL_MAX_MESSAGE_LENGTH] = {};
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, i, state, &native, text,
                                         sizeof text, &length)))
            break;
        records.append({QString::fromUtf8(reinterpret_cast<const char*>(text)).trimmed(),
                        static_cast<long>(native),
                        QString::fromLatin1(reinterpret_cast<const char*>(state))});
    }
    return records;
}

}  // namespace

RuntimeError odbcError(const QSqlError& e, const QSqlQuery* query) {
    QString text = e.databaseText().trimmed();
    // The database text first, then the driver text, then fixed words, so the error text is never
    // empty.
    if (text.isEmpty()) text = e.driverText().trimmed();
    if (text.isEmpty()) text = QStringLiteral("The ODBC data source could not be used.");
    QList<DriverDiagnostic> records = statementRecords(query);
    // SQL Server's "login failed" (18456) and "untrusted domain" (18452) reach us as native
    // numbers; other drivers report the standard state in their text.
    const QString native = e.nativeErrorCode();
    // The native code may hold several numbers joined by ";", so server numbers are matched per
    // piece, while "28000" is matched anywhere in it.
    bool refused = native.contains(QLatin1String("28000")) ||
                   native.split(QLatin1Char(';')).contains(QLatin1String("18456")) ||
                   native.split(QLatin1Char(';')).contains(QLatin1String("18452")) ||
                   text.contains(QLatin1String("[28000]")) ||
                   text.contains(QLatin1String("Login failed"), Qt::CaseInsensitive);
    for (const DriverDiagnostic& d : records)
        refused = refused || d.sqlState == QLatin1String("28000");
    if (records.isEmpty()) {
        // The fallback record's number is the first piece of the native code: "18456;0" gives
        // 18456, and text that is not a number gives 0.
        const long number = native.split(QLatin1Char(';')).constFirst().trimmed().toLong();
        const bool connecting = e.type() == QSqlError::ConnectionError;
        // A refused login wins over a failed connection: 28000, else 08001 for a connection error,
        // else HY000.
        records.append({text, number,
                        refused      ? QStringLiteral("28000")
                        : connecting ? QStringLiteral("08001")
                                     : QStringLiteral("HY000")});
    }
    RuntimeError error(refused ? err::AuthenticationFailed : err::Unspecified, text);
    error.setDiagnostics(std::move(records));
    return error;
}

}  // namespace platform::db::detail
