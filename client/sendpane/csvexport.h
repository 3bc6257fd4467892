#pragma once
// The grids' export: comma-separated text as RFC 4180 writes it, so a cell holding a comma, a
// quote or a line break reads back whole in any spreadsheet.
#include <QString>
#include <QStringList>

namespace sendpane {

class HistoryGrid;

// One record: a field is quoted (its quotes doubled) when it holds a comma, a quote, CR or LF.
QString CsvRecord(const QStringList& fields);

// Writes the heading and every row of the grid (all columns but the empty fixed column 0),
// records ended by CR LF, in UTF-8, as `name` in the working folder: a private file written
// under a temporary name and renamed into place, so a failed export never leaves half a file
// and a link put under the name is replaced, not followed. False with the reason in `why`.
bool ExportGrid(const HistoryGrid& grid, const QString& name, QString* why);

// The same, written on a thread of its own while the window answers, with a box that counts
// the rows written and can stop them (`cancelled`: stopped so, nothing saved).
bool ExportGridAside(const HistoryGrid& grid, const QString& name, QString* why,
                     bool* cancelled);

// The dated export name: prefix, the day as "yy-MM-dd" and ".csv".
QString ExportFileName(const QString& prefix, const QDate& day);

// Exports the grid into the current folder under the dated name and says where it went (or
// why it could not).
void ExportGridAndSay(const HistoryGrid& grid, const QString& prefix);

}  // namespace sendpane
