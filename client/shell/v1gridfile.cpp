#include "client/shell/v1gridfile.h"

#include "platform/base/text.h"

namespace v1import {
namespace {

bool looksBinary(const QByteArray& bytes) {
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // Text forms hold TAB, line ends and the old end-of-file mark; anything else below a
        // blank belongs to the binary form.
        if (c < 32 && c != '\t' && c != '\n' && c != '\r' && c != 0x1a) return true;
    }
    return false;
}

// Splits the whole text into rows of cells in one pass.
QList<QStringList> splitRows(const QString& text, QChar separator) {
    QList<QStringList> rows;
    QStringList cells;
    QString cell;
    enum class State { CellStart, Plain, Quoted, QuoteInQuoted };
    State state = State::CellStart;
    auto endCell = [&] {
        cells << cell;
        cell.clear();
        state = State::CellStart;
    };
    auto endRow = [&] {
        endCell();
        rows << cells;
        cells.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QChar(0x1a)) break;
        switch (state) {
            case State::Quoted:
                if (c == QLatin1Char('"')) {
                    state = State::QuoteInQuoted;
                } else if (const qsizetype end = platform::text::lineEndAt(text, i); end > 0) {
                    cell += QStringLiteral("\r\n");  // any kind of line break, as CR LF
                    i += end - 1;
                } else {
                    cell += c;
                }
                continue;
            case State::QuoteInQuoted:
                if (c == QLatin1Char('"')) {
                    cell += c;
                    state = State::Quoted;
                    continue;
                }
                state = State::Plain;  // the closing quote; what follows is read as plain text
                break;
            case State::CellStart:
                if (c == QLatin1Char('"')) {
                    state = State::Quoted;
                    continue;
                }
                state = State::Plain;
                break;
            case State::Plain:
                break;
        }
        if (c == separator) {
            endCell();
        } else if (const qsizetype end = platform::text::lineEndAt(text, i); end > 0) {
            endRow();
            i += end - 1;
        } else {
            cell += c;
        }
    }
    if (state != State::CellStart || !cell.isEmpty() || !cells.isEmpty()) endRow();
    return rows;
}

}  // namespace

bool ReadV1GridText(const QByteArray& bytes, GridText& out) {
    out = GridText{};
    // The one reader of outside text first: a UTF-16 save is text, not the binary form.
    bool utf8 = false;
    const QByteArray plain = platform::text::readOutsideBytes(bytes, &utf8);
    if (looksBinary(plain)) return false;
    const QString text = platform::text::decodeOutsideBytes(plain, utf8);
    qsizetype firstLineEnd = 0;
    while (firstLineEnd < text.size() && platform::text::lineEndAt(text, firstLineEnd) == 0)
        ++firstLineEnd;
    const QChar separator =
        text.left(firstLineEnd).contains(QLatin1Char('\t')) ? QLatin1Char('\t') : QLatin1Char(',');
    QList<QStringList> rows = splitRows(text, separator);
    if (rows.isEmpty()) return true;
    out.headers = rows.takeFirst();
    // Blank lines at the end are no records.
    while (!rows.isEmpty() && rows.back().size() == 1 && rows.back().front().trimmed().isEmpty())
        rows.removeLast();
    out.rows = std::move(rows);
    return true;
}

}  // namespace v1import
