#include "client/shell/v1gridfile.h"

#include <QBuffer>

#include "client/records/csvrecords.h"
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

}  // namespace

bool ReadV1GridText(const QByteArray& bytes, GridText& out) {
    out = GridText{};
    // The one reader of outside text first: a UTF-16 save is text, not the binary form.
    const QByteArray plain = platform::text::readOutsideBytes(bytes, nullptr);
    if (looksBinary(plain)) return false;
    // The CSV reader reads the rows, the separator and the quotes as it does every such file.
    QByteArray copy = bytes;
    QBuffer device(&copy);
    device.open(QIODevice::ReadOnly);
    records::CsvRecords reader(&device);
    QString separator;
    if (!reader.findSeparator(separator)) return true;
    QList<QStringList> rows;
    for (;;) {
        const records::CsvRecords::Result r = reader.next(separator);
        if (r == records::CsvRecords::Result::TooManyFields) continue;
        if (r != records::CsvRecords::Result::Record) break;
        QStringList cells;
        for (int i = 0; i < reader.fieldCount(); ++i) cells << reader.field(i);
        // A blank line is a row of one empty cell, as the grid saved it.
        if (cells.isEmpty()) cells << QString();
        rows << cells;
    }
    if (rows.isEmpty()) return true;
    out.headers = rows.takeFirst();
    // Blank lines at the end are no records.
    while (!rows.isEmpty() && rows.back().size() == 1 && rows.back().front().trimmed().isEmpty())
        rows.removeLast();
    out.rows = std::move(rows);
    return true;
}

}  // namespace v1import
