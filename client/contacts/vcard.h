#pragma once
// A small reader of vCard files (versions 2.1, 3.0 and 4.0) that takes from each card only
// what the contacts list shows: the formatted name and the first mobile number.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace vcard {

struct Card {
    QString FullName;  // FN, escapes undone
    // The TEL of type CELL, or labelled in words that say mobile (Apple's "item1.TEL" with
    // "item1.X-ABLabel:Work mobile" or "_$!<Mobile>!$_"), marked preferred (TYPE=PREF, PREF=n),
    // else the first, as written (a "tel:" prefix and parameters other than ";ext=" dropped).
    // A card without one has here its first number labelled in words that name no kind.
    QString Mobile;
    // The words of that label when Mobile is such a number of unknown kind; "" otherwise.
    QString MobileLabel;
    bool IsGroup = false;  // a group or distribution-list card, not a person
};

// Every card of the file, in file order, read through the one reader of outside text (UTF-16
// by its mark, byte-order marks of joined files left out; lines end at CR LF, LF, CR or
// CR CR LF). Folded lines are joined; text outside BEGIN:VCARD ... END:VCARD and cards nested in
// a card (2.1 AGENT) are passed over. BEGIN and END count at a line's start whatever follows
// them; a card without END ends at the next BEGIN or at the end of the file, and its name is
// added to `unclosedCards` when that is given. The name is FN, else N's given and family names,
// else the organisation (ORG's first part).
// A value may name its character set (CHARSET=Windows-1252, ISO-8859-2, the names mail programs
// write, ...); one this program does not know is read as Latin-1, and its name, as the card
// writes it, is added once to `unknownCharsets` when that is given. A value naming none is
// UTF-8 when it is valid UTF-8, else Windows-1252.
std::vector<Card> Parse(const QByteArray& text, QStringList* unknownCharsets = nullptr,
                        QStringList* unclosedCards = nullptr);

// Bytes looked at to find where lines' names and parameters end, over every Parse so far; tests
// read it to see that the work follows the file's length.
qsizetype ParameterBytesScanned();

}  // namespace vcard
