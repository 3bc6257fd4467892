#pragma once
// What the .xls library does not tell: which sheets of the binary workbook are hidden and which
// number format each number cell shows. Both are read from the workbook's own records: the
// sheet list (BOUNDSHEET), the formats (FORMAT, XF) and the number cells of one sheet. The file
// is outside data: anything that does not hold together gives nothing, never more.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace sheaflow::xls {

// The bytes of the stream of that name among an OLE compound file's own (its root storage's,
// not an embedded object's); nothing when the file is no compound file, has no such stream or
// its sector chains do not hold together.
std::optional<QByteArray> CompoundStream(const QByteArray& file, const QString& name);

struct SheetEntry {
    QString name;
    bool worksheet = false;  // not a chart, macro or module sheet
    bool visible = false;    // neither hidden nor very hidden
    quint32 offset = 0;      // where its records begin in the workbook stream
};

struct WorkbookGlobals {
    std::vector<SheetEntry> sheets;  // in the workbook's order
    // The number format code of each cell format (a cell's XF index counts them from 0); ""
    // for General and the built-in formats that are not whole-number formats.
    QStringList cellFormats;
};

// The sheet list and cell formats of a BIFF8 (or BIFF5) workbook stream; nothing when the
// stream does not begin as a workbook.
std::optional<WorkbookGlobals> ReadGlobals(const QByteArray& stream);

// Whether the workbook stream's records are encrypted with a password to open (a FILEPASS
// record among its globals).
bool ProtectedByPassword(const QByteArray& stream);

// The cell format of every number cell of the sheet whose records begin at `offset`, in
// columns below `columns`, keyed by (row << 16 | column), both from 0; only cells whose
// format is not "" in `cellFormats` are kept. At most `maxCells` are kept: a sheet with more
// throws platform::RuntimeError(ErrSheetTooLarge) as its cells would.
QHash<quint64, quint16> NumberCellFormats(const QByteArray& stream, quint32 offset, int columns,
                                          const QStringList& cellFormats, qsizetype maxCells);

// The rows (from 0) that the sheet whose records begin at `offset` hides, by a filter or by
// hand (a ROW record of zero height).
std::vector<quint16> HiddenRows(const QByteArray& stream, quint32 offset);

// Whether the sheet whose records begin at `offset` holds a cell that can show something (a
// number, text, formula, truth value or error): one that does not has nothing to read.
bool SheetHoldsValues(const QByteArray& stream, quint32 offset);

}  // namespace sheaflow::xls
