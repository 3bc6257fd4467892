// Feeds outside bytes to the .xlsx part readers: the first byte picks the part (or a number
// format), the rest is its XML. Damaged input may throw the reader's format error (or, past the cap
// of cells, its size error), and nothing else may happen.
#include <cstddef>
#include <cstdint>

#include "groupimport/xlsxparse.h"
#include "platform/base/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const QByteArray xml(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    try {
        switch (data[0] % 5) {
            case 0: {
                const QStringList strings = sheaflow::xlsx::ParseSharedStrings(xml);
                sheaflow::SheetCells cells;
                sheaflow::xlsx::ParseSheet(xml, strings, cells);
                break;
            }
            case 1: {
                // A small cap, so the fuzzer reaches it.
                sheaflow::SheetCells cells(50);
                sheaflow::xlsx::ParseSheet(xml, {QStringLiteral("a"), QStringLiteral("b")}, cells);
                (void)cells.value(u"AL1");
                break;
            }
            case 2:
                for (const QString& id : sheaflow::xlsx::VisibleSheetRelationships(xml)) {
                    QString type;
                    (void)sheaflow::xlsx::RelationshipTarget(xml, id, QStringLiteral("/x"), &type);
                }
                break;
            case 3: {
                const QStringList formats = sheaflow::xlsx::ParseCellFormats(xml);
                sheaflow::SheetCells cells;
                sheaflow::xlsx::ParseSheet(xml, {}, cells, formats);
                break;
            }
            default: {
                const QString text = QString::fromUtf8(xml);
                (void)sheaflow::xlsx::DecodeEscapes(text);
                for (const double v : {412000001.0, -5.0, 0.0, 3.5})
                    (void)sheaflow::FormattedNumberText(v, text);
                break;
            }
        }
    } catch (const platform::RuntimeError& e) {
        if (e.number() != sheaflow::ErrBadFileFormat && e.number() != sheaflow::ErrSheetTooLarge)
            __builtin_trap();
    }
    return 0;
}
