#pragma once
// The spreadsheet the group import reads: the cells of its first worksheet, as text, by column
// and row. The file is read whole when it is opened, so reading a cell never fails and never
// touches the file again.
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <vector>

namespace sheaflow {

// A cell made by a formula whose value the file does not hold (its writer stored none, or the
// workbook says its stored values are stale) and that is not of a form read here.
struct UnreadCell {
    int column = 0;
    int row = 0;
    QString formula;  // as the sheet shows it, with its "="
};

class ISpreadsheet {
public:
    virtual ~ISpreadsheet() = default;
    // Column and row count from 1 (column 1 is A); a cell outside the sheet is "".
    virtual QString cell(int column, int row) const = 0;
    // Whether the sheet hides the row (a filter, or the user): what the user does not see on
    // the sheet is not what they chose to import.
    virtual bool rowHidden(int row) const {
        (void)row;
        return false;
    }
    // The cells whose value is not known, in no particular order; each reads as "".
    virtual std::vector<UnreadCell> unreadCells() const { return {}; }
    // The cell at an address such as "AL1"; "" for an address that names no cell.
    QString value(QStringView address) const;
};

// Excel's limits: no sheet is larger, so nothing outside them is kept.
constexpr int MaxColumns = 16384;
constexpr int MaxRows = 1048576;
// The import can link columns A to AL only; no other column is kept.
constexpr int ColumnsRead = 38;
// Cells holding a value that a sheet may have, in any column: a contact list is far smaller,
// and a file beyond it is refused before it costs seconds and gigabytes.
constexpr qsizetype MaxCellsRead = 2'000'000;

constexpr long ErrFileNotFound = 53;
constexpr long ErrBadFileFormat = 321;
// Out of memory: a sheet beyond MaxCellsRead.
constexpr long ErrSheetTooLarge = 7;

// Throws platform::RuntimeError(ErrSheetTooLarge) saying the sheet holds more than `limit` of
// `what`.
[[noreturn]] void RefuseTooLarge(qsizetype limit, const QString& what);

// The cells of one worksheet; what every reader fills.
class SheetCells : public ISpreadsheet {
public:
    explicit SheetCells(qsizetype maxCellsRead = MaxCellsRead) : maxCellsRead_(maxCellsRead) {}
    QString cell(int column, int row) const override;
    // Cells outside the limits or beyond column AL are dropped; NULs are left out, and an empty
    // text stores nothing.
    // The cell with a value past the cap throws platform::RuntimeError(ErrSheetTooLarge).
    void set(int column, int row, const QString& text);
    qsizetype size() const { return cells_.size(); }
    bool rowHidden(int row) const override { return hiddenRows_.contains(row); }
    // Marks a row (from 1) as hidden; rows outside the sheet are ignored.
    void hideRow(int row);
    std::vector<UnreadCell> unreadCells() const override;
    // Marks a cell (within columns A to AL) as one whose value is not known.
    void markUnread(int column, int row, const QString& formula);

private:
    static quint64 key(int column, int row) {
        return (quint64(quint32(row)) << 16) | quint32(column);
    }
    QHash<quint64, QString> cells_;
    QSet<int> hiddenRows_;
    QHash<quint64, QString> unread_;
    qsizetype maxCellsRead_;
    qsizetype cellsRead_ = 0;
};

// Opens the file by what it holds: a zip (.xlsx), an OLE compound file (.xls); otherwise a
// file named .csv or .txt is read as text separated by the "," ";" or tab it uses (or names in
// a "sep=" first line). Throws platform::RuntimeError:
// 53 for a missing file, 321 for one that is not a spreadsheet this program reads, 7 for one
// beyond a limit (a text line of more fields than the reader counts among them).
std::unique_ptr<ISpreadsheet> OpenSpreadsheet(const QString& path);

std::unique_ptr<ISpreadsheet> OpenXls(const QString& path);
std::unique_ptr<ISpreadsheet> OpenXlsx(const QString& path);
std::unique_ptr<ISpreadsheet> OpenCsv(const QString& path);

// A number cell as its text: up to 15 significant digits, no exponent below 1E15, so a phone
// number stored as a number reads back as its digits (without the leading zero it never had).
QString NumberText(double value);

// A number cell as its number format shows it, where that format only places the digits of a
// whole number among fixed characters ("0000000000", "0000 000 000", "\"+61 \"000 000 000"): a
// phone number typed as a number keeps the leading zeros its column's format shows. Any other
// format (General, decimals, dates, conditions) gives NumberText.
QString FormattedNumberText(double value, QStringView formatCode);
// The format code of a format number the files leave out because the spreadsheet knows it; ""
// for those that are not whole-number formats.
QString BuiltInNumberFormat(int id);

// Column letters ("AL") to a column number from 1; 0 for an empty text, a character that is
// not a letter A to Z, or a column beyond the sheet.
int ColumnNumber(QStringView letters);

}  // namespace sheaflow
