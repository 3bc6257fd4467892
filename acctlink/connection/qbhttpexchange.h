// The exchange the connection uses by default: the full HTTP client (TLS, proxies, tunnels,
// content decoding) behind the roads' narrow interface.
#pragma once

#include "acctlink/connection/httpexchange.h"

namespace acctlink {

std::unique_ptr<IHttpExchange> MakeQBHttpExchange();

}  // namespace acctlink
