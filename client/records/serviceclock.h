#pragma once
// The SMS service writes the moments it tells (a reply's time received) by its own clock, in
// its own zone, whatever the desktop's: read as hers, a reply one minute old from a desktop in
// Los Angeles showed 18 hours ahead and the unread-reply reminder never came. Its zone is the
// setting "ServiceTimeZone" of section "SMS", an IANA zone name; the service's own is the
// default.
#include <QDateTime>
#include <QTimeZone>

namespace records {

inline constexpr char DefaultServiceTimeZone[] = "Australia/Sydney";

// The zone of the service's clock; the default when the setting names no zone this computer
// knows.
QTimeZone ServiceTimeZone();

// The moment of a date and time written by the service's clock (a reply's time received), in
// local time; false when the text is no date. A time the service's clock skipped is the first
// moment after the skip; one it showed twice, the first.
bool ReadServiceClock(const QString& text, QDateTime& out);

}  // namespace records
