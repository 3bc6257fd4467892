// .xls: the binary workbook of the older spreadsheet versions, read with FreeXL.
#include <freexl.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "groupimport/spreadsheet.h"
#include "groupimport/xlsbook.h"
#include "platform/base/error.h"
#include "platform/base/safefile.h"

namespace sheaflow {

namespace {

QString cellText(const FreeXL_CellValue& v, QStringView format) {
    switch (v.type) {
        case FREEXL_CELL_INT:
            return FormattedNumberText(double(v.value.int_value), format);
        case FREEXL_CELL_DOUBLE:
            return FormattedNumberText(v.value.double_value, format);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
        case FREEXL_CELL_DATE:
        case FREEXL_CELL_DATETIME:
        case FREEXL_CELL_TIME:
            return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
        default:
            return QString();
    }
}

// The library's worksheets, matched to the workbook's own records by name. The library walks
// its list of sheets to find one, so a name is asked for only where a sheet is tried, and all
// of them at most once.
class LibrarySheets {
public:
    explicit LibrarySheets(const void* handle) : handle_(handle) {
        unsigned int count = 0;
        if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) == FREEXL_OK)
            count_ = int(std::min(count, 0x10000u));
    }

    QString name(int index) const {
        const char* name = nullptr;
        return index < count_ &&
                       freexl_get_worksheet_name(handle_, static_cast<unsigned short>(index),
                                                 &name) == FREEXL_OK &&
                       name
                   ? QString::fromUtf8(name)
                   : QString();
    }

    // The library's number of the sheet of that name, `place`th among the worksheets: the one
    // there when it bears the name, else the first of the name, else the one there.
    std::optional<unsigned short> find(const QString& sheetName, int place) {
        if (place < count_ && name(place) == sheetName) return static_cast<unsigned short>(place);
        if (!byName_) {
            byName_.emplace();
            for (int i = count_ - 1; i >= 0; --i)
                byName_->insert(name(i), static_cast<unsigned short>(i));
        }
        if (const auto found = byName_->constFind(sheetName); found != byName_->cend())
            return *found;
        if (place < count_) return static_cast<unsigned short>(place);
        return std::nullopt;
    }

private:
    const void* handle_;
    int count_ = 0;
    std::optional<QHash<QString, unsigned short>> byName_;
};

// A sheet to try: the library's number for it when known already, else its entry among the
// workbook's records and its place among the worksheets.
struct SheetToTry {
    std::optional<unsigned short> index;
    const xls::SheetEntry* entry = nullptr;
    int place = 0;
};

// The sheets to try, in order: the visible worksheets, as the .xlsx reader takes them. A
// workbook whose records cannot be read is tried from its first sheet.
std::vector<SheetToTry> sheetsToTry(const std::optional<xls::WorkbookGlobals>& globals,
                                    LibrarySheets& library) {
    std::vector<SheetToTry> order;
    if (globals) {
        int place = -1;
        for (const xls::SheetEntry& sheet : globals->sheets) {
            if (!sheet.worksheet) continue;
            ++place;
            if (sheet.visible) order.push_back({std::nullopt, &sheet, place});
        }
    }
    if (order.empty()) {
        const xls::SheetEntry* entry = nullptr;
        if (globals) {
            const QString first = library.name(0);
            for (const xls::SheetEntry& sheet : globals->sheets)
                if (sheet.worksheet && sheet.name == first) {
                    entry = &sheet;
                    break;
                }
        }
        order.push_back({0, entry, 0});
    }
    return order;
}

}  // namespace

std::unique_ptr<ISpreadsheet> OpenXls(const QString& path) {
    const auto fail = [&](const QString& why) {
        throw platform::RuntimeError(ErrBadFileFormat,
                                     QStringLiteral("%1 cannot be read as a spreadsheet: %2")
                                         .arg(QDir::toNativeSeparators(path), why));
    };
    QByteArray bytes;
    {
        QFile file(path);
        QString why;
        if (file.open(QIODevice::ReadOnly) &&
            !platform::files::readWhole(file, std::numeric_limits<qint64>::max(), &bytes, &why))
            throw platform::RuntimeError(platform::err::Unspecified,
                                         QStringLiteral("%1 could not be read: %2")
                                             .arg(QDir::toNativeSeparators(path), why));
    }
    // A workbook saved with a password to open is this kind of file whatever its format: the
    // package inside is encrypted, and only the password would tell what it is.
    if (xls::CompoundStream(bytes, QStringLiteral("EncryptedPackage")))
        fail(QStringLiteral("it is protected by a password"));
    // The library tells neither which sheets are hidden nor how a number is formatted: the
    // workbook's own records do. An .xls saved with a password to open keeps its records
    // scrambled after a FILEPASS record, which the library reads as a workbook of no sheets.
    std::optional<QByteArray> workbook = xls::CompoundStream(bytes, QStringLiteral("Workbook"));
    if (!workbook) workbook = xls::CompoundStream(bytes, QStringLiteral("Book"));
    if (workbook && xls::ProtectedByPassword(*workbook))
        fail(QStringLiteral("it is protected by a password"));
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    // Closed however the reading ends, a sheet refused as too large included.
    const std::unique_ptr<const void, int (*)(const void*)> closer(handle, freexl_close);
    if (opened != FREEXL_OK)
        fail(QStringLiteral("it is not a workbook this program reads (%1)").arg(opened));
    unsigned int password = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        fail(QStringLiteral("it is protected by a password"));
    const QByteArray stream = workbook.value_or(QByteArray());
    std::optional<xls::WorkbookGlobals> globals;
    if (workbook) globals = xls::ReadGlobals(stream);
    LibrarySheets library(handle);
    std::unique_ptr<SheetCells> first;
    // The library's sheet `index`, its number formats from `entry`'s records; nothing when the
    // library cannot take it.
    const auto read = [&](unsigned short index,
                          const xls::SheetEntry* entry) -> std::unique_ptr<SheetCells> {
        if (freexl_select_active_worksheet(handle, index) != FREEXL_OK) {
            if (!first && index == 0) fail(QStringLiteral("it holds no worksheet"));
            return nullptr;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            fail(QStringLiteral("its first worksheet cannot be read"));
        QHash<quint64, quint16> formats;
        if (entry)
            formats = xls::NumberCellFormats(stream, entry->offset, ColumnsRead,
                                             globals->cellFormats, MaxCellsRead);
        auto cells = std::make_unique<SheetCells>();
        if (entry)
            for (const quint16 r : xls::HiddenRows(stream, entry->offset))
                cells->hideRow(int(r) + 1);
        for (unsigned int r = 0; r < rows && r < unsigned(MaxRows); ++r) {
            for (unsigned short c = 0; c < columns && c < ColumnsRead; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) continue;
                const auto xf = formats.constFind((quint64(r) << 16) | c);
                cells->set(
                    int(c) + 1, int(r) + 1,
                    cellText(v, xf == formats.cend() ? QStringView()
                                                     : QStringView(globals->cellFormats.at(*xf))));
            }
        }
        return cells;
    };
    const std::vector<SheetToTry> order = sheetsToTry(globals, library);
    // Sheets whose records hold nothing to show are tried last, and only for a sheet to give
    // when none holds cells: each sheet the library is asked for costs as long as the
    // workbook's sheets are many.
    for (const bool withValues : {true, false}) {
        for (const SheetToTry& sheet : order) {
            if (sheet.entry && xls::SheetHoldsValues(stream, sheet.entry->offset) != withValues)
                continue;
            if (!withValues && first) break;
            const std::optional<unsigned short> index =
                sheet.index ? sheet.index : library.find(sheet.entry->name, sheet.place);
            if (!index) continue;
            std::unique_ptr<SheetCells> cells = read(*index, sheet.entry);
            if (!cells) continue;
            if (cells->size() > 0) return cells;
            if (!first) first = std::move(cells);
        }
    }
    if (!first) fail(QStringLiteral("it holds no worksheet"));
    return first;
}

}  // namespace sheaflow
