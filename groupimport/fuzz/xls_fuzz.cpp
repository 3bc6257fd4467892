// Feeds outside bytes to the .xls record readers: the first byte picks whether the rest is a
// whole compound file or a workbook stream alone. Whatever does not hold together gives
// nothing, a sheet beyond the small cap here its size error, and nothing else may happen.
#include <cstddef>
#include <cstdint>

#include "groupimport/spreadsheet.h"
#include "groupimport/xlsbook.h"
#include "platform/base/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray input(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    std::optional<QByteArray> stream = input;
    if (data[0] % 2 == 0) {
        stream = sheaflow::xls::CompoundStream(input, QStringLiteral("Workbook"));
        if (!stream) return 0;
    }
    const std::optional<sheaflow::xls::WorkbookGlobals> globals =
        sheaflow::xls::ReadGlobals(*stream);
    if (!globals) return 0;
    try {
        for (const sheaflow::xls::SheetEntry& sheet : globals->sheets) {
            const QHash<quint64, quint16> formats = sheaflow::xls::NumberCellFormats(
                *stream, sheet.offset, sheaflow::ColumnsRead, globals->cellFormats, 50);
            for (const quint16 xf : formats)
                (void)sheaflow::FormattedNumberText(412000001, globals->cellFormats.at(xf));
        }
    } catch (const platform::RuntimeError& e) {
        if (e.number() != sheaflow::ErrSheetTooLarge) __builtin_trap();
    }
    return 0;
}
