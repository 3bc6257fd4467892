// The events a component raises for its host: errors, warnings, progress texts and the server
// certificate check. The control that embeds a component connects its event part here; every
// argument is passed by pointer so a host's answer (the certificate's acceptance) comes back.
#pragma once

namespace acctlink {

class CConfigObject;

class CEventSink {
public:
    virtual ~CEventSink() = default;
    // The code page of the texts of the next event.
    virtual void SetContext(int codePage) = 0;
    virtual int Error(int* code, const char** text) = 0;
    virtual int SSLServerAuthentication(const char** certificate, int* count, const char** subject,
                                        const char** issuer, const char** status, int* accept) = 0;
    virtual int SSLStatus(const char** text) = 0;
    virtual int Status(const char** text) = 0;
    virtual int Warning(int* code, const char** text) = 0;
};

// The component side: each does nothing without a sink, and returns 0 whatever the host did.
int FireError(CConfigObject& component, int code, const char* text);
int FireWarning(CConfigObject& component, int code, const char* text);
int FireStatus(CConfigObject& component, const char* text);
int FireSSLStatus(CConfigObject& component, const char* text);
// `accept` holds the component's verdict and comes back as 1 or 0 after the host's answer.
int FireSSLServerAuthentication(CConfigObject& component, const char* certificate, int count,
                                const char* subject, const char* issuer, const char* status,
                                int* accept);

}  // namespace acctlink
