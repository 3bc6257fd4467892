// .xls: the binary workbook of the older spreadsheet versions, read with FreeXL.
#include <freexl.h>

#include <QDir>
#include <QFile>

#include "groupimport/spreadsheet.h"
#include "platform/base/error.h"

namespace sheaflow {

namespace {

QString cellText(const FreeXL_CellValue& v) {
    switch (v.type) {
        case FREEXL_CELL_INT:
            return QString::number(v.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return NumberText(v.value.double_value);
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

}  // namespace

std::unique_ptr<ISpreadsheet> OpenXls(const QString& path) {
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    const auto fail = [&](const QString& why) {
        if (handle) freexl_close(handle);
        throw platform::RuntimeError(ErrBadFileFormat,
                                     QStringLiteral("%1 cannot be read as a spreadsheet: %2")
                                         .arg(QDir::toNativeSeparators(path), why));
    };
    if (opened != FREEXL_OK)
        fail(QStringLiteral("it is not a workbook this program reads (%1)").arg(opened));
    unsigned int password = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK &&
        password == FREEXL_BIFF_OBFUSCATED)
        fail(QStringLiteral("it is protected by a password"));
    if (freexl_select_active_worksheet(handle, 0) != FREEXL_OK)
        fail(QStringLiteral("it holds no worksheet"));
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
        fail(QStringLiteral("its first worksheet cannot be read"));
    auto cells = std::make_unique<SheetCells>();
    for (unsigned int r = 0; r < rows && r < unsigned(MaxRows); ++r) {
        for (unsigned short c = 0; c < columns && c < ColumnsRead; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) continue;
            cells->set(int(c) + 1, int(r) + 1, cellText(v));
        }
    }
    freexl_close(handle);
    return cells;
}

}  // namespace sheaflow
