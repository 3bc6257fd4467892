#pragma once
// Certificates for the TLS tests, made by the test process at start (none is kept in the
// tree): a test CA, a valid chain for localhost and 127.0.0.1, a self-signed certificate, one
// for another name, an expired one and one under the online accounting service's names, each
// with its key, as PEM texts and as files in a temporary folder.
#include <stdlib.h>

#include <string>

namespace testpeers::http {

struct Identity {
    std::string certPem;
    std::string keyPem;
    std::string certFile;
    std::string keyFile;
};

struct TestPki {
    std::string dir;
    Identity ca;
    Identity valid;       // localhost and 127.0.0.1, issued by the CA
    Identity selfSigned;  // localhost, its own issuer
    Identity wrongName;   // other.example, issued by the CA
    Identity expired;     // localhost, issued by the CA, ended yesterday
    Identity online;      // the online accounting service's host names, issued by the CA

    // Made once per process; the folder is removed at exit.
    static const TestPki& Get();
};

// While it lives, the process's TLS trusts the test CA alone (SSL_CERT_FILE).
struct TrustTestCa {
    TrustTestCa() { setenv("SSL_CERT_FILE", TestPki::Get().ca.certFile.c_str(), 1); }
    ~TrustTestCa() { unsetenv("SSL_CERT_FILE"); }
    TrustTestCa(const TrustTestCa&) = delete;
    TrustTestCa& operator=(const TrustTestCa&) = delete;
};

// The DER form of the first certificate of a PEM text.
std::string PemToDer(const std::string& pem);

}  // namespace testpeers::http
