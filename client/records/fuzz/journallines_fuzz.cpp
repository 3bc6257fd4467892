// libFuzzer target of the journal's reader: any bytes, as a journal left by any version, cut by
// a kill or spoilt on the disk, must split into lines and rows without fault, and what it takes
// as a row must be one the replay can write as it stands, however the text is cut into the
// pieces it is read in.
#include <QJsonValue>
#include <algorithm>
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

// Read a piece at a time, as a replay reads a journal, the text gives the same lines as whole;
// the pieces' lengths come from the text itself.
void readInPieces(const QByteArray& text, const QList<QByteArray>& whole) {
    QList<QByteArray> lines;
    const auto take = [&lines](const QByteArray& line) { lines << line; };
    records::journal::LineSplitter splitter;
    qsizetype at = 0;
    for (qsizetype step = 0; at < text.size(); ++step) {
        const auto n = std::min<qsizetype>(
            text.size() - at, 1 + static_cast<unsigned char>(text[step % text.size()]) % 97);
        splitter.feed(text.constData() + at, n, take);
        at += n;
    }
    splitter.end(take);
    if (lines != whole) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QList<QByteArray> whole = records::journal::LinesOf(text);
    readInPieces(text, whole);
    for (const QByteArray& line : whole) {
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
