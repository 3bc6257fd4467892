/*
 * Keeps each row as a list of cell texts sized to the layout's column count, beside a key list
 * held at one entry per row. Every read and write checks row and column bounds, so access outside
 * the table reads an empty text or writes nothing.
 */
#include "client/appointments/AptDayArray.h"

#include <utility>

QString AptDayArray::cell(int column, int row) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return QString();
    return rows_[static_cast<std::size_t>(row)][column];
}

int AptDayArray::addRow() {
    QStringList cells;
    for (int i = 0; i < columnCount(); ++i) cells << QString();
    rows_.push_back(std::move(cells));
    keys_.emplace_back();
    return rowCount() - 1;
}

void AptDayArray::setCell(int column, int row, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    rows_[static_cast<std::size_t>(row)][column] = text;
}

int AptDayArray::takeRowsFrom(AptDayArray& filled) {
    if (filled.isEmpty()) return 0;
    layout_ = filled.layout_;
    rows_ = std::move(filled.rows_);
    keys_ = std::move(filled.keys_);
    // Pads the keys to one per row, so rowKey and setRowKey reach every row taken over.
    keys_.resize(rows_.size());
    filled.rows_.clear();
    filled.keys_.clear();
    return rowCount();
}

int AptDayArray::appendRow(const QStringList& cells) {
    const int row = addRow();
    // Cells beyond the column count fall to setCell's bound check, so six cells on a Standard
    // table keep their first five.
    for (int c = 0; c < cells.size(); ++c) setCell(c, row, cells[c]);
    return row;
}

QString AptDayArray::rowKey(int row) const {
    if (row < 0 || row >= static_cast<int>(keys_.size())) return QString();
    return keys_[static_cast<std::size_t>(row)];
}

void AptDayArray::setRowKey(int row, const QString& key) {
    if (row < 0 || row >= static_cast<int>(keys_.size())) return;
    keys_[static_cast<std::size_t>(row)] = key;
}
