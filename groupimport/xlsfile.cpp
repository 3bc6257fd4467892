// .xls: the binary workbook of the older spreadsheet versions, read with FreeXL.
#include <freexl.h>

#include <QDir>
#include <QFile>
#include <optional>
#include <vector>

#include "groupimport/spreadsheet.h"
#include "groupimport/xlsbook.h"
#include "platform/base/error.h"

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

// A workbook's sheets as the library counts them (its worksheets), to be found by name.
QStringList libraryNames(const void* handle) {
    QStringList names;
    unsigned int count = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) return names;
    for (unsigned int i = 0; i < count && i <= 0xFFFF; ++i) {
        const char* name = nullptr;
        names << (freexl_get_worksheet_name(handle, static_cast<unsigned short>(i), &name) ==
                              FREEXL_OK &&
                          name
                      ? QString::fromUtf8(name)
                      : QString());
    }
    return names;
}

// The library's numbers of the sheets to try, in order: the visible worksheets, as the .xlsx
// reader takes them. A workbook whose records cannot be read is tried from its first sheet.
std::vector<unsigned short> sheetsToRead(const void* handle,
                                         const std::optional<xls::WorkbookGlobals>& globals) {
    std::vector<unsigned short> order;
    if (globals) {
        const QStringList names = libraryNames(handle);
        int worksheet = -1;  // the sheet's place among the worksheets
        for (const xls::SheetEntry& sheet : globals->sheets) {
            if (!sheet.worksheet) continue;
            ++worksheet;
            if (!sheet.visible) continue;
            qsizetype index = names.indexOf(sheet.name);
            if (index < 0 && worksheet < names.size()) index = worksheet;
            if (index >= 0) order.push_back(static_cast<unsigned short>(index));
        }
    }
    if (order.empty()) order.push_back(0);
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
        if (file.open(QIODevice::ReadOnly)) bytes = file.readAll();
    }
    // A workbook saved with a password to open is this kind of file whatever its format: the
    // package inside is encrypted, and only the password would tell what it is.
    if (xls::CompoundStream(bytes, QStringLiteral("EncryptedPackage")))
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
    // The library tells neither which sheets are hidden nor how a number is formatted: the
    // workbook's own records do.
    std::optional<QByteArray> workbook = xls::CompoundStream(bytes, QStringLiteral("Workbook"));
    if (!workbook) workbook = xls::CompoundStream(bytes, QStringLiteral("Book"));
    const QByteArray stream = workbook.value_or(QByteArray());
    std::optional<xls::WorkbookGlobals> globals;
    if (workbook) globals = xls::ReadGlobals(stream);
    const auto entryOf = [&](unsigned short index) -> const xls::SheetEntry* {
        if (!globals) return nullptr;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, index, &name) != FREEXL_OK || !name) return nullptr;
        for (const xls::SheetEntry& sheet : globals->sheets)
            if (sheet.worksheet && sheet.name == QString::fromUtf8(name)) return &sheet;
        return nullptr;
    };
    std::unique_ptr<SheetCells> first;
    for (const unsigned short index : sheetsToRead(handle, globals)) {
        if (freexl_select_active_worksheet(handle, index) != FREEXL_OK) {
            if (!first && index == 0) fail(QStringLiteral("it holds no worksheet"));
            continue;
        }
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            fail(QStringLiteral("its first worksheet cannot be read"));
        QHash<quint64, quint16> formats;
        if (const xls::SheetEntry* entry = entryOf(index))
            formats = xls::NumberCellFormats(stream, entry->offset, ColumnsRead,
                                             globals->cellFormats, MaxCellsRead);
        auto cells = std::make_unique<SheetCells>();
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
        if (cells->size() > 0) return cells;
        if (!first) first = std::move(cells);
    }
    if (!first) fail(QStringLiteral("it holds no worksheet"));
    return first;
}

}  // namespace sheaflow
