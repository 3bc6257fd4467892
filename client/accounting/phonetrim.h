#pragma once
// Phone texts of the accounting contacts as the choosers hand them on.
#include <QString>

namespace accounting {

// The number as a chooser lists it. A number the one phone reading takes comes back as its
// digits, after the "+" of a number written with one ("412345678.0", a number a sheet kept as a
// decimal, is the national number it means, not ten digits). A text the reading refuses comes
// back as written (trimmed), never as its digits run together: an extension glued onto a mobile
// can be another person's mobile. With `bOnlyMobiles` only a number that reaches a mobile in its
// own country (MSMS::ReachesAMobile), or a text written as one number that the reading refuses
// (too short or long, no country chosen, an exit code in doubt), comes back, so that the pick
// names it rather than the number being left out unsaid; anything else as "".
QString PhoneNumberTrim(const QString& strPhoneNo, bool bOnlyMobiles);

// The number a pick hands on: the reading's own form of it (national for the site's country,
// "+" and the country code for any other), or "" with `refusal` naming the text and the
// country it was judged in (the chooser says it and hands nothing on).
struct PickedPhone {
    QString phone;
    QString refusal;
};
PickedPhone PickPhone(const QString& written);

// The main window's send-list entry: phone, a blank, the character 23, a blank and the name.
QString SendListEntry(const QString& phone, const QString& name);

}  // namespace accounting
