#pragma once
// The grid files of version 1 of the client (address book, replies, sent messages) in the grid
// control's text save forms: a header row first, then one record a row, cells separated by TAB
// or by commas, cells in double quotes holding separators, doubled quotes and line breaks, read
// as records::CsvRecords reads every such file (its separator found from the first rows). The
// control's binary form is not described anywhere we can read, so a file in it is recognised and
// refused rather than guessed at.
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace v1import {

struct GridText {
    QStringList headers;      // row 0
    QList<QStringList> rows;  // rows 1 to the last
};

// False when the bytes are not a text form (a NUL or other control bytes: the binary form).
bool ReadV1GridText(const QByteArray& bytes, GridText& out);

}  // namespace v1import
