/*
 * Turns written phone texts into what the contact choosers list and hand on, all through
 * MSMS::ReadAccountPhone, and builds the send-list entry.
 */
#include "client/accounting/phonetrim.h"

#include "client/messaging/phonenumbers.h"

namespace accounting {

QString PhoneNumberTrim(const QString& strPhoneNo, bool bOnlyMobiles) {
    // A text without a single digit is no number at all and lists as empty, in either mode.
    if (MSMS::DigitsOnly(strPhoneNo).isEmpty()) return QString();
    const records::PhoneReading reading = MSMS::ReadAccountPhone(strPhoneNo);
    if (!reading.refusal.isEmpty()) {
        if (bOnlyMobiles && !MSMS::ReachesAMobile(strPhoneNo) &&
            !MSMS::IsRefusedNumber(strPhoneNo))
            return QString();
        return strPhoneNo.trimmed();
    }
    if (bOnlyMobiles && !reading.mobile) return QString();
    // The '+' test is made on the western-digit form, so a '+' before digits in another script
    // still counts.
    return records::WesternDigits(strPhoneNo).trimmed().startsWith(u'+')
               ? u'+' + reading.digits
               : reading.local;
}

PickedPhone PickPhone(const QString& written) {
    const records::PhoneReading reading = MSMS::ReadAccountPhone(written);
    if (!reading.refusal.isEmpty()) return {QString(), reading.refusal};
    return {reading.local, QString()};
}

QString SendListEntry(const QString& phone, const QString& name) {
    return phone + QStringLiteral(" ") + QChar(23) + QStringLiteral(" ") + name;
}

}  // namespace accounting
