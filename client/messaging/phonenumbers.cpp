/*
 * Binds the records phone readers to the current account's country zone, and reads and writes the
 * tab-separated contact lines. The digit helpers first map every script's digits to ASCII through
 * records::WesternDigits, so DigitsOnly and DigitsKeepingPlus see the same digits. JoinTabFields
 * writes four fields and a CR, and SplitTabFields reads such a line back.
 */
#include "client/messaging/phonenumbers.h"

#include <QStringList>

#include "client/messaging/numbertext.h"
#include "client/messaging/servicesettings.h"
#include "client/records/phonetext.h"
#include "platform/base/error.h"

namespace MSMS {

QString DigitsOnly(const QString& text) {
    // Another script's digits are the same digits: dropping them would leave another number.
    QString d;
    for (QChar c : records::WesternDigits(text))
        if (c >= u'0' && c <= u'9') d += c;
    return d;
}

QString DigitsKeepingPlus(const QString& text) {
    const QString digits = DigitsOnly(text);
    // The plus is looked for on the trimmed text, so leading spaces do not hide it. A text with no
    // digits, such as "+", gives an empty string rather than a lone "+". Example: " +44 (20) 7"
    // gives "+44207".
    return records::WesternDigits(text).trimmed().startsWith(u'+') && !digits.isEmpty()
               ? u'+' + digits
               : digits;
}

// Each wrapper reads CurrentAccount() at the moment of the call, so switching accounts changes how
// national numbers are read.
records::PhoneReading ReadAccountPhone(const QString& phone) {
    return records::ReadPhoneNumber(phone, CurrentAccount().CountryZone);
}

bool ReachesAMobile(const QString& phone) {
    return records::ReachesAMobile(phone, CurrentAccount().CountryZone);
}

bool IsRefusedNumber(const QString& phone) {
    return records::IsRefusedNumber(phone, CurrentAccount().CountryZone);
}

QString NormalisePhoneNumber(const QString& phone) {
    return records::ServicePhoneDigits(phone, CurrentAccount().CountryZone);
}

QString JoinTabFields(const QString& surname, const QString& firstName, const QString& displayName,
                      const QString& phone) {
    return surname + u'\t' + firstName + u'\t' + displayName + u'\t' + phone + u'\r';
}

void SplitTabFields(const QString& line, QString& surname, QString& firstName, QString& displayName,
                    QString& phone) {
    surname.clear();
    firstName.clear();
    displayName.clear();
    phone.clear();
    if (line.isEmpty()) {
        phone = QStringLiteral("'");
        return;
    }
    const QStringList parts = line.split(u'\t');
    QString* fields[] = {&surname, &firstName, &displayName, &phone};
    // A line with more than four fields keeps the first four, and the rest is dropped without a
    // word.
    for (int i = 0; i < 4 && i < parts.size(); ++i) *fields[i] = parts[i];
    // The throw comes after the fields it has were filled, so a caller that catches it still holds
    // them.
    if (parts.size() < 4) throw platform::RuntimeError(9, QStringLiteral("Subscript out of range"));
}

}  // namespace MSMS
