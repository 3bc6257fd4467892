#pragma once
// The gate every message passes on its way to the sender, whatever window or file it came from:
// it goes only to a number that qualifies (records::ReadPhoneNumber's reading of it with the
// account's country code), with a text
// that holds something, no control characters but line ends, and only characters the request line
// (Windows-1252) carries, and no longer than an SMS can be sent as (MostMessageParts). What the
// gate stops is named, never sent and never changed into something
// else.
#include <QString>

#include "client/messaging/servicesettings.h"

namespace MSMS {

// The fewest and most digits a number the service takes can have, in the form it goes in
// (a national number with the account's country code).
inline constexpr int LeastPhoneDigits = 8;
inline constexpr int MostPhoneDigits = 15;

// Why a message to `phone` with `text` may not go, as a sentence; "" when it may. `zone` is the
// account's country code, which national numbers go with. The text is judged in its composed
// form (NFC), the form MSMS::WireText gives it.
QString GateRefusal(const QString& phone, const QString& text, const QString& zone);
inline QString GateRefusal(const QString& phone, const QString& text) {
    return GateRefusal(phone, text, CurrentAccount().CountryZone);
}

// Whether `text` shows nothing: blanks, line ends and the service's line breaks ("||") alone.
bool IsEmptyMessage(const QString& text);

// The characters of `text` the request line cannot carry, each once and in order, with their
// code points ("\U0001F600 (U+1F600)"), joined by ", "; "" when it carries them all.
QString UncarriedCharacters(const QString& text);

}  // namespace MSMS
