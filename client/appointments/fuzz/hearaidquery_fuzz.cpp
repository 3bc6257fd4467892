// The site's query file: every date placeholder becomes a parameter with its date, and none
// is left in the text sent to the data source.
#include <QDate>
#include <QRegularExpression>
#include <cstdint>
#include <cstdlib>

#include "client/appointments/MExternaPrgmLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QRegularExpression placeholder(QStringLiteral("<<(StartDate|EndDate)>>"),
                                                QRegularExpression::CaseInsensitiveOption);
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QDate day(2024, 3, 5);
    QList<QDate> dates;
    const QString q = MExternaPrgmLinks::HearAidQuery(text, day, dates);
    if (q.contains(placeholder)) std::abort();
    if (q.count(QLatin1Char('?')) < dates.size()) std::abort();
    for (const QDate& d : dates)
        if (d != day && d != day.addDays(1)) std::abort();
    return 0;
}
