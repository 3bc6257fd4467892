#pragma once
// The service's answer to request 05: where its three servers are.
#include <QString>
#include <optional>

#include "client/messaging/servicesettings.h"

namespace MSMS {

// The six values of an answer "05 Ok IP1 host PRT1 port IP2 ... PRT3 port". Nothing when a
// label is missing or out of order, a host is not 7 to 255 characters or a port is not 1 to
// 65535, or slot 1 names the unspecified address: such a list must not move the account's
// traffic anywhere. Slots 2 and 3 naming it come back as 0.0.0.0 port 0.
std::optional<ServerSettings> ReadServerList(const QString& answer);

}  // namespace MSMS
