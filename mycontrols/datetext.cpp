#include "mycontrols/datetext.h"

#include <QRegularExpression>

namespace tesmoor {

namespace {

int monthOf(const QString& name) {
    static const char* const names[] = {"january",   "february", "march",    "april",
                                        "may",       "june",     "july",     "august",
                                        "september", "october",  "november", "december"};
    const QString n = name.toLower();
    if (n.size() < 3) return 0;
    for (int i = 0; i < 12; ++i)
        if (QString::fromLatin1(names[i]).startsWith(n)) return i + 1;
    return 0;
}

bool timeOf(const QRegularExpressionMatch& m, int first, QTime* t) {
    if (m.captured(first).isEmpty()) {
        *t = QTime(0, 0);
        return true;
    }
    int h = m.captured(first).toInt();
    const int min = m.captured(first + 1).toInt();
    const int s = m.captured(first + 2).isEmpty() ? 0 : m.captured(first + 2).toInt();
    const QString ampm = m.captured(first + 3).toUpper();
    if (!ampm.isEmpty()) {
        if (h < 1 || h > 12) return false;
        if (ampm == QLatin1String("AM") && h == 12) h = 0;
        if (ampm == QLatin1String("PM") && h != 12) h += 12;
    }
    *t = QTime(h, min, s);
    return t->isValid();
}

}  // namespace

bool DateText::parse(const QString& text, QDateTime* when) {
    static const QString time =
        QStringLiteral(R"((?:(?:\s+|\s*T)(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?)?\s*$)");
    static const QRegularExpression dmy(
        QStringLiteral(
            R"(^\s*(\d{1,2})\s*(?:[/.\-]|\s)\s*(\d{1,2}|[A-Za-z]{3,9})\s*(?:[/.\-]|\s)\s*(\d{1,4}))") +
        time);
    static const QRegularExpression iso(QStringLiteral(R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2}))") +
                                        time);

    int day = 0;
    int month = 0;
    int year = 0;
    QRegularExpressionMatch m = iso.match(text);
    if (m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.captured(3).toInt();
    } else {
        m = dmy.match(text);
        if (!m.hasMatch()) return false;
        day = m.captured(1).toInt();
        const QString mon = m.captured(2);
        month = mon.front().isDigit() ? mon.toInt() : monthOf(mon);
        const QString y = m.captured(3);
        year = y.toInt();
        if (y.size() <= 2) year += year < 30 ? 2000 : 1900;
    }
    if (year < 100 || year > 9999) return false;
    const QDate d(year, month, day);
    if (!d.isValid()) return false;
    QTime t;
    if (!timeOf(m, 4, &t)) return false;
    if (when) *when = QDateTime(d, t);
    return true;
}

}  // namespace tesmoor
