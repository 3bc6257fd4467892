// The PEM/DER loader: a certificate from any bytes, and a block decoded with a passphrase.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acctlink/security/certificates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::string error;
    acctlink::CCertificate cert;
    cert.Load(text, static_cast<int>(size), false, error);
    acctlink::CDynString out;
    acctlink::DecodePem(out, "CERTIFICATE", text, static_cast<int>(size), "pass", size > 0 && (data[0] & 1),
                        error);
    return 0;
}
