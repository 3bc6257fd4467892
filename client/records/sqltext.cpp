#include "client/records/sqltext.h"

#include <QLocale>

#include "client/records/basGeneral.h"

namespace basGeneral {

QString SqlQuote(QString text) {
    // Apostrophes first, so the ones the later steps bring in stay single.
    text.replace(QLatin1String("'"), QLatin1String("''"));
    text.replace(QLatin1String("\r\n"), QLatin1String("' + CHR(13) + CHR(10) + '"));
    text.replace(QLatin1String("\r"), QLatin1String("' + CHR(13) + '"));
    text.replace(QLatin1String("\n"), QLatin1String("' + CHR(10) + '"));
    text.replace(QLatin1String("\t"), QLatin1String("' + CHR(9) + '"));
    text.replace(QChar(u'\0'), QLatin1String("' + CHR(0) + '"));
    return text;
}

}  // namespace basGeneral

namespace MSMS {

QString SqlDateLiteral(const QDateTime& value) {
    // The C locale has the English month abbreviations; the separators are written literally.
    return QLatin1Char('\'') + QLocale::c().toString(value, QStringLiteral("dd/MMM/yyyy HH:mm")) +
           QLatin1Char('\'');
}

}  // namespace MSMS
