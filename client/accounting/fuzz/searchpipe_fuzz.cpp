// The search host's output is read as a peer's: any bytes, in pieces of any size, read within
// the caps or refused; what is read is whole messages whose fields keep their caps. The request
// reader takes any line.
#include <QByteArray>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "client/accounting/searchpipe.h"

namespace sp = accounting::searchpipe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    const auto n = static_cast<qsizetype>(size);
    // The first byte sets the piece size and a small total, so the caps are reached.
    const qsizetype piece = n > 0 ? 1 + data[0] % 64 : 1;
    sp::Reader reader(n > 1 ? 16 + data[1] * 8 : sp::TotalCap);
    std::vector<sp::Message> messages;
    bool ok = true;
    for (qsizetype i = 0; i < n && ok; i += piece)
        ok = reader.feed(bytes + i, std::min(piece, n - i), messages);
    if (ok != reader.fault().isEmpty()) std::abort();
    if (reader.fault().size() > 200) std::abort();
    int done = 0;
    for (const sp::Message& m : messages) {
        for (const QString& f : m.fields)
            if (f.size() > sp::FieldCap) std::abort();
        if (m.kind == sp::Message::Row && m.fields.size() != 7) std::abort();
        if (m.kind == sp::Message::Done) ++done;
        else if (done) std::abort();  // nothing after the end
    }
    // What a row writes, the reader reads back the same.
    const QString text = QString::fromUtf8(QByteArray(bytes, n)).left(sp::FieldCap);
    const QByteArray line = sp::rowLine({text, text});
    sp::Reader again;
    messages.clear();
    if (!again.feed(line.constData(), line.size(), messages) || messages.size() != 1 ||
        messages[0].fields.value(0) != QString::fromUtf8(text.toUtf8()))
        std::abort();
    sp::Request request;
    sp::readRequest(QByteArray(bytes, n), request);
    const QByteArray asked = sp::requestLine(1, 2, text, text);
    if (!sp::readRequest(asked.chopped(1), request) ||
        request.connection != QString::fromUtf8(text.toUtf8()))
        std::abort();
    if (!sp::readRequest(sp::testRequestLine(text).chopped(1), request) || !request.test ||
        request.connection != QString::fromUtf8(text.toUtf8()))
        std::abort();
    return 0;
}
