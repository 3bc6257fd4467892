// The checksum of the AcctSync export document, also sent with every Remote Connector request:
// both ends must compute it with the same key table.
#pragma once

#include <cstdint>

namespace acctlink {

int32_t AcctSyncChecksum(const char* text);

}  // namespace acctlink
