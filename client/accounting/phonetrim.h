#pragma once
// Phone texts of the accounting contacts as the choosers hand them on.
#include <QString>

namespace accounting {

// The digits 0-9 of the text in their order. With `bOnlyAustNos` only a mobile number comes
// back (at least 10 digits, beginning "04"), anything else as "".
QString PhoneNumberTrim(const QString& strPhoneNo, bool bOnlyAustNos);

// The main window's send-list entry: phone, a blank, the character 23, a blank and the name.
QString SendListEntry(const QString& phone, const QString& name);

}  // namespace accounting
