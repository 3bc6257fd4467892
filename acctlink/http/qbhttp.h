#pragma once
// The HTTP object the record objects' transports create, one per request: the client with
// the system-library road switched off (its flags are only stored), prepared for HTTPS, that
// hands the server-certificate decision to the record object that owns it.
#include "acctlink/http/httpclient.h"

namespace acctlink {

// What the owning record object offers: the decision on a server certificate.
class CSslAuthOwner {
public:
    virtual int FireSSLServerAuthentication(const char* certificate, int length,
                                            const char* subject, const char* issuer,
                                            const char* status, bool& accept) = 0;

protected:
    ~CSslAuthOwner() = default;
};

class CHttpWinInetClient : public CHttpClient {
public:
    ~CHttpWinInetClient() override = default;
    // The system-library road does not exist here: every action runs on the socket road.
    int DoAction(int action) override { return CHttpClient::DoAction(action); }

    bool UseWinInet = false;
    bool UseWinInetCookies = false;
};

class CQBHttp : public CHttpWinInetClient {
public:
    // Reset, then https with port 443 as the default, the proxy port 443.
    int ResetForHttps();
    void SetOwner(CSslAuthOwner* owner) { owner_ = owner; }
    CSslAuthOwner* Owner() const { return owner_; }

    int FireSSLServerAuthentication(const char* certificate, int length, const char* subject,
                                    const char* issuer, const char* status,
                                    bool& accept) override;

private:
    CSslAuthOwner* owner_ = nullptr;
};

}  // namespace acctlink
