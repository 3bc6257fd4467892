#include <QLocale>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "groupimport/spreadsheet.h"
#include "platform/base/error.h"

namespace sheaflow {

QString ISpreadsheet::value(QStringView address) const {
    qsizetype i = 0;
    while (i < address.size() && address.at(i).isLetter()) ++i;
    bool ok = false;
    const int row = address.mid(i).toInt(&ok);
    const int column = ColumnNumber(address.left(i));
    return ok && column > 0 ? cell(column, row) : QString();
}

void RefuseTooLarge(qsizetype limit, const QString& what) {
    throw platform::RuntimeError(
        ErrSheetTooLarge,
        QStringLiteral("The spreadsheet holds more than %1 %2, more than this program reads. "
                       "Copy the rows to import into a smaller sheet and open that one.")
            .arg(QLocale(QLocale::English).toString(limit), what));
}

QString SheetCells::cell(int column, int row) const {
    if (column < 1 || column > MaxColumns || row < 1 || row > MaxRows) return QString();
    return cells_.value(key(column, row));
}

void SheetCells::hideRow(int row) {
    if (row >= 1 && row <= MaxRows) hiddenRows_.insert(row);
}

std::vector<UnreadCell> SheetCells::unreadCells() const {
    std::vector<UnreadCell> out;
    out.reserve(std::size_t(unread_.size()));
    for (auto it = unread_.begin(); it != unread_.end(); ++it)
        out.push_back({int(it.key() & 0xFFFF), int(it.key() >> 16), it.value()});
    return out;
}

void SheetCells::markUnread(int column, int row, const QString& formula) {
    if (column < 1 || column > ColumnsRead || row < 1 || row > MaxRows) return;
    cells_.remove(key(column, row));
    unread_.insert(key(column, row), formula);
}

void SheetCells::set(int column, int row, const QString& given) {
    // A NUL is no character of a cell: no sheet shows one, and the text after it would not
    // reach the database whole.
    QString text = given;
    text.remove(QChar(0));
    if (column < 1 || column > MaxColumns || row < 1 || row > MaxRows) return;
    if (!text.isEmpty() && ++cellsRead_ > maxCellsRead_)
        RefuseTooLarge(maxCellsRead_, QStringLiteral("filled cells"));
    if (column > ColumnsRead) return;
    if (text.isEmpty()) {
        cells_.remove(key(column, row));
        return;
    }
    cells_.insert(key(column, row), text);
}

QString NumberText(double value) {
    if (!std::isfinite(value)) return QString();
    if (value == std::floor(value) && std::fabs(value) < 1e15)
        return QString::number(static_cast<qint64>(value));
    // Exponents as the spreadsheet shows them: "1E+20", "1.5E-07".
    return QString::number(value, 'g', 15).toUpper();
}

namespace {

// One piece of a whole-number format: a digit place ('0', '#' or '?') or fixed text.
struct FormatPiece {
    char16_t place = 0;
    QString text;
};

bool isCondition(QStringView bracket) {
    return !bracket.isEmpty() && QStringView(u"<>=").contains(bracket.front());
}

// Whether the value meets the section's condition ("[<=99999999]"); nothing when the section
// has none. A condition that cannot be read is never met.
std::optional<bool> conditionMet(QStringView section, double value) {
    for (qsizetype i = 0; i < section.size(); ++i) {
        if (section[i] == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            if (close < 0) break;
            i = close;
        } else if (section[i] == u'\\') {
            ++i;
        } else if (section[i] == u'[') {
            const qsizetype close = section.indexOf(u']', i + 1);
            if (close < 0) break;
            const QStringView inside = section.mid(i + 1, close - i - 1);
            if (!isCondition(inside)) {
                i = close;
                continue;
            }
            static const QStringView ops[] = {u"<=", u">=", u"<>", u"<", u">", u"="};
            for (const QStringView op : ops) {
                if (!inside.startsWith(op)) continue;
                bool ok = false;
                const double limit = inside.mid(op.size()).trimmed().toDouble(&ok);
                if (!ok) return false;
                if (op == u"<=") return value <= limit;
                if (op == u">=") return value >= limit;
                if (op == u"<>") return value != limit;
                if (op == u"<") return value < limit;
                if (op == u">") return value > limit;
                return value == limit;
            }
        }
    }
    return std::nullopt;
}

// The pieces of one section of a format, or nothing when the section does more than place
// the digits of a whole number.
std::optional<std::vector<FormatPiece>> wholeNumberPieces(QStringView section) {
    std::vector<FormatPiece> pieces;
    const auto literal = [&](QStringView t) {
        if (pieces.empty() || pieces.back().place) pieces.push_back({});
        pieces.back().text += t;
    };
    bool anyPlace = false;
    for (qsizetype i = 0; i < section.size(); ++i) {
        const char16_t c = section[i].unicode();
        if (c == u'0' || c == u'#' || c == u'?') {
            pieces.push_back({c, QString()});
            anyPlace = true;
        } else if (c == u'"') {
            const qsizetype close = section.indexOf(u'"', i + 1);
            if (close < 0) return std::nullopt;
            literal(section.mid(i + 1, close - i - 1));
            i = close;
        } else if (c == u'\\') {
            if (i + 1 >= section.size()) return std::nullopt;
            literal(section.mid(++i, 1));
        } else if (c == u'_') {
            // Room the width of the next character: a blank on a screen.
            if (i + 1 >= section.size()) return std::nullopt;
            literal(u" ");
            ++i;
        } else if (c == u'[') {
            // A colour is only looks, and so is a locale ("[$-409]"); a currency ("[$X-409]")
            // shows its symbol; a condition changes what is shown.
            const qsizetype close = section.indexOf(u']', i + 1);
            if (close < 0) return std::nullopt;
            const QStringView inside = section.mid(i + 1, close - i - 1);
            if (inside.startsWith(u'$')) {
                const qsizetype dash = inside.indexOf(u'-');
                literal(inside.mid(1, dash < 0 ? -1 : dash - 1));
            } else if (isCondition(inside)) {
                // The section was chosen by it.
            } else {
                if (inside.isEmpty() || !inside.front().isLetter()) return std::nullopt;
                for (const QChar l : inside)
                    if (!l.isLetterOrNumber()) return std::nullopt;
            }
            i = close;
        } else if (c == u' ' || c == u'-' || c == u'(' || c == u')' || c == u'+' || c == u'$') {
            literal(section.mid(i, 1));
        } else {
            return std::nullopt;
        }
    }
    if (!anyPlace) return std::nullopt;
    return pieces;
}

// The format's sections, split at the semicolons that are not quoted or escaped.
QList<QStringView> formatSections(QStringView code) {
    QList<QStringView> sections;
    qsizetype start = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        if (code[i] == u'"')
            quoted = !quoted;
        else if (code[i] == u'\\' && !quoted)
            ++i;
        else if (code[i] == u';' && !quoted) {
            sections << code.mid(start, i - start);
            start = i + 1;
        }
    }
    sections << code.mid(start);
    return sections;
}

}  // namespace

QString BuiltInNumberFormat(int id) { return id == 1 ? QStringLiteral("0") : QString(); }

QString FormattedNumberText(double value, QStringView formatCode) {
    if (!std::isfinite(value) || formatCode.isEmpty()) return NumberText(value);
    const double whole = std::round(std::fabs(value));
    if (whole >= 1e15) return NumberText(value);
    const QList<QStringView> sections = formatSections(formatCode);
    // Positive; negative (shown without its sign when it has a section of its own); zero. The
    // value chooses, not its rounding: -0.4 is negative and shows as "-0" or in its section.
    QStringView section = sections.front();
    bool sign = value < 0;
    if (conditionMet(sections.front(), value).has_value() ||
        (sections.size() > 1 && conditionMet(sections[1], value).has_value())) {
        // Sections chosen by conditions, as the phone formats of the spreadsheet's "Special"
        // list are ("[<=99999999]####\ ####;\(0#\)\ ####\ ####"): the first met, or the
        // first without one, or the third.
        if (value < 0) return NumberText(value);
        std::optional<QStringView> chosen;
        for (qsizetype k = 0; k < std::min<qsizetype>(2, sections.size()) && !chosen; ++k)
            if (conditionMet(sections[k], value).value_or(true)) chosen = sections[k];
        if (!chosen && sections.size() > 2) chosen = sections[2];
        if (!chosen) return NumberText(value);
        section = *chosen;
    } else if (sign && sections.size() > 1) {
        section = sections[1];
        sign = false;
    } else if (value == 0 && sections.size() > 2) {
        section = sections[2];
    }
    const std::optional<std::vector<FormatPiece>> pieces = wholeNumberPieces(section);
    if (!pieces) return NumberText(value);
    const QString digits = whole == 0 ? QString() : QString::number(qint64(whole));
    // The digits fill the places from the right; the first place takes any left over.
    qsizetype firstPlace = 0;
    while (!(*pieces)[std::size_t(firstPlace)].place) ++firstPlace;
    qsizetype next = digits.size();
    QString out;
    for (qsizetype p = qsizetype(pieces->size()) - 1; p >= 0; --p) {
        const FormatPiece& piece = (*pieces)[std::size_t(p)];
        if (!piece.place)
            out.prepend(piece.text);
        else if (next > 0)
            out.prepend(p == firstPlace ? digits.left(std::exchange(next, 0)) : digits.at(--next));
        else if (piece.place == u'0')
            out.prepend(u'0');
        else if (piece.place == u'?')
            out.prepend(u' ');
    }
    return sign ? u'-' + out : out;
}

int ColumnNumber(QStringView letters) {
    int n = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z') return 0;
        n = n * 26 + (u - u'A' + 1);
        if (n > MaxColumns) return 0;
    }
    return n;
}

}  // namespace sheaflow
