#pragma once
// Numbers read from text the way the settings, boxes and account numbers are read (the leading
// number of the text, blanks ignored, 0 when there is none; client/records owns that reader),
// and the conversions to the fields that hold them (nearest whole number, half to even).
#include <QString>
#include <QtGlobal>

#include "client/records/signedinaccount.h"

namespace MSMS {

using records::AccountNumber;
using records::LeadingNumber;

// Outside the field's range: platform::RuntimeError(err::Overflow, "Overflow").
inline qint32 ToInt32(double value) { return records::ToLong(value); }
qint16 ToInt16(double value);

// The whole text as a number in the user's number format (surrounding blanks allowed), to the
// nearest whole number. Text that is not a number, the empty text included, throws
// platform::RuntimeError(13, "Type mismatch").
qint16 WholeTextToInt16(const QString& text);

}  // namespace MSMS
