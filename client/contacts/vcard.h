#pragma once
// A small reader of vCard files (versions 2.1, 3.0 and 4.0) that takes from each card only
// what the contacts list shows: the formatted name and the first mobile number.
#include <QByteArray>
#include <QString>
#include <vector>

namespace vcard {

struct Card {
    QString FullName;      // FN, escapes undone
    QString Mobile;        // the first TEL of type CELL, as written (a "tel:" prefix dropped)
    bool IsGroup = false;  // a group or distribution-list card, not a person
};

// Every card of the text, in file order. Lines may end in CR LF or LF; folded lines are
// joined; text outside BEGIN:VCARD ... END:VCARD and cards nested in a card are passed over.
std::vector<Card> Parse(const QByteArray& text);

// Bytes looked at to find where lines' names and parameters end, over every Parse so far; tests
// read it to see that the work follows the file's length.
qsizetype ParameterBytesScanned();

}  // namespace vcard
