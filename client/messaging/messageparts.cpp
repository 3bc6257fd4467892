#include "client/messaging/messageparts.h"

#include <vector>

namespace MSMS {

namespace {

const QString Break = QStringLiteral("||");
const QString CrLf = QStringLiteral("\r\n");

QString rightTrimmed(const QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace()) --n;
    return text.left(n);
}

}  // namespace

namespace {

// The GSM 7-bit default alphabet, and its extension table, whose characters go as an escape
// and a second septet.
const QString GsmBasic = QStringLiteral(
    "@\u00A3$\u00A5\u00E8\u00E9\u00F9\u00EC\u00F2\u00C7\n\u00D8\u00F8\r\u00C5\u00E5"
    "\u0394_\u03A6\u0393\u039B\u03A9\u03A0\u03A8\u03A3\u0398\u039E\u00C6\u00E6\u00DF\u00C9"
    " !\"#\u00A4%&'()*+,-./0123456789:;<=>?"
    "\u00A1ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00D1\u00DC\u00A7"
    "\u00BFabcdefghijklmnopqrstuvwxyz\u00E4\u00F6\u00F1\u00FC\u00E0");
const QString GsmExtension = QStringLiteral("\f^{}\\[~]|\u20AC");

// The text as the phone receives it: no trailing blanks, each line break one LF.
QString billedText(const QString& text) {
    QString t = rightTrimmed(text);
    t.replace(CrLf, QStringLiteral("\n"));
    t.replace(Break, QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

// Parts of `units` (the cost of each character in turn) when one message holds `single` and a
// part of a longer one `each`; a character is never cut between two parts.
int partsOf(const std::vector<int>& units, int single, int each) {
    int total = 0;
    for (const int u : units) total += u;
    if (total <= single) return 1;
    int parts = 1, used = 0;
    for (const int u : units) {
        if (used + u > each) {
            ++parts;
            used = 0;
        }
        used += u;
    }
    return parts;
}

}  // namespace

MessageParts CountMessageParts(const QString& text) {
    const QString billed = billedText(text);
    MessageParts out;
    std::vector<int> septets;
    septets.reserve(std::size_t(billed.size()));
    for (qsizetype i = 0; i < billed.size(); ++i) {
        const QChar c = billed.at(i);
        if (GsmBasic.contains(c)) {
            septets.push_back(1);
        } else if (GsmExtension.contains(c)) {
            septets.push_back(2);
        } else {
            out.unicode = true;
            out.firstOutside = billed.mid(i, c.isHighSurrogate() ? 2 : 1);
            break;
        }
    }
    if (!out.unicode) {
        out.parts = partsOf(septets, 160, 153);
        return out;
    }
    // UCS-2 in 16-bit units: a character beyond them is a pair that stays together.
    std::vector<int> units;
    units.reserve(std::size_t(billed.size()));
    for (qsizetype i = 0; i < billed.size(); ++i) {
        const bool pair = billed.at(i).isHighSurrogate() && i + 1 < billed.size() &&
                          billed.at(i + 1).isLowSurrogate();
        units.push_back(pair ? 2 : 1);
        if (pair) ++i;
    }
    out.parts = partsOf(units, 70, 67);
    return out;
}


}  // namespace MSMS
