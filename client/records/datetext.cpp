#include "client/records/datetext.h"

#include <QLocale>
#include <QRegularExpression>
#include <vector>

#include "platform/db/connection.h"

namespace records {

namespace {
// Two-digit years read as 1930-2029, as the regional settings did.
bool twoDigitYear(const char* form) {
    const QLatin1String f(form);
    return f.contains(QLatin1String("yy")) && !f.contains(QLatin1String("yyyy"));
}
}  // namespace

bool ReadDateText(const QString& text, QDateTime& out) {
    const QString s = text.simplified();
    if (s.isEmpty()) return false;
    // Excel and LibreOffice write a date cell in one of their styles, with the day first in a
    // day-month-year locale: "15/12/2026 9:30", "15-Dec-26", "15-Dec-2026 9:30:00 AM".
    // The date parts those programs write (day first, as the locale has it), each alone or
    // followed by one of the times; every combination is a form of its own.
    static const char* const dateParts[] = {
        "d/M/yyyy",         "d/M/yy",      "d-M-yyyy",       "d-M-yy",
        "d.M.yyyy",         "d.M.yy",      "d-MMM-yyyy",     "d-MMM-yy",
        "d MMM yyyy",       "d MMMM yyyy", "ddd d MMM yyyy", "dddd, d MMMM yyyy",
        "dddd d MMMM yyyy", "yyyy-MM-dd",
    };
    static const char* const timeForms[] = {"H:mm:ss.zzz", "H:mm:ss", "H:mm", "h:mm:ss AP",
                                            "h:mm AP"};
    struct Form {
        QString text;
        bool twoDigitYear;
    };
    static const std::vector<Form> dateTimeForms = [] {
        std::vector<Form> out;
        for (const char* d : dateParts)
            for (const char* t : timeForms)
                out.push_back(
                    {QString::fromLatin1(d) + u' ' + QString::fromLatin1(t), twoDigitYear(d)});
        // ISO 8601 as a spreadsheet's export writes it, date and time joined by a T.
        for (const char* t : {"HH:mm:ss.zzz", "HH:mm:ss", "HH:mm"})
            out.push_back({QStringLiteral("yyyy-MM-dd'T'") + QString::fromLatin1(t), false});
        return out;
    }();
    const QLocale c = QLocale::c();
    for (const Form& f : dateTimeForms) {
        QDateTime dt = c.toDateTime(s, f.text);
        if (dt.isValid()) {
            if (f.twoDigitYear && dt.date().year() < 1930) dt = dt.addYears(100);
            out = dt;
            return true;
        }
    }
    for (const char* f : dateParts) {
        QDate d = c.toDate(s, QString::fromLatin1(f));
        if (d.isValid()) {
            if (twoDigitYear(f) && d.year() < 1930) d = d.addYears(100);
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

bool LooksLikeDateText(const QString& text) {
    static const QRegularExpression numbers(QStringLiteral(R"(\d\s*[/.:-]\s*\d)"));
    if (numbers.match(text).hasMatch()) return true;
    // An hour on the 12-hour clock is a time however it is written: "9 AM", "9am", "11 p.m.".
    static const QRegularExpression hour(QStringLiteral(R"((?<![\d.:])\d{1,2}\s*[ap]\.?\s*m\b)"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (hour.match(text).hasMatch()) return true;
    static const QRegularExpression months = [] {
        QStringList names;
        for (const QLocale& l : {QLocale::c(), QLocale::system()})
            for (int m = 1; m <= 12; ++m)
                for (auto form : {QLocale::ShortFormat, QLocale::LongFormat})
                    names << QRegularExpression::escape(l.monthName(m, form));
        names.removeDuplicates();
        names.removeAll(QString());
        return QRegularExpression(QStringLiteral("\\b(%1)\\b").arg(names.join(u'|')),
                                  QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::UseUnicodePropertiesOption);
    }();
    return months.match(text).hasMatch();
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
