#include <QDate>
#include <QTime>

#include "platform/db/connection.h"

namespace platform::db {

namespace {
const QString kStoredFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
}

QDateTime dateZero() { return QDateTime(QDate(1899, 12, 30), QTime(0, 0)); }

QString toStoredDate(const QDateTime& dt) {
    return (dt.isValid() ? dt : dateZero()).toString(kStoredFormat);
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
