#pragma once
// Phone numbers in the form the service expects, and the text in which contacts travel
// between windows by drag and drop: one line per contact, four TAB-separated fields (surname,
// first name, display name, phone), each line ended by CR alone.
#include <QString>

namespace MSMS {

// The ASCII digits of the text, in order.
QString DigitsOnly(const QString& text);

// The digits of the number as records::ReadPhoneNumber reads it; a national number (leading single
// 0, more than two digits) gets CurrentAccount's country code, as stored, in place of its 0. A
// country code that reads as 0 or less turns the conversion off.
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
