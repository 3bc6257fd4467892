// Plain HTTP/1.1 over a socket of its own, directly or through an HTTP proxy, pumping the
// host's events while it waits; no TLS: an https URL fails with 153. A lean client for the
// benchmarks to measure the roads' exchange against, beside the full client the product uses.
#pragma once

#include <memory>

#include "acctlink/connection/httpexchange.h"

namespace testpeers::accounting {

class PlainHttpExchange : public acctlink::IHttpExchange {
public:
    int Perform(const acctlink::HttpRequest& request, acctlink::HttpResponse& response,
                std::string& errorText) override;
};

std::unique_ptr<acctlink::IHttpExchange> MakePlainHttpExchange();

}  // namespace testpeers::accounting
