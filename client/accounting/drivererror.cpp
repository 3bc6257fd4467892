/*
 * Turns the MYOB driver's error list into one of two things: a ready text, or a query on the
 * company file's explanation tables together with the words that go before its answer.
 */
#include "client/accounting/drivererror.h"

namespace accounting {

DriverErrorLookup driverErrorLookup(const QList<OdbcDiagnostic>& errors,
                                    const QString& handledDescription) {
    qint64 n = 0;
    for (const OdbcDiagnostic& e : errors) {
        // Only the first marked entry counts; when no entry is marked, n stays 0 and the handled
        // description is used.
        if (e.description.contains(QLatin1String("[MYOB ODBC]"))) {
            n = e.nativeError;
            break;
        }
    }
    DriverErrorLookup r;
    const QString number = QString::number(n);
    // An import error's row id is the number less 10000: native 10042 queries ImportErrorID = 42
    // with the prefix "Error: 10042".
    if (n >= 10000 && n <= 19999) {
        r.sql = QStringLiteral("Select Description from ImportErrors where ImportErrorID = ") +
                QString::number(n - 10000);
        r.prefix = QStringLiteral("Error: ") + number;
    } else if (n >= 1 && n <= 9999) {
        r.sql = QStringLiteral("Select Description from ImportWarnings where ImportWarningID = ") +
                number;
        r.prefix = QStringLiteral("Warning: ") + number;
    } else if (n >= 20000) {
        r.sql = QStringLiteral(
                    "Select Description from InternalODBCErrors where NativeErrorNumber = '") +
                number + QStringLiteral("'");
        r.prefix = number;
    } else {
        r.text = handledDescription;
    }
    return r;
}

}  // namespace accounting
