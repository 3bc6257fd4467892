#pragma once
// A small reader of vCard files (versions 2.1, 3.0 and 4.0) that takes from each card only
// what the contacts list shows: the formatted name and the first mobile number.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vcard {

struct Card {
    QString FullName;      // FN, escapes undone
    QString Mobile;        // the first TEL of type CELL, as written (a "tel:" prefix dropped)
    bool IsGroup = false;  // a group or distribution-list card, not a person
};

// Every card of the text, in file order. Lines may end in CR LF or LF; folded lines are
// joined; text outside BEGIN:VCARD ... END:VCARD and cards nested in a card are passed over.
// A value may name its character set (CHARSET=Windows-1252, ISO-8859-2, ...); one this program
// does not know is read as Latin-1, and its name, as the card writes it, is added once to
// `unknownCharsets` when that is given.
std::vector<Card> Parse(const QByteArray& text, QStringList* unknownCharsets = nullptr);

// Bytes looked at to find where lines' names and parameters end, over every Parse so far; tests
// read it to see that the work follows the file's length.
qsizetype ParameterBytesScanned();

}  // namespace vcard
