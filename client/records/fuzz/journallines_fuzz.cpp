// libFuzzer target of the journal's reader: any bytes, as a journal left by any version, cut by
// a kill or spoilt on the disk, must split into lines and rows without fault, and what it takes
// as a row must be one the replay can write as it stands.
#include <QJsonValue>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "client/records/journallines.h"

namespace {

bool fits32(const QJsonValue& v) {
    const double d = v.toDouble();
    return v.isDouble() && d == std::trunc(d) && d >= std::numeric_limits<qint32>::min() &&
           d <= std::numeric_limits<qint32>::max();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& line : records::journal::LinesOf(text)) {
        if (line.isEmpty() || line.contains('\n') || line.contains('\0') ||
            line.trimmed().isEmpty())
            std::abort();
        const std::optional<records::journal::Row> row = records::journal::RowOf(line);
        if (!row) continue;
        // Numbered in a run, or not at all.
        if (row->run.isEmpty() != (row->seq == 0) || row->seq < 0) std::abort();
        const char* const numbers[] = {"account", "subAccount",
                                       row->sent ? "msgId" : "repliedToMsgId",
                                       row->sent ? "contactId" : "account"};
        for (const char* key : numbers)
            if (!fits32(row->o.value(QLatin1String(key)))) std::abort();
        if (row->sent && row->o.value(QStringLiteral("msgId")).toInt() == 0 &&
            row->o.value(QStringLiteral("toPhone")).toString().isEmpty())
            std::abort();
        if (records::journal::LineRun(line) != records::journal::LineRun(line)) std::abort();
    }
    return 0;
}
