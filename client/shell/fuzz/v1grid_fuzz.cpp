// libFuzzer target: the grid files of version 1 of the client.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/shell/v1gridfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    v1import::GridText grid;
    if (v1import::ReadV1GridText(bytes, grid)) {
        qsizetype cells = grid.headers.size();
        for (const QStringList& row : grid.rows) cells += row.size();
        // Every cell comes from at least one byte of separator or text, or is an empty cell
        // between separators: never more cells than bytes plus rows.
        if (cells > static_cast<qsizetype>(size) + grid.rows.size() + 1) abort();
    } else if (!grid.headers.isEmpty() || !grid.rows.isEmpty()) {
        abort();  // a refused file gives nothing
    }
    return 0;
}
