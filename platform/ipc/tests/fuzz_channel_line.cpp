// libFuzzer target: whatever a connection sends, the channel reads at most one short printable
// line and never more than its limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ipc/channelline.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray received(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const bool ended : {false, true}) {
        const auto line = platform::ipc::ReadChannelLine(received, ended);
        if (line.state != platform::ipc::LineState::Complete) continue;
        if (line.text.size() >= platform::ipc::MaxLineBytes) std::abort();
        for (const QChar c : line.text)
            if (c.unicode() < 0x20 || c.unicode() > 0x7E) std::abort();
        if (!received.startsWith(line.text.toLatin1())) std::abort();
    }
    return 0;
}
