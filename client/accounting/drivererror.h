#pragma once
// The MYOB driver reports its own failures by number; the text behind a number is kept in
// tables of the company file. This picks the table and the words that go in front.
#include <QList>
#include <QString>

namespace accounting {

// One entry of a connection's error collection.
struct OdbcDiagnostic {
    QString description;
    qint64 nativeError = 0;
    QString sqlState = {};
};

struct DriverErrorLookup {
    QString sql;     // empty: no lookup, the text is `text` itself
    QString prefix;  // goes before " - " and the looked-up description
    QString text;    // the answer when there is no lookup
};

// The native number of the first entry whose description carries "[MYOB ODBC]" (0 when none
// does) decides: 10000-19999 import errors, 1-9999 import warnings, 20000 and above internal
// errors; 0 or below gives `handledDescription` without a lookup. Numbers are the driver's,
// so they go into the statement as digits.
DriverErrorLookup driverErrorLookup(const QList<OdbcDiagnostic>& errors,
                                    const QString& handledDescription);

}  // namespace accounting
