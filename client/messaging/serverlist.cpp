#include "client/messaging/serverlist.h"

#include <QHostAddress>

#include "client/messaging/numbertext.h"

namespace MSMS {

std::optional<ServerSettings> ReadServerList(const QString& answer) {
    static const char* const labels[] = {"IP1 ", "PRT1 ", "IP2 ", "PRT2 ", "IP3 ", "PRT3 "};
    qsizetype at[6];
    for (int i = 0; i < 6; ++i) {
        at[i] = answer.indexOf(QLatin1String(labels[i]));
        if (at[i] < 0 || (i > 0 && at[i] <= at[i - 1])) return std::nullopt;
    }
    QString values[6];
    for (int i = 0; i < 6; ++i) {
        // The value runs from the label (without its blank) to the next label.
        const qsizetype from = at[i] + qstrlen(labels[i]) - 1;
        values[i] = i < 5 ? answer.mid(from, at[i + 1] - from) : answer.mid(from);
    }
    ServerSettings s;
    QString* hosts[3] = {&s.S1, &s.S2, &s.S3};
    qint32* ports[3] = {&s.P1, &s.P2, &s.P3};
    for (int slot = 0; slot < 3; ++slot) {
        const QString host = values[2 * slot].trimmed();
        const double port = LeadingNumber(values[2 * slot + 1]);
        // A service with fewer servers names the rest as unused (the unspecified address), as
        // the client's own default does; slot 1 must be a server.
        const bool unspecified = QHostAddress(host) == QHostAddress::AnyIPv4 ||
                                 QHostAddress(host) == QHostAddress::AnyIPv6;
        if (slot > 0 && unspecified) {
            *hosts[slot] = QStringLiteral("0.0.0.0");
            *ports[slot] = 0;
            continue;
        }
        if (unspecified) return std::nullopt;
        if (host.size() < 7 || host.size() > 255 || port < 1 || port > 65535) return std::nullopt;
        *hosts[slot] = host;
        *ports[slot] = ToInt32(port);
        if (*ports[slot] < 1 || *ports[slot] > 65535) return std::nullopt;
    }
    return s;
}

}  // namespace MSMS
