#pragma once
// Text conversions for the wire and for files of other programs.
#include <QByteArray>
#include <QString>

namespace platform::text {

// One byte per character; characters Windows-1252 cannot hold become '?'.
QByteArray toWindows1252(const QString& s);
QString fromWindows1252(const QByteArray& bytes);

// Files written by other programs: UTF-8 when the bytes are valid UTF-8 (a BOM is dropped),
// otherwise Windows-1252.
QString decodeOutsideText(const QByteArray& bytes);
// The text without the blanks (spaces only, not tabs or line ends) at either end.
QString trimBlanks(const QString& s);

}  // namespace platform::text
