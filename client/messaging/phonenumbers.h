#pragma once
// Phone numbers in the form the service expects, and the text in which contacts travel
// between windows by drag and drop: one line per contact, four TAB-separated fields (surname,
// first name, display name, phone), each line ended by CR alone.
#include <QString>

#include "client/records/phonetext.h"

namespace MSMS {

// The digits of the text in order, as ASCII digits whatever script wrote them.
QString DigitsOnly(const QString& text);

// DigitsOnly of the text, after the "+" of a text that begins with one (a country code
// follows it: the number is never read as one of the site's country).
QString DigitsKeepingPlus(const QString& text);

// records::ReadPhoneNumber with CurrentAccount's country code for national numbers.
records::PhoneReading ReadAccountPhone(const QString& phone);

// records::ReachesAMobile with CurrentAccount's country code.
bool ReachesAMobile(const QString& phone);
// records::IsRefusedNumber with CurrentAccount's country code.
bool IsRefusedNumber(const QString& phone);

// The number as the request line carries it: its international digits without "+" as
// ReadAccountPhone reads it (a number it refuses, which the gate stops, as its digits).
QString NormalisePhoneNumber(const QString& phone);

QString JoinTabFields(const QString& surname, const QString& firstName, const QString& displayName,
                      const QString& phone);

// The four fields of one line (without its CR). An empty line gives three empty fields and an
// apostrophe as phone. A line of fewer than four fields fills those it has, leaves the rest empty
// and then throws platform::RuntimeError 9 ("Subscript out of range"): callers that take dropped
// text skip such a line rather than keep plain text as a contact without a phone.
void SplitTabFields(const QString& line, QString& surname, QString& firstName, QString& displayName,
                    QString& phone);

}  // namespace MSMS
