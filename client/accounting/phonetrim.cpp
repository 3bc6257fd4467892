#include "client/accounting/phonetrim.h"

#include "client/messaging/phonenumbers.h"

namespace accounting {

QString PhoneNumberTrim(const QString& strPhoneNo, bool bOnlyMobiles) {
    if (bOnlyMobiles && !MSMS::ReachesAMobile(strPhoneNo)) return QString();
    return MSMS::DigitsKeepingPlus(strPhoneNo);
}

QString SendListEntry(const QString& phone, const QString& name) {
    return phone + QStringLiteral(" ") + QChar(23) + QStringLiteral(" ") + name;
}

}  // namespace accounting
