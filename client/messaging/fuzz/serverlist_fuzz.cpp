// libFuzzer target of the server list answer: any text is read without fault, and a list that
// is taken never names a server that cannot be one.
#include <QHostAddress>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/messaging/serverlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto list = MSMS::ReadServerList(answer);
    if (!list) return 0;
    const QString hosts[3] = {list->S1, list->S2, list->S3};
    const qint32 ports[3] = {list->P1, list->P2, list->P3};
    for (int slot = 0; slot < 3; ++slot) {
        const bool unused = hosts[slot] == QLatin1String("0.0.0.0") && ports[slot] == 0;
        if (unused && slot > 0) continue;
        const QHostAddress address(hosts[slot]);
        if (hosts[slot].size() < 7 || hosts[slot].size() > 255 || ports[slot] < 1 ||
            ports[slot] > 65535 || address == QHostAddress::AnyIPv4 ||
            address == QHostAddress::AnyIPv6)
            std::abort();
    }
    return 0;
}
