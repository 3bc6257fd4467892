#include <QLocale>
#include <cmath>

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

void SheetCells::set(int column, int row, const QString& text) {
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
