/*
 * Turns PEM, Base64 or raw DER bytes into DER, decrypting the traditional DES-EDE3-CBC encrypted
 * form with a key from DeriveKey, and parses the result into the certificate that CCertificate
 * holds. VerifyServerCertificate builds a chain for a server certificate against the system's
 * default trust paths, optionally tied to a host name or numeric address. It folds OpenSSL's
 * verification error into a CertStatus code, and CertificateStatusText gives that code's text.
 * Failures that come from OpenSSL take their text from WithSystemError, which also empties
 * OpenSSL's error queue so a later failure does not report a stale code.
 */
#include "acctlink/security/certificates.h"

#include "acctlink/base/resultcodes.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace acctlink {

namespace {

// The text of a failure that carries OpenSSL's last error.
std::string WithSystemError(const char* text) {
    // Peeks at the newest queued error and then empties the whole queue, so the next failure's
    // text carries only its own code.
    const unsigned long e = ERR_peek_last_error();
    ERR_clear_error();
    return std::string(text) + " (error " + HexCode(static_cast<uint32_t>(e)) + ").";
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether the bytes are one DER SEQUENCE and nothing more. A wrong passphrase still yields valid
// padding about once in 256 tries; the garbage it leaves is caught here instead of being taken.
bool IsWholeDerSequence(const unsigned char* p, size_t n) {
    // 0x30 is the DER SEQUENCE tag. In short form the second byte is the length; in long form bit
    // 7 is set and the low bits count the length bytes, at most 4 here. Example: 30 82 01 0A gives
    // k = 2, length 0x010A = 266 and header 4, so only n = 270 passes, and any trailing or missing
    // byte fails.
    if (n < 2 || p[0] != 0x30) return false;
    size_t length = p[1], header = 2;
    if (length & 0x80) {
        const size_t k = length & 0x7f;
        if (k == 0 || k > 4 || n < 2 + k) return false;
        length = 0;
        for (size_t i = 0; i < k; ++i) length = (length << 8) | p[2 + i];
        header += k;
    }
    return header + length == n;
}

std::string TrimBlanks(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Reads the header block of a PEM body; answers the offset after the last header, or 0.
size_t ReadHeaders(const std::string& text, std::string& algorithm, std::string& ivHex) {
    // Each pass takes the text from pos to the next colon as the name and the rest of that line as
    // the value, so the loop runs until no colon remains after pos. With no colon at all it
    // returns 0 and the caller keeps the text whole.
    size_t pos = 0, after = 0;
    while (text.find(':', pos) != std::string::npos) {
        const size_t colon = text.find(':', pos);
        std::string name = TrimBlanks(text.substr(pos, colon - pos));
        size_t p = colon + 1;
        while (p < text.size() && IsBlank(text[p])) ++p;
        std::string value;
        while (p < text.size() && text[p] != '\r' && text[p] != '\n') {
            if (text[p] == '\\' && p + 1 < text.size() && (text[p + 1] == '\r' || text[p + 1] == '\n')) {
                // A backslash at the line end joins the next line.
                ++p;
                if (text[p] == '\r' && p + 1 < text.size() && text[p + 1] == '\n') ++p;
                ++p;
                continue;
            }
            value += text[p++];
        }
        const size_t lf = text.find('\n', p);
        p = lf == std::string::npos ? text.size() : lf + 1;
        value = TrimBlanks(value);
        // Only DEK-Info is kept: its value splits at the first comma into the algorithm and the
        // IV's hex. Without a comma the whole value is the algorithm and the IV is empty.
        if (name == "DEK-Info") {
            const size_t comma = value.find(',');
            algorithm = value.substr(0, comma);
            ivHex = comma == std::string::npos ? "" : value.substr(comma + 1);
        }
        // after always lands just past a header's line end, so the caller can cut every header off
        // with one erase.
        pos = after = p;
    }
    return after;
}

// Any failure of the one-shot digest is reported as OutOfMemory; out receives exactly the digest's
// size (16 bytes for MD5, 20 for SHA-1).
int HashBlock(const EVP_MD* md, const std::string& input, std::string& out) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (!EVP_Digest(input.data(), input.size(), digest, &n, md, nullptr)) return CertResult::OutOfMemory;
    out.assign(reinterpret_cast<char*>(digest), n);
    return 0;
}

}  // namespace

int DeriveKey(const char* digest, const std::string& passphrase, const std::string& salt,
              int count, int keyLength, int ivLength, std::string& key, std::string& iv) {
    // Any digest name other than "SHA1" selects MD5.
    const EVP_MD* md = std::strcmp(digest, "SHA1") == 0 ? EVP_sha1() : EVP_md5();
    std::string material, block;
    // Blocks are chained until the key and IV fit. Example with MD5 (16 bytes), keyLength 24 and
    // ivLength 8: D1 = MD5(pass|salt) and D2 = MD5(D1|pass|salt). The key is D1 plus the first 8
    // bytes of D2, and the IV is the last 8. The first pass hashes only pass|salt because block
    // starts empty.
    while (static_cast<int>(material.size()) < keyLength + ivLength) {
        if (int r = HashBlock(md, block + passphrase + salt, block)) return r;
        // A count of 0 or 1 skips the extra rounds, so each block is hashed once.
        for (int i = 1; i < count; ++i)
            if (int r = HashBlock(md, block, block)) return r;
        material += block;
    }
    key = material.substr(0, static_cast<size_t>(keyLength));
    iv = material.substr(static_cast<size_t>(keyLength), static_cast<size_t>(ivLength));
    return 0;
}

int DecodePem(CDynString& out, const char* label, const char* data, int length,
              const char* passphrase, bool pemRequired, std::string& errorText) {
    out.Clear();
    // Null or empty input is a success with out left empty.
    if (!data || length <= 0) return 0;
    // Any byte with bit 7 set means binary input: the bytes are taken as DER unchanged, with no
    // label search, header reading or decryption.
    for (int i = 0; i < length; ++i) {
        if (static_cast<unsigned char>(data[i]) & 0x80) return out.AssignN(data, length);
    }
    std::string text(data, static_cast<size_t>(length));
    // The label is searched as a bare substring, so "CERTIFICATE" matches inside its BEGIN line.
    const size_t at = text.find(label);
    if (at != std::string::npos) {
        // Everything up to the end of the label's line goes; that line end stays.
        size_t end = at;
        // The scan stops at a "\n" or at a lone "\r", so for a "\r\n" pair only the "\n" stays and
        // the header reader starts on a line boundary.
        while (end < text.size() && text[end] != '\n' &&
               !(text[end] == '\r' && (end + 1 >= text.size() || text[end + 1] != '\n')))
            ++end;
        text.erase(0, end);
        // Cutting at the first "---" after the BEGIN line drops the END line and whatever follows
        // it.
        const size_t dashes = text.find("---");
        if (dashes != std::string::npos) text.resize(dashes);
    } else if (pemRequired) {
        return CertResult::PemBlockMissing;
    }
    std::string algorithm, ivHex;
    // A nonzero offset means headers were read, and the Base64 body starts there.
    if (size_t after = ReadHeaders(text, algorithm, ivHex)) text.erase(0, after);
    if (int r = out.AssignN(text.data(), static_cast<int>(text.size()))) return r;
    if (int r = out.DecodeBase64()) return r;
    // Only the two spellings of triple-DES CBC are decrypted; any other DEK-Info algorithm, or
    // none, leaves the decoded bytes as the result.
    if (algorithm != "DES-EDE3-CBC" && algorithm != "3des-cbc") return 0;

    CDynString ivBytes;
    if (int r = ivBytes.AppendHexDecoded(ivHex.c_str())) return r;
    const int n = out.GetLength();
    // Triple-DES needs an 8-byte IV and ciphertext that is a nonzero multiple of its 8-byte block;
    // anything else fails before a key is derived.
    if (ivBytes.GetLength() != 8 || n == 0 || n % 8 != 0) {
        errorText = WithSystemError("The certificate could not be decoded");
        return CertResult::CannotDecode;
    }
    const std::string iv(ivBytes.GetBuffer(), 8);
    std::string key, unusedIv;
    // The IV doubles as the salt, and MD5 with a single round yields the 24-byte key; the 8 bytes
    // DeriveKey returns as an IV are discarded. A null passphrase is taken as empty.
    if (int r = DeriveKey("MD5", passphrase ? passphrase : "", iv, 0, 24, 8, key, unusedIv)) return r;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    // Decryption runs in place over out's buffer: written counts the bytes from the update step,
    // and last counts those from the final block once its padding is stripped.
    int written = 0, last = 0;
    // The padding is checked by the cipher: a wrong passphrase leaves garbage there.
    const bool ok =
        ctx &&
        EVP_DecryptInit_ex(ctx.get(), EVP_des_ede3_cbc(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.GetBuffer()), &written,
                          reinterpret_cast<const unsigned char*>(out.GetBuffer()), n) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.GetBuffer()) + written,
                            &last) == 1;
    // The derived key is overwritten whether or not decryption succeeded.
    OPENSSL_cleanse(key.data(), key.size());
    if (!ok || !IsWholeDerSequence(reinterpret_cast<const unsigned char*>(out.GetBuffer()),
                                   static_cast<size_t>(written + last))) {
        // On failure all n bytes are overwritten before clearing, since part of the buffer may
        // already hold plaintext.
        OPENSSL_cleanse(out.GetBuffer(), static_cast<size_t>(n));
        out.Clear();
        errorText = WithSystemError("The certificate could not be decoded");
        return CertResult::CannotDecode;
    }
    // Drops the padding left past the plaintext: 272 bytes of ciphertext that hold a 270-byte
    // SEQUENCE shrink to 270.
    out.Resize(written + last);
    return 0;
}

// ---------------------------------------------------------------------------------------------

std::string CertificateDer(x509_st* cert) {
    if (!cert) return {};
    // Given a null pointer, i2d_X509 allocates der itself; the bytes are copied out and that
    // allocation freed. A null certificate or a failed encoding gives an empty string.
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    if (n <= 0) return {};
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    return bytes;
}

namespace {
// A null name, or a failure to format one, yields an empty string.
std::string NameText(X509_NAME* name) {
    if (!name) return {};
    char buffer[2000];
    // The one-line X.500 form, at most 2000 characters.
    if (!X509_NAME_oneline(name, buffer, sizeof buffer)) return {};
    return buffer;
}
}  // namespace

// A null certificate gives an empty subject or issuer.
std::string CertificateSubject(x509_st* cert) { return cert ? NameText(X509_get_subject_name(cert)) : ""; }
std::string CertificateIssuer(x509_st* cert) { return cert ? NameText(X509_get_issuer_name(cert)) : ""; }

// X509_free accepts null, so Clear can run on an empty slot or twice in a row. Resetting the
// pointer keeps the destructor from freeing it again.
void CCertificate::Clear() {
    X509_free(cert_);
    cert_ = nullptr;
}

std::string CCertificate::Der() const { return CertificateDer(cert_); }

int CCertificate::Load(const char* data, int length, bool pemRequired, std::string& errorText) {
    // The old certificate is freed first, so a failed load leaves the slot empty rather than
    // holding the previous one.
    Clear();
    if (!data || length <= 0) return 0;
    CDynString der;
    // No passphrase is passed, so an encrypted block is decrypted with an empty one.
    if (int r = DecodePem(der, "CERTIFICATE", data, length, nullptr, pemRequired, errorText)) return r;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.GetBuffer());
    // d2i_X509 parses one certificate from the start of the decoded bytes and advances p past it.
    cert_ = d2i_X509(nullptr, &p, der.GetLength());
    if (!cert_) {
        errorText = WithSystemError("The certificate could not be decoded");
        return CertResult::CannotDecode;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------

std::string CertificateStatusText(uint32_t status) {
    // Each known CertStatus gets a fixed text and 0 reads OK; anything else, including OtherBase
    // codes, reads as unknown.
    const char* text;
    switch (status) {
        case 0: text = "OK"; break;
        case CertStatus::Revoked: text = "The certificate or signature has been revoked."; break;
        case CertStatus::RevocationOffline:
            text = "Since the revocation server was offline, the called function was not able to "
                   "complete the revocation check.";
            break;
        case CertStatus::BadSignature: text = "The signature of the certificate cannot be verified."; break;
        case CertStatus::BadBasicConstraints:
            text = "The certificate's basic constraints are invalid or missing.";
            break;
        case CertStatus::Expired: text = "A required certificate is not within its validity period."; break;
        case CertStatus::ValidityNesting:
            text = "The validity periods of the certification chain do not nest correctly.";
            break;
        case CertStatus::Role:
            text = "A certificate that can only be used as an end-entity is being used as a CA or "
                   "visa versa.";
            break;
        case CertStatus::Purpose: text = "A certificate is being used for a non permitted purpose."; break;
        case CertStatus::UntrustedRoot:
            text = "A certification chain processed correctly but terminated in a root "
                   "certificate not trusted by the trust provider.";
            break;
        case CertStatus::Chaining: text = "A chain of certificates was not correctly created."; break;
        case CertStatus::RevokedByIssuer:
            text = "A certificate in the chain has been explicitly revoked by its issuer.";
            break;
        case CertStatus::TestRoot:
            text = "The root certificate is a testing certificate and policy settings disallow "
                   "test certificates.";
            break;
        case CertStatus::RevocationFailure:
            text = "The revocation process could not continue. The certificates could not be "
                   "checked.";
            break;
        case CertStatus::NameMismatch: text = "The certificate's CN name does not match the passed value."; break;
        case CertStatus::WrongUsage: text = "The certificate is not valid for the requested usage."; break;
        default: text = "(unknown status code)"; break;
    }
    char prefix[24];
    // The prefix is lowercase hex, so Expired gives "[0x800b0101] A required certificate is not
    // within its validity period." The 24-byte buffer holds the 13 characters of the widest
    // prefix.
    std::snprintf(prefix, sizeof prefix, "[0x%x] ", status);
    return std::string(prefix) + text;
}

// Several OpenSSL errors share one status: both validity-period errors become Expired, and
// self-signed, untrusted or rejected roots become UntrustedRoot.
uint32_t StatusFromVerifyError(int error) {
    switch (error) {
        case X509_V_OK: return 0;
        case X509_V_ERR_CERT_REVOKED: return CertStatus::Revoked;
        case X509_V_ERR_UNABLE_TO_GET_CRL: return CertStatus::RevocationOffline;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
            return CertStatus::BadSignature;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
            return CertStatus::BadBasicConstraints;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return CertStatus::Expired;
        case X509_V_ERR_INVALID_PURPOSE: return CertStatus::WrongUsage;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED:
        case X509_V_ERR_CERT_REJECTED:
            return CertStatus::UntrustedRoot;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return CertStatus::Chaining;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return CertStatus::NameMismatch;
        // Unmapped errors keep their number in the low 16 bits: error 70 becomes 0xC0DE0046.
        default: return CertStatus::OtherBase + static_cast<uint32_t>(error & 0xFFFF);
    }
}

CertCheck VerifyServerCertificate(x509_st* cert, stack_st_X509* helpers,
                                  const std::string& serverName, uint32_t securityFlags) {
    CertCheck check;
    // Subject and issuer are filled first, so even a failed check reports them (empty for a null
    // certificate).
    check.subject = CertificateSubject(cert);
    check.issuer = CertificateIssuer(cert);
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        X509_STORE_CTX_free);
    // A null certificate, a failed allocation, or a failure to load the default trust paths or to
    // set up the context all end as NoChain before any verification.
    if (!cert || !store || !ctx || X509_STORE_set_default_paths(store.get()) != 1 ||
        X509_STORE_CTX_init(ctx.get(), store.get(), cert, helpers) != 1) {
        check.statusText = check.errorText = WithSystemError("can't get certificate chain");
        check.result = CertResult::NoChain;
        return check;
    }
    // The chain must allow the TLS server purpose; a certificate whose usage forbids it fails
    // verification with a purpose error, which maps to WrongUsage.
    X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
    if (!serverName.empty() && !(securityFlags & kIgnoreServerName)) {
        // A numeric address is matched against the certificate's addresses, a name against
        // its names; a name with a NUL or one OpenSSL refuses cannot match.
        const bool set = serverName.find('\0') == std::string::npos &&
                         (X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str()) == 1 ||
                          X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), serverName.size()) == 1);
        if (!set) {
            // The refused setter's queued errors are dropped so they do not leak into a later
            // WithSystemError.
            ERR_clear_error();
            check.statusText = "Server name does not match server certificate.";
            check.result = CertResult::NameMismatch;
            return check;
        }
    }
    // 1 means the chain and name checks passed, 0 means a verification failure whose cause sits in
    // the context, and a negative value means an internal error.
    const int r = X509_verify_cert(ctx.get());
    if (r < 0) {
        check.statusText = check.errorText = WithSystemError("Can't verify certificate chain");
        check.result = CertResult::CannotVerify;
        return check;
    }
    // A failed verification is reported through status, not the error queue, so the queue is
    // emptied here.
    ERR_clear_error();
    // result stays 0 even when the certificate is rejected, so callers must read status for the
    // verdict.
    check.status = r == 1 ? 0 : StatusFromVerifyError(X509_STORE_CTX_get_error(ctx.get()));
    check.statusText = CertificateStatusText(check.status);
    return check;
}

}  // namespace acctlink
