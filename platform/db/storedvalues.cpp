#include <QDate>
#include <QTime>

#include "platform/base/localmoment.h"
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
    int year = 0, month = 0, day = 0;
    d.getDate(&year, &month, &day);
    if (year < 0 || year > 9999)
        return QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", year, month, day, t.hour(),
                                 t.minute(), t.second());
    char16_t text[19] = {u'0', u'0', u'0', u'0', u'-', u'0', u'0', u'-', u'0', u'0',
                         u' ', u'0', u'0', u':', u'0', u'0', u':', u'0', u'0'};
    const auto put = [&text](int at, int value, int digits) {
        for (int i = at + digits - 1; i >= at; --i, value /= 10)
            text[i] = static_cast<char16_t>(u'0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, t.hour(), 2);
    put(14, t.minute(), 2);
    put(17, t.second(), 2);
    return QString(reinterpret_cast<const QChar*>(text), 19);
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
    // A stored day whose midnight the clock skipped, or a time written in a skipped hour by
    // another program, is still that day.
    for (const char* format : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd"}) {
        const QDateTime dt = platform::ReadLocalMoment(s, QLatin1String(format));
        if (dt.isValid()) return dt;
    }
    const QDateTime iso = platform::ReadLocalMoment(s, Qt::ISODate);
    return iso.isValid() ? iso : dateZero();
}

}  // namespace platform::db
