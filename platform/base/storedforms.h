#pragma once
// Dates, times and numbers the program stores or sends are written in one form, whatever the
// desktop's language: English day and month names, "AM" and "PM", ASCII digits and "." for a
// decimal point. A booking's time read back by the expiry test, a template's <<Day>>, a log
// line or a status row written under a Turkish or Thai desktop would otherwise carry "ÖÖ" or
// "ศ." that neither the program's readers nor the service take. Only what a window shows
// follows the desktop's locale (QLocale()).
#include <QDateTime>
#include <QLocale>
#include <QString>

namespace platform {

// The locale of stored and sent text.
QLocale StoredLocale();

// `format` as QLocale::toString reads it, in the stored form.
QString StoredText(const QDateTime& when, const QString& format);
QString StoredText(const QDate& day, const QString& format);
QString StoredText(const QTime& time, const QString& format);

}  // namespace platform
