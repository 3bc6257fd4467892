#pragma once
// Text conversions for the wire and for files of other programs.
#include <QByteArray>
#include <QString>
#include <optional>

namespace platform::text {

// One byte per character; characters Windows-1252 cannot hold become '?'.
QByteArray toWindows1252(const QString& s);
QString fromWindows1252(const QByteArray& bytes);

// Files written by other programs: UTF-8 when the bytes are valid UTF-8 (a BOM is dropped),
// otherwise Windows-1252.
QString decodeOutsideText(const QByteArray& bytes);
// The bytes in the character set of that name (any iconv knows: "Windows-1252", "ISO-8859-2",
// "UTF-8", ..., in any letter case); nothing when the name is unknown. Bytes the set does not
// define become U+FFFD.
std::optional<QString> decodeNamed(const QByteArray& bytes, const QByteArray& charset);
// The text without the blanks (spaces only, not tabs or line ends) at either end.
QString trimBlanks(const QString& s);

}  // namespace platform::text
