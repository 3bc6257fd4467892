#include <QDate>
#include <QTime>

#include "platform/db/connection.h"

namespace platform::db {

// Made once: building a local date and time costs a time-zone lookup, and records ask for
// the date 0 for every field not set.
QDateTime dateZero() {
    static const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
    return zero;
}

// Formatted field by field: no calendar or time-zone work for a value written on every save.
QString toStoredDate(const QDateTime& dt) {
    const QDateTime v = dt.isValid() ? dt : dateZero();
    const QDate d = v.date();
    const QTime t = v.time();
    return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

// Unreadable or missing values read as the date 0, the program's "not set".
QDateTime fromStoredDate(const QVariant& v) {
    if (!v.isValid() || v.isNull()) return dateZero();
    switch (v.metaType().id()) {
        case QMetaType::QDateTime:
            return v.toDateTime();
        case QMetaType::QDate:
            return v.toDate().startOfDay();
        default:
            break;
    }
    const QString s = v.toString().trimmed();
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = QDateTime::fromString(s, QLatin1String(format));
        if (dt.isValid()) return dt;
    }
    const QDateTime iso = QDateTime::fromString(s, Qt::ISODate);
    return iso.isValid() ? iso : dateZero();
}

}  // namespace platform::db
