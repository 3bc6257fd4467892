#include "platform/db/odbcerror.h"

#include <QSqlError>

namespace platform::db::detail {

RuntimeError odbcError(const QSqlError& e) {
    QString text = e.databaseText().trimmed();
    if (text.isEmpty()) text = e.driverText().trimmed();
    if (text.isEmpty()) text = QStringLiteral("The ODBC data source could not be used.");
    // SQL Server's "login failed" (18456) and "untrusted domain" (18452) reach us as native
    // numbers; other drivers report the standard state in their text.
    const QString native = e.nativeErrorCode();
    const bool refused = native.contains(QLatin1String("28000")) ||
                         native.split(QLatin1Char(';')).contains(QLatin1String("18456")) ||
                         native.split(QLatin1Char(';')).contains(QLatin1String("18452")) ||
                         text.contains(QLatin1String("[28000]")) ||
                         text.contains(QLatin1String("Login failed"), Qt::CaseInsensitive);
    return RuntimeError(refused ? err::AuthenticationFailed : err::Unspecified, text);
}

}  // namespace platform::db::detail
