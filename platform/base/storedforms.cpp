/*
 * Formats every stored or sent date and time in the C locale through StoredLocale, so the three
 * overloads share one form.
 */
#include "platform/base/storedforms.h"

namespace platform {

QLocale StoredLocale() { return QLocale::c(); }

QString StoredText(const QDateTime& when, const QString& format) {
    return StoredLocale().toString(when, format);
}

QString StoredText(const QDate& day, const QString& format) {
    return StoredLocale().toString(day, format);
}

QString StoredText(const QTime& time, const QString& format) {
    return StoredLocale().toString(time, format);
}

}  // namespace platform
