/*
 * Prepares the client for HTTPS and passes the server-certificate decision to the owner given by
 * SetOwner.
 */
#include "acctlink/http/qbhttp.h"

namespace acctlink {

int CQBHttp::ResetForHttps() {
    const int r = Reset();
    SetDefaultScheme("https", 443);
    SetUrlPort(443);
    ProxyPort = 443;
    UseWinInet = false;
    UseWinInetCookies = true;
    return r;
}

int CQBHttp::FireSSLServerAuthentication(const char* certificate, int length, const char* subject,
                                         const char* issuer, const char* status, bool& accept) {
    // Without an owner, 0 is returned and accept keeps the value it came with.
    if (!owner_) return 0;
    return owner_->FireSSLServerAuthentication(certificate, length, subject, issuer, status, accept);
}

}  // namespace acctlink
