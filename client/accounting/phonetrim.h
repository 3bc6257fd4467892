#pragma once
// Phone texts of the accounting contacts as the choosers hand them on.
#include <QString>

namespace accounting {

// The digits 0-9 of the text in their order, after the "+" of a number written with one. With
// `bOnlyMobiles` only a number that reaches a mobile in its own country comes back
// (MSMS::ReachesAMobile), anything else as "".
QString PhoneNumberTrim(const QString& strPhoneNo, bool bOnlyMobiles);

// The main window's send-list entry: phone, a blank, the character 23, a blank and the name.
QString SendListEntry(const QString& phone, const QString& name);

}  // namespace accounting
