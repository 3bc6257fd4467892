#pragma once
// Certificates and keys over OpenSSL: the PEM/DER loader (with the traditional encrypted PEM
// form), the held certificate slots, and the check of a server's chain and name against the
// system's trust store with its status texts.
#include <cstdint>
#include <string>

#include "acctlink/base/dynstring.h"

struct x509_st;
struct stack_st_X509;

namespace acctlink {

namespace CertResult {
constexpr int CannotDecode = 280;
constexpr int NoChain = 274;
constexpr int CannotVerify = 275;
constexpr int NameMismatch = 285;
constexpr int PemBlockMissing = 1424;
constexpr int OutOfMemory = 200;
}  // namespace CertResult

// Status values of the chain check: 0, or one of the Windows trust codes our callers report.
namespace CertStatus {
constexpr uint32_t Revoked = 0x80092010;
constexpr uint32_t RevocationOffline = 0x80092013;
constexpr uint32_t BadSignature = 0x80096004;
constexpr uint32_t BadBasicConstraints = 0x80096019;
constexpr uint32_t Expired = 0x800B0101;
constexpr uint32_t ValidityNesting = 0x800B0102;
constexpr uint32_t Role = 0x800B0103;
constexpr uint32_t Purpose = 0x800B0106;
constexpr uint32_t UntrustedRoot = 0x800B0109;
constexpr uint32_t Chaining = 0x800B010A;
constexpr uint32_t RevokedByIssuer = 0x800B010C;
constexpr uint32_t TestRoot = 0x800B010D;
constexpr uint32_t RevocationFailure = 0x800B010E;
constexpr uint32_t NameMismatch = 0x800B010F;
constexpr uint32_t WrongUsage = 0x800B0110;
// An OpenSSL verification error without a counterpart: this base plus its number.
constexpr uint32_t OtherBase = 0xC0DE0000;
}  // namespace CertStatus

// Bit 31 of the security flags leaves the server name out of the check (an explicit opt-out).
constexpr uint32_t kIgnoreServerName = 0x80000000u;

// Decodes a PEM block with the label (or a Base64 text, or DER bytes as they are) into out.
// An encrypted block ("DEK-Info: DES-EDE3-CBC,<iv>") is decrypted with the passphrase and
// its padding checked. errorText receives the failure's text.
int DecodePem(CDynString& out, const char* label, const char* data, int length,
              const char* passphrase, bool pemRequired, std::string& errorText);

// The traditional PEM key derivation: D1 = H(pass | salt), Di = H(Di-1 | pass | salt), each
// hashed again count - 1 more times; digest "MD5" or "SHA1".
int DeriveKey(const char* digest, const std::string& passphrase, const std::string& salt,
              int count, int keyLength, int ivLength, std::string& key, std::string& iv);

// One held certificate (the accepted server certificate, the client certificate).
class CCertificate {
public:
    CCertificate() = default;
    ~CCertificate() { Clear(); }
    CCertificate(const CCertificate&) = delete;
    CCertificate& operator=(const CCertificate&) = delete;

    void Clear();
    bool Empty() const { return cert_ == nullptr; }
    x509_st* Get() const { return cert_; }
    // The DER form, empty when none is held.
    std::string Der() const;
    // Frees what is held, then loads the data ("" leaves the slot empty and succeeds).
    int Load(const char* data, int length, bool pemRequired, std::string& errorText);

private:
    x509_st* cert_ = nullptr;
};

// The DER bytes of a certificate.
std::string CertificateDer(x509_st* cert);
// The subject or issuer in the one-line X.500 form.
std::string CertificateSubject(x509_st* cert);
std::string CertificateIssuer(x509_st* cert);

// "[0x%x] " and the text of the status.
std::string CertificateStatusText(uint32_t status);
// The status that stands for an OpenSSL verification error (X509_V_ERR_*).
uint32_t StatusFromVerifyError(int error);

struct CertCheck {
    int result = 0;       // 0, 274, 275 or 285
    uint32_t status = 0;  // the policy's status when the check ran
    std::string statusText;
    std::string subject;
    std::string issuer;
    std::string errorText;
};
// Builds the chain of the certificate (with the peer's other certificates as helpers) against
// the system's trust store at the current time, then checks the server name (a host name or
// a numeric address) unless the flags opt out. The status is 0 when both hold.
CertCheck VerifyServerCertificate(x509_st* cert, stack_st_X509* helpers,
                                  const std::string& serverName, uint32_t securityFlags);

}  // namespace acctlink
