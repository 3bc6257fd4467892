/*
 * Splits the first line off what a connection has sent so far. The line is refused when no LF
 * arrives within MaxLineBytes, when the LF sits at MaxLineBytes or later, or when any byte is not
 * printable ASCII.
 */
#include "platform/ipc/channelline.h"

namespace platform::ipc {

ChannelLine ReadChannelLine(const QByteArray& received, bool ended) {
    const qsizetype lf = received.indexOf('\n');
    qsizetype end = lf;
    if (lf < 0) {
        if (received.size() >= MaxLineBytes) return {LineState::Refused, {}};
        if (!ended) return {LineState::Incomplete, {}};
        end = received.size();
    }
    // With MaxLineBytes at 64, an LF at index 63 (63 text bytes) passes; an LF at 64 is refused.
    if (lf >= MaxLineBytes) return {LineState::Refused, {}};
    QByteArray line = received.left(end);
    // A CR counts only right before the LF; one elsewhere fails the printable check below.
    if (line.endsWith('\r')) line.chop(1);
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E) return {LineState::Refused, {}};
    }
    return {LineState::Complete, QString::fromLatin1(line)};
}

}  // namespace platform::ipc
