#pragma once
// The parts of an .xlsx package the import reads, parsed from their XML: the workbook's first
// sheets, the package relationships, the shared strings and one worksheet's cells. Input is
// outside data: damaged XML throws platform::RuntimeError(ErrBadFileFormat), never more. The
// parts that may be large are read from a device as they are parsed, never held whole.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QIODevice;

#include "groupimport/spreadsheet.h"

namespace sheaflow::xlsx {

// The relationship ids of the sheets listed in xl/workbook.xml that are not hidden, in the
// workbook's order (chart sheets among them: their relationship's type tells them apart).
QStringList VisibleSheetRelationships(const QByteArray& workbookXml);

// Whether xl/workbook.xml says the values its cells store are to be calculated again when it
// is opened (calcPr fullCalcOnLoad): a writer that cannot calculate stores 0 or nothing.
bool ValuesCalculatedOnLoad(const QByteArray& workbookXml);

// The target of relationship `id`, or of the first relationship whose type ends in
// `typeSuffix` (when `id` is empty), in a .rels part; "" when there is none. `type` gets the
// relationship's type when given.
QString RelationshipTarget(const QByteArray& relsXml, const QString& id,
                           const QString& typeSuffix = QString(), QString* type = nullptr);

// Nesting far beyond any part's (a cell's inline text is seven deep); deeper XML is refused as
// damaged.
constexpr int MaxXmlDepth = 100;

// The strings of xl/sharedStrings.xml in order; rich-text runs are joined, phonetic runs left
// out. A table of more than `maxStrings` is refused with ErrSheetTooLarge: a sheet cannot use
// more texts than it has filled cells.
QStringList ParseSharedStrings(const QByteArray& xml, qsizetype maxStrings = MaxCellsRead);
QStringList ParseSharedStrings(QIODevice* xml, qsizetype maxStrings = MaxCellsRead);

// Cell formats beyond Excel's own limit of 64,000 are refused with ErrSheetTooLarge.
constexpr qsizetype MaxCellFormats = 65536;

// The number format code of each cell format of xl/styles.xml (a cell's "s" counts them from
// 0), in order; "" for General and the built-in formats that are not whole-number formats.
QStringList ParseCellFormats(const QByteArray& stylesXml);

// The cells of a worksheet part into `cells`: numbers as their format shows them (see
// FormattedNumberText; `cellFormats` from ParseCellFormats), booleans as "True" or "False",
// shared strings looked up (an index outside the table gives ""). Rows the sheet hides are
// marked hidden, and with the sheet's rows hidden by default (sheetFormatPr zeroHeight) every
// row not written as shown. A formula whose value is absent, or stale (`staleValues`), is
// worked out where it is of a simple form (see EvaluateFormula); otherwise its cell is marked
// unread.
void ParseSheet(const QByteArray& xml, const QStringList& sharedStrings, SheetCells& cells,
                const QStringList& cellFormats = {}, bool staleValues = false);
void ParseSheet(QIODevice* xml, const QStringList& sharedStrings, SheetCells& cells,
                const QStringList& cellFormats = {}, bool staleValues = false);

// The text of a formula of a simple form: cell references of this sheet ("A2", "$B$2"), text in
// quotes, whole numbers, joined by "&" or by CONCATENATE / CONCAT. `cellText` gives a
// referenced cell's text, or nothing when that is not known. Nothing for any other form.
std::optional<QString> EvaluateFormula(
    QStringView formula,
    const std::function<std::optional<QString>(int column, int row)>& cellText);

// Text as the package stores it, with the "_xHHHH_" escapes of control characters undone.
QString DecodeEscapes(const QString& text);

}  // namespace sheaflow::xlsx
