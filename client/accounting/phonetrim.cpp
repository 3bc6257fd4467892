#include "client/accounting/phonetrim.h"

namespace accounting {

QString PhoneNumberTrim(const QString& strPhoneNo, bool bOnlyAustNos) {
    QString digits;
    for (QChar c : strPhoneNo)
        if (c >= u'0' && c <= u'9') digits.append(c);
    if (bOnlyAustNos && (digits.size() < 10 || !digits.startsWith(QLatin1String("04"))))
        return QString();
    return digits;
}

QString SendListEntry(const QString& phone, const QString& name) {
    return phone + QStringLiteral(" ") + QChar(23) + QStringLiteral(" ") + name;
}

}  // namespace accounting
