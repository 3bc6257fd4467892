// The hearing-aid query's text: the site's query file or the built-in one, with its date
// placeholders turned into parameters.
#include <QRegularExpression>

#include "client/appointments/MExternaPrgmLinks.h"

namespace MExternaPrgmLinks {

namespace {

// Both numbers of the client: the loader takes the first that is a mobile in its country.
const QString BuiltInQuery = QStringLiteral(
    "SELECT  CALENDAR.EVENT_START, CALENDAR.RESOURCE_PK,  CLIENTS.FAMILY_NAME, CLIENTS.GIVEN_NAME, "
    " CLIENTS.PHONE_1, CLIENTS.PHONE_2"
    " From Calendar  JOIN CLIENTS ON CLIENTS.CLIENT_PK = CALENDAR.CLIENT_PK "
    " Where (CALENDAR.EVENT_START > <<StartDate>> and CALENDAR.EVENT_START < <<EndDate>>"
    ") order by CALENDAR.RESOURCE_PK, CALENDAR.EVENT_START");

}  // namespace

QString HearAidQuery(const QString& fileQuery, const QDate& day, QList<QDate>& dates) {
    static const QRegularExpression placeholder(QStringLiteral("<<(StartDate|EndDate)>>"),
                                                QRegularExpression::CaseInsensitiveOption);
    QString q = fileQuery.size() >= 6 ? fileQuery : BuiltInQuery;
    if (fileQuery.size() >= 6) {
        q.replace(QLatin1Char('\r'), QLatin1Char(' '));
        q.replace(QLatin1Char('\n'), QLatin1Char(' '));
        q.replace(QLatin1String("  "), QLatin1String(" "));
        q.replace(QLatin1String("  "), QLatin1String(" "));
    }
    // Each placeholder becomes a parameter, bound as a date in the order they stand.
    dates.clear();
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(q); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += q.mid(from, m.capturedStart() - from) + QLatin1Char('?');
        const bool start =
            m.captured(1).compare(QLatin1String("StartDate"), Qt::CaseInsensitive) == 0;
        dates.append(start ? day : day.addDays(1));
        from = m.capturedEnd();
    }
    return out + q.mid(from);
}

}  // namespace MExternaPrgmLinks
