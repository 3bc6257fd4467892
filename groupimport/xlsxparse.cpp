/*
 * Reads the XML parts of an .xlsx package: a workbook's visible sheet relationships and its
 * calculate-on-load flag, relationship targets, shared strings, the number format of each cell
 * format, and a sheet's cells into SheetCells. Every part is read through Xml, which counts
 * nesting and throws ErrBadFileFormat through damaged() when elements nest too deep or the reader
 * reports an error at checkEnd. ParseSheet takes the string list from ParseSharedStrings and the
 * format list from ParseCellFormats, indexing them by a cell's shared-string number and by its
 * style number. Formulas whose values the file lacks are held back until the whole sheet is read,
 * then worked out by FormulaText, which reads only text, whole numbers, brackets, &, the
 * concatenation functions and single-cell references.
 */
#include "groupimport/xlsxparse.h"

#include <QBuffer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include "platform/base/error.h"

namespace sheaflow::xlsx {

namespace {

// Never returns. Every refusal of a malformed part ends here, so each one carries the same error
// code.
[[noreturn]] void damaged(const QString& why) {
    throw platform::RuntimeError(ErrBadFileFormat,
                                 QStringLiteral("The spreadsheet file is damaged (%1).").arg(why));
}

// The stream reader with every step counted in depth: the reader itself keeps state per open
// element and nothing stops it, so a deeper file is refused here.
class Xml {
public:
    explicit Xml(const QByteArray& data) : reader(data) {}
    explicit Xml(QIODevice* device) : reader(device) {}

    // Depth rises only on a start tag and falls only on an end tag. skipElement, elementText and
    // runText all step through here, so nesting they pass over is still counted and still refused.
    QXmlStreamReader::TokenType next() {
        const QXmlStreamReader::TokenType t = reader.readNext();
        if (t == QXmlStreamReader::StartElement && ++depth_ > MaxXmlDepth)
            damaged(QStringLiteral("its elements nest more than %1 deep").arg(MaxXmlDepth));
        if (t == QXmlStreamReader::EndElement) --depth_;
        return t;
    }
    bool atEnd() const { return reader.atEnd(); }
    QStringView name() const { return reader.name(); }
    QXmlStreamAttributes attributes() const { return reader.attributes(); }

    // Past the end of the current element.
    void skipElement() {
        // Level starts at 1 because the current element's start tag has already been read. On
        // Invalid (a reader error or a truncated part) the loop stops, and the error is left for
        // checkEnd to report.
        for (int level = 1; level > 0;) {
            const auto t = next();
            if (t == QXmlStreamReader::Invalid) return;
            if (t == QXmlStreamReader::StartElement) ++level;
            if (t == QXmlStreamReader::EndElement) --level;
        }
    }
    // The text of the current element and all below it, ending on its end.
    QString elementText() {
        // Gathers character data at every depth below the current element. Each nested start tag
        // and its end tag cancel out, so the loop returns on the current element's own end. On an
        // error it returns what it has, and only checkEnd turns that error into a refusal.
        QString text;
        for (int level = 1;;) {
            switch (next()) {
                case QXmlStreamReader::Characters:
                case QXmlStreamReader::EntityReference:
                    text += reader.text();
                    break;
                case QXmlStreamReader::StartElement:
                    ++level;
                    break;
                case QXmlStreamReader::EndElement:
                    if (--level == 0) return text;
                    break;
                default:
                    if (reader.hasError()) return text;
                    break;
            }
        }
    }
    // Called after a loop has run out. A part that stopped early on an error is then refused
    // instead of giving back what was read before the error.
    void checkEnd() const {
        if (reader.hasError()) damaged(reader.errorString());
    }

    QXmlStreamReader reader;

private:
    // Current nesting depth, compared with MaxXmlDepth on each start tag.
    int depth_ = 0;
};

// The text of the <t> elements below the current element (an <si> or <is>), leaving out the
// phonetic runs; the reader ends on the current element's end.
QString runText(Xml& xml) {
    // Depth starts at 1 for the <si> or <is> already entered. Phonetic counts the <rPh> runs
    // currently open, and a <t> inside one is skipped. The _xHHHH_ escapes are decoded only once
    // all the runs are joined.
    QString text;
    int depth = 1;
    int phonetic = 0;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.next()) {
            case QXmlStreamReader::StartElement:
                ++depth;
                if (xml.name() == u"rPh") ++phonetic;
                if (xml.name() == u"t" && phonetic == 0) {
                    text += xml.elementText();
                    // elementText has already consumed this <t>'s end tag, so the depth its start
                    // tag added is taken back here.
                    --depth;
                }
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                if (xml.name() == u"rPh" && phonetic > 0) --phonetic;
                break;
            default:
                break;
        }
    }
    return DecodeEscapes(text);
}

// Gives -1 for any character that is not a hex digit; DecodeEscapes treats that as "no escape
// here".
int hexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') return u - u'0';
    if (u >= u'a' && u <= u'f') return u - u'a' + 10;
    if (u >= u'A' && u <= u'F') return u - u'A' + 10;
    return -1;
}

// A row or cell number of the file, or 0 when it is none or beyond the sheet.
int sheetNumber(QStringView digits) {
    // Allowing at most 8 digits keeps toInt within int. A value of 0 means "no number", and
    // callers read that as absent.
    if (digits.isEmpty() || digits.size() > 8) return 0;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok && n >= 1 && n <= MaxRows ? n : 0;
}

struct CellRef {
    int column = 0;
    int row = 0;
};

// The leading letters name the column and the rest the row, so "B12" splits into "B" and "12". A
// bad or out-of-range row gives 0.
CellRef parseRef(QStringView ref) {
    qsizetype i = 0;
    while (i < ref.size() && ref.at(i).isLetter()) ++i;
    return {ColumnNumber(ref.left(i)), sheetNumber(ref.mid(i))};
}

// The cell's t attribute picks where its text comes from. For "s", the trimmed value is an index
// into the shared strings: " 3 " gives the fourth string, or "" when there are fewer. For "b",
// only "1" reads True. Any other type is read as a number shown through the format, and a value
// that does not parse is kept as written.
QString cellText(const QString& type, const QString& value, const QString& inlineText,
                 const QStringList& shared, QStringView format) {
    if (type == u"inlineStr") return inlineText;
    if (type == u"s") {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        return ok && i >= 0 && i < shared.size() ? shared.at(i) : QString();
    }
    if (type == u"b")
        return value.trimmed() == u"1" ? QStringLiteral("True") : QStringLiteral("False");
    if (type == u"str" || type == u"e" || type == u"d") return DecodeEscapes(value);
    bool ok = false;
    const double d = value.trimmed().toDouble(&ok);
    return ok ? FormattedNumberText(d, format) : value;
}

}  // namespace

// Replaces each _xHHHH_ that has exactly four hex digits with that UTF-16 unit, so "a_x0041_b"
// becomes "aAb". A sequence with a non-hex digit is copied as it stands, one character at a time.
// Text without "_x" is returned untouched.
QString DecodeEscapes(const QString& text) {
    if (!text.contains(u"_x")) return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // i + 6 < size means all seven characters of "_xHHHH_" lie inside the text. For "_x0041_"
        // alone, i = 0 and 6 < 7.
        if (text.at(i) == u'_' && i + 6 < text.size() && text.at(i + 1) == u'x' &&
            text.at(i + 6) == u'_') {
            int v = 0;
            bool hex = true;
            for (int k = 2; k < 6 && hex; ++k) {
                const int h = hexValue(text.at(i + k));
                hex = h >= 0;
                v = v * 16 + h;
            }
            if (hex) {
                out += QChar(char16_t(v));
                i += 6;
                continue;
            }
        }
        out += text.at(i);
    }
    return out;
}

// Keeps workbook order, which decides which sheet is tried first. The attribute is matched by its
// local name, so r:id counts as "id". A sheet marked hidden or veryHidden, or one without an id,
// is left out.
QStringList VisibleSheetRelationships(const QByteArray& workbookXml) {
    QStringList ids;
    Xml xml(workbookXml);
    while (!xml.atEnd()) {
        if (xml.next() != QXmlStreamReader::StartElement || xml.name() != u"sheet") continue;
        QString id;
        bool hidden = false;
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            if (a.name() == u"id") id = a.value().toString();
            if (a.name() == u"state") hidden = a.value() == u"hidden" || a.value() == u"veryHidden";
        }
        if (!hidden && !id.isEmpty()) ids << id;
    }
    xml.checkEnd();
    return ids;
}

// Only the first <calcPr> is looked at. This loop makes no checkEnd call, so a damaged workbook
// part gives false here.
bool ValuesCalculatedOnLoad(const QByteArray& workbookXml) {
    Xml xml(workbookXml);
    while (!xml.atEnd()) {
        if (xml.next() != QXmlStreamReader::StartElement || xml.name() != u"calcPr") continue;
        const QStringView full = xml.attributes().value(QLatin1String("fullCalcOnLoad"));
        return full == u"1" || full == u"true";
    }
    return false;
}

namespace {

// The longest formula a spreadsheet keeps; and how deep its brackets and functions, and the
// formulas it refers to, are followed.
constexpr qsizetype LongestFormula = 8192;
// Limits both the nesting that joined counts and the length of the chain of formulas that
// evaluateFormulas follows.
constexpr int DeepestFormula = 64;

// A reader of the simple forms of a formula, one operand at a time.
class FormulaText {
public:
    using Lookup = std::function<std::optional<QString>(int, int)>;
    // Both the text and the lookup are held by reference, so each must outlive this reader.
    // EvaluateFormula uses it only within the one call.
    FormulaText(QStringView text, const Lookup& cellText) : s_(text), cellText_(cellText) {}

    // The whole text must be consumed. In "=A1&\"x\"" the result is A1's text followed by x, while
    // "=A1+1" stops at '+', leaves text unread and gives nothing.
    std::optional<QString> whole() {
        if (s_.size() > LongestFormula) return std::nullopt;
        blanks();
        if (at(u'=')) ++i_;
        std::optional<QString> v = joined();
        blanks();
        if (!v || i_ != s_.size()) return std::nullopt;
        return v;
    }

private:
    bool at(QChar c) const { return i_ < s_.size() && s_[i_] == c; }
    void blanks() {
        while (i_ < s_.size() && s_[i_].isSpace()) ++i_;
    }
    // Each nested bracket or function argument enters here again, which is how nesting beyond
    // DeepestFormula is refused. Any nothing returned ends the whole read, so the early returns
    // leave the count as it is.
    std::optional<QString> joined() {
        if (++depth_ > DeepestFormula) return std::nullopt;
        std::optional<QString> v = operand();
        for (blanks(); v && at(u'&'); blanks()) {
            ++i_;
            const std::optional<QString> next = operand();
            if (!next) return std::nullopt;
            *v += *next;
        }
        --depth_;
        return v;
    }
    // One operand is a quoted text, a bracketed join, a whole number, a concatenation call or a
    // single cell reference. Anything else gives nothing.
    std::optional<QString> operand() {
        blanks();
        if (i_ >= s_.size()) return std::nullopt;
        const QChar c = s_[i_];
        if (c == u'"') return quoted();
        if (c == u'(') {
            ++i_;
            std::optional<QString> v = joined();
            blanks();
            if (!v || !at(u')')) return std::nullopt;
            ++i_;
            return v;
        }
        // The number is rebuilt from its value, so "007" becomes "7". Allowing at most 15 digits
        // keeps toLongLong from overflowing.
        if (c.isDigit()) {
            const qsizetype start = i_;
            while (i_ < s_.size() && s_[i_].isDigit() && s_[i_].unicode() < 0x80) ++i_;
            // A number with decimals or an exponent shows as its format says: not read here.
            if (i_ < s_.size() && (s_[i_] == u'.' || s_[i_] == u'E' || s_[i_] == u'e'))
                return std::nullopt;
            const QStringView digits = s_.sliced(start, i_ - start);
            if (digits.size() > 15) return std::nullopt;
            return QString::number(digits.toLongLong());
        }
        // A name may contain letters, digits, $, _ and '.', and it is upper-cased, so a function
        // name or reference is matched whatever its case.
        if (!(c.isLetter() || c == u'$' || c == u'_')) return std::nullopt;
        const qsizetype start = i_;
        while (i_ < s_.size() &&
               (s_[i_].isLetterOrNumber() || s_[i_] == u'$' || s_[i_] == u'_' || s_[i_] == u'.'))
            ++i_;
        const QString name = s_.sliced(start, i_ - start).toString().toUpper();
        blanks();
        if (at(u'(')) return joinFunction(name);
        // A range, or a cell of another sheet, is no simple reference.
        if (at(u':') || at(u'!')) return std::nullopt;
        return reference(name);
    }
    // A doubled quote inside the text stands for one quote, so "a""b" gives a"b. A text with no
    // closing quote gives nothing.
    std::optional<QString> quoted() {
        QString text;
        for (++i_; i_ < s_.size(); ++i_) {
            if (s_[i_] != u'"') {
                text += s_[i_];
            } else if (i_ + 1 < s_.size() && s_[i_ + 1] == u'"') {
                text += u'"';
                ++i_;
            } else {
                ++i_;
                return text;
            }
        }
        return std::nullopt;
    }
    // Only the concatenation functions are read, and their arguments are joined with nothing
    // between them: CONCAT("a",B2) gives "a" followed by B2's text. "CONCAT()" fails, because an
    // empty argument is no operand.
    std::optional<QString> joinFunction(const QString& name) {
        if (name != u"CONCATENATE" && name != u"CONCAT" && name != u"_XLFN.CONCAT")
            return std::nullopt;
        ++i_;
        QString text;
        for (;;) {
            const std::optional<QString> v = joined();
            if (!v) return std::nullopt;
            text += *v;
            blanks();
            if (at(u',')) {
                ++i_;
                continue;
            }
            if (!at(u')')) return std::nullopt;
            ++i_;
            return text;
        }
    }
    std::optional<QString> reference(const QString& name) {
        // Allows 1 to 3 column letters and 1 to 7 row digits, each optionally after a $. "$B$12"
        // reads as column B, row 12. A bare word such as TRUE has no digits and gives nothing.
        static const QRegularExpression ref(QStringLiteral(R"(^\$?([A-Z]{1,3})\$?([0-9]{1,7})$)"));
        const QRegularExpressionMatch m = ref.match(name);
        if (!m.hasMatch()) return std::nullopt;
        const int column = ColumnNumber(m.capturedView(1));
        const int row = m.capturedView(2).toInt();
        if (column < 1 || column > ColumnsRead || row < 1 || row > MaxRows) return std::nullopt;
        return cellText_(column, row);
    }

    QStringView s_;
    const Lookup& cellText_;
    qsizetype i_ = 0;
    int depth_ = 0;
};

}  // namespace

// Gives the formula's text, or nothing when it is not entirely of the simple forms above.
std::optional<QString> EvaluateFormula(
    QStringView formula,
    const std::function<std::optional<QString>(int column, int row)>& cellText) {
    return FormulaText(formula, cellText).whole();
}

// With an id, the first relationship whose Id equals it is taken. Without one, the first whose
// Type ends with typeSuffix is taken, and both empty match nothing. A match returns before
// checkEnd, so an error later in the part goes unreported.
QString RelationshipTarget(const QByteArray& relsXml, const QString& id, const QString& typeSuffix,
                           QString* type) {
    Xml xml(relsXml);
    while (!xml.atEnd()) {
        if (xml.next() != QXmlStreamReader::StartElement || xml.name() != u"Relationship") continue;
        const QXmlStreamAttributes a = xml.attributes();
        const bool match = id.isEmpty() ? !typeSuffix.isEmpty() &&
                                              a.value(QLatin1String("Type")).endsWith(typeSuffix)
                                        : a.value(QLatin1String("Id")) == id;
        if (!match) continue;
        if (type) *type = a.value(QLatin1String("Type")).toString();
        return a.value(QLatin1String("Target")).toString();
    }
    xml.checkEnd();
    return QString();
}

QStringList ParseSharedStrings(const QByteArray& data, qsizetype maxStrings) {
    // The buffer only wraps the bytes for reading; it is opened read-only.
    QBuffer buffer(const_cast<QByteArray*>(&data));
    buffer.open(QIODevice::ReadOnly);
    return ParseSharedStrings(&buffer, maxStrings);
}

// The position of each <si> in the list is the number a cell of type "s" refers to. The count is
// checked before each string is added, so the maxStrings+1th string is refused.
QStringList ParseSharedStrings(QIODevice* data, qsizetype maxStrings) {
    QStringList strings;
    Xml xml(data);
    while (!xml.atEnd()) {
        if (xml.next() != QXmlStreamReader::StartElement || xml.name() != u"si") continue;
        if (strings.size() >= maxStrings)
            RefuseTooLarge(maxStrings, QStringLiteral("different texts"));
        strings.append(runText(xml));
    }
    xml.checkEnd();
    return strings;
}

// <numFmt> codes are gathered wherever they appear, but <xf> elements are counted only inside
// <cellXfs>. The list index therefore equals a cell's s attribute. An xf without a numFmtId counts
// as format 0. A code the file defines takes the place of BuiltInNumberFormat for the same id.
QStringList ParseCellFormats(const QByteArray& stylesXml) {
    // A workbook without styles shows every number as General.
    if (stylesXml.isEmpty()) return {};
    QHash<int, QString> codes;  // the formats the file defines, by number
    QList<int> used;            // the format number of each cell format
    Xml xml(stylesXml);
    bool inCellFormats = false;
    while (!xml.atEnd()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"cellXfs")
            inCellFormats = false;
        if (token != QXmlStreamReader::StartElement) continue;
        const QXmlStreamAttributes a = xml.attributes();
        if (xml.name() == u"numFmt") {
            bool ok = false;
            const int id = a.value(QLatin1String("numFmtId")).toInt(&ok);
            if (ok) codes.insert(id, a.value(QLatin1String("formatCode")).toString());
        } else if (xml.name() == u"cellXfs") {
            inCellFormats = true;
        } else if (inCellFormats && xml.name() == u"xf") {
            if (used.size() >= MaxCellFormats)
                RefuseTooLarge(MaxCellFormats, QStringLiteral("cell formats"));
            bool ok = false;
            const int id = a.value(QLatin1String("numFmtId")).toInt(&ok);
            used << (ok ? id : 0);
        }
    }
    xml.checkEnd();
    QStringList formats;
    formats.reserve(used.size());
    for (const int id : used) formats << codes.value(id, BuiltInNumberFormat(id));
    return formats;
}

void ParseSheet(const QByteArray& data, const QStringList& sharedStrings, SheetCells& cells,
                const QStringList& cellFormats, bool staleValues) {
    QBuffer buffer(const_cast<QByteArray*>(&data));
    buffer.open(QIODevice::ReadOnly);
    ParseSheet(&buffer, sharedStrings, cells, cellFormats, staleValues);
}

namespace {

// The row sits above 16 bits and the column below them. evaluateFormulas splits a key back apart
// with & 0xFFFF and >> 16, and ParseSheet keeps formula columns within ColumnsRead.
quint64 cellKey(int column, int row) { return (quint64(quint32(row)) << 16) | quint32(column); }

// The formulas whose values the file does not hold, worked out once the sheet's cells are all
// read (a formula may refer to a cell below it), each once, in any order.
void evaluateFormulas(const QHash<quint64, QString>& formulas, SheetCells& cells) {
    // Done holds each formula's result, including failures, so each is worked out once. Following
    // holds the chain currently being evaluated.
    QHash<quint64, std::optional<QString>> done;
    QSet<quint64> following;
    std::function<std::optional<QString>(int, int)> lookup = [&](int column, int row) {
        const quint64 key = cellKey(column, row);
        const auto formula = formulas.constFind(key);
        // A cell without a held-back formula gives its text as already set. This is why evaluation
        // waits until the whole sheet has been read.
        if (formula == formulas.constEnd()) return std::optional<QString>(cells.cell(column, row));
        if (const auto known = done.constFind(key); known != done.constEnd()) return *known;
        // A formula that refers back to itself, or a chain too long to follow, is not read.
        if (following.contains(key) || following.size() >= DeepestFormula)
            return std::optional<QString>();
        following.insert(key);
        const std::optional<QString> v = EvaluateFormula(*formula, lookup);
        following.remove(key);
        done.insert(key, v);
        return v;
    };
    for (auto it = formulas.begin(); it != formulas.end(); ++it) {
        const int column = int(it.key() & 0xFFFF);
        const int row = int(it.key() >> 16);
        // A formula that cannot be read is kept as "=" plus its text through markUnread instead of
        // being shown as empty.
        if (const std::optional<QString> v = lookup(column, row))
            cells.set(column, row, *v);
        else
            cells.markUnread(column, row, u'=' + it.value());
    }
}

}  // namespace

void ParseSheet(QIODevice* data, const QStringList& sharedStrings, SheetCells& cells,
                const QStringList& cellFormats, bool staleValues) {
    Xml xml(data);
    // Row numbers count from 1. A <row> or <c> without a usable r attribute continues on from
    // these values.
    int row = 0;     // the row being read; 0 before the first
    int column = 0;  // the last cell's column in that row
    bool inData = false;
    // Every row hidden unless written as shown: a sheet whose rows past its data were hidden.
    bool rowsHiddenByDefault = false;
    QHash<quint64, QString> formulas;
    while (!xml.atEnd()) {
        const auto token = xml.next();
        if (token == QXmlStreamReader::EndElement && xml.name() == u"sheetData") inData = false;
        if (token != QXmlStreamReader::StartElement) continue;
        if (xml.name() == u"sheetData") {
            inData = true;
            continue;
        }
        if (xml.name() == u"sheetFormatPr") {
            const QStringView zero = xml.attributes().value(QLatin1String("zeroHeight"));
            rowsHiddenByDefault = zero == u"1" || zero == u"true";
            continue;
        }
        if (!inData) continue;
        if (xml.name() == u"row") {
            const QXmlStreamAttributes a = xml.attributes();
            const int r = sheetNumber(a.value(QLatin1String("r")));
            // A row without a valid r follows the row before it, so rows 4, none, 6 read as 4, 5,
            // 6.
            row = r > 0 ? r : row + 1;
            column = 0;
            // A filter writes the rows it hides so, as does hiding rows by hand.
            const QStringView hidden = a.value(QLatin1String("hidden"));
            const QStringView custom = a.value(QLatin1String("customHeight"));
            // When zeroHeight hides rows by default, a row counts as shown only if it says
            // hidden="0" or has a custom height above 0. Rows that have no <row> element are never
            // hidden here.
            const bool shown = hidden == u"0" || hidden == u"false" ||
                               ((custom == u"1" || custom == u"true") &&
                                a.value(QLatin1String("ht")).toDouble() > 0);
            if (hidden == u"1" || hidden == u"true" || (rowsHiddenByDefault && !shown))
                cells.hideRow(row);
            continue;
        }
        if (xml.name() != u"c") continue;
        const QXmlStreamAttributes a = xml.attributes();
        CellRef ref = parseRef(a.value(QLatin1String("r")));
        // A cell without a usable reference takes the column after the previous cell in its row,
        // and the current row (or 1 before any row).
        if (ref.column == 0) ref.column = column + 1;
        if (ref.row == 0) ref.row = row > 0 ? row : 1;
        column = ref.column;
        const QString type = a.value(QLatin1String("t")).toString();
        bool styled = false;
        const int style = a.value(QLatin1String("s")).toInt(&styled);
        // An s attribute outside the format list, or a missing one, gives an empty format, which
        // is read as General.
        const QStringView format = styled && style >= 0 && style < cellFormats.size()
                                       ? QStringView(cellFormats.at(style))
                                       : QStringView();
        QString value;
        QString inlineText;
        std::optional<QString> formula;
        int depth = 1;
        // elementText, runText and skipElement each consume their own child's end tag, so the only
        // end tag seen here is the <c>'s own, which brings depth to 0.
        while (depth > 0 && !xml.atEnd()) {
            const auto t = xml.next();
            if (t == QXmlStreamReader::EndElement) {
                --depth;
            } else if (t == QXmlStreamReader::StartElement) {
                if (xml.name() == u"v") {
                    value = xml.elementText();
                } else if (xml.name() == u"is") {
                    inlineText = runText(xml);
                } else if (xml.name() == u"f") {
                    formula = xml.elementText();
                } else {
                    xml.skipElement();
                }
            }
        }
        // A formula's value the writer did not store (or stored as 0 for the spreadsheet to
        // work out): never read as empty or 0.
        if (formula && (value.isEmpty() || staleValues) && ref.column <= ColumnsRead) {
            formulas.insert(cellKey(ref.column, ref.row), *formula);
            continue;
        }
        cells.set(ref.column, ref.row, cellText(type, value, inlineText, sharedStrings, format));
    }
    // Checked before any formula is evaluated, so a damaged sheet is refused instead of being
    // partly worked out.
    xml.checkEnd();
    evaluateFormulas(formulas, cells);
}

}  // namespace sheaflow::xlsx
