#include "client/records/datetext.h"

#include <QLocale>

#include "platform/db/connection.h"

namespace records {

bool ReadDateText(const QString& text, QDateTime& out) {
    const QString s = text.simplified();
    if (s.isEmpty()) return false;
    static const char* const dateTimeForms[] = {
        "d/M/yyyy H:mm:ss",   "d/M/yyyy H:mm",       "d/M/yyyy h:mm:ss AP", "d/M/yyyy h:mm AP",
        "d/M/yy H:mm:ss",     "d/M/yy H:mm",         "d/M/yy h:mm:ss AP",   "d/M/yy h:mm AP",
        "d-M-yyyy H:mm:ss",   "d-M-yyyy H:mm",       "d.M.yyyy H:mm:ss",    "d.M.yyyy H:mm",
        "d-MMM-yyyy H:mm:ss", "d MMM yyyy H:mm:ss",  "d MMM yyyy H:mm",     "yyyy-MM-dd HH:mm:ss",
        "yyyy-MM-dd HH:mm",   "yyyy-MM-ddTHH:mm:ss",
    };
    static const char* const dateForms[] = {"d/M/yyyy",   "d/M/yy",     "d-M-yyyy",  "d.M.yyyy",
                                            "d-MMM-yyyy", "d MMM yyyy", "yyyy-MM-dd"};
    static const char* const timeForms[] = {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP"};
    const QLocale c = QLocale::c();
    for (const char* f : dateTimeForms) {
        QDateTime dt = c.toDateTime(s, QString::fromLatin1(f));
        if (dt.isValid()) {
            // Two-digit years read as 1930-2029, as the regional settings did.
            if (QString::fromLatin1(f).contains(QLatin1String("/yy ")) && dt.date().year() < 1930)
                dt = dt.addYears(100);
            out = dt;
            return true;
        }
    }
    for (const char* f : dateForms) {
        QDate d = c.toDate(s, QString::fromLatin1(f));
        if (d.isValid()) {
            if (QString::fromLatin1(f).endsWith(QLatin1String("/yy")) && d.year() < 1930)
                d = d.addYears(100);
            out = QDateTime(d, QTime(0, 0));
            return true;
        }
    }
    for (const char* f : timeForms) {
        const QTime t = c.toTime(s, QString::fromLatin1(f));
        if (t.isValid()) {
            out = QDateTime(platform::db::dateZero().date(), t);
            return true;
        }
    }
    const QLocale sys = QLocale::system();
    for (auto format : {QLocale::ShortFormat, QLocale::LongFormat}) {
        const QDateTime dt = sys.toDateTime(s, format);
        if (dt.isValid()) {
            out = dt;
            return true;
        }
    }
    return false;
}

QString GeneralDateText(const QDateTime& value) {
    if (value.time() == QTime(0, 0)) return value.toString(QStringLiteral("dd/MM/yyyy"));
    return value.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

QString DeliveryConfirmationText(const QDateTime& when) {
    const QLocale locale;
    const QTime t = when.time();
    return QStringLiteral("  %1 %2 at %3:%4 %5  ")
        .arg(locale.toString(when.date(), QStringLiteral("ddd")),
             when.toString(QStringLiteral("dd/MM/yyyy")))
        .arg((t.hour() + 11) % 12 + 1, 2, 10, QLatin1Char('0'))
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.hour() < 12 ? locale.amText() : locale.pmText());
}

}  // namespace records
