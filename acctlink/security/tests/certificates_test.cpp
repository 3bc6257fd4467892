// Loading certificates in their forms, the encrypted PEM form, and the check of a server's
// chain and name against a trust store holding the test CA.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <string>

#include "acctlink/security/certificates.h"
#include "testpeers/http/testpki.h"

namespace acctlink {
namespace {

using testpeers::http::PemToDer;
using testpeers::http::TestPki;

// Loads data through a fresh CCertificate and returns its DER bytes whatever the outcome, so a
// failed load shows as an empty string; the result code is written only when result is given, and
// the error text is dropped.
std::string Load(const std::string& data, int* result = nullptr, bool pemRequired = false) {
    CCertificate cert;
    std::string error;
    const int r = cert.Load(data.data(), static_cast<int>(data.size()), pemRequired, error);
    if (result) *result = r;
    return cert.Der();
}

// Inserts a carriage return before each line feed; after an insert the scan resumes two bytes on,
// past the new CR and the LF, so no LF is found twice: "a\nb\n" becomes "a\r\nb\r\n".
std::string Crlf(std::string text) {
    for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) text.insert(at, "\r");
    return text;
}

// The body of a PEM text: its Base64 lines.
std::string Body(const std::string& pem) {
    // Skips the BEGIN line and stops at the END marker, so the result has no armor but keeps the
    // newline after the last Base64 line.
    const size_t begin = pem.find('\n') + 1;
    return pem.substr(begin, pem.find("-----END") - begin);
}

TEST(Certificates, EveryFormGivesTheSameCertificate) {
    const std::string pem = TestPki::Get().valid.certPem;
    const std::string der = PemToDer(pem);
    ASSERT_FALSE(der.empty());
    // Plain PEM, PEM with CRLF lines, raw DER, bare Base64 without armor, and PEM after leading
    // text must each load with result 0 to the same DER bytes.
    for (const std::string& form : {pem, Crlf(pem), der, Body(pem), "junk before\n" + pem}) {
        int r = -1;
        EXPECT_EQ(Load(form, &r), der);
        EXPECT_EQ(r, 0);
    }
}

TEST(Certificates, EmptyDataClearsTheSlot) {
    CCertificate cert;
    std::string error;
    const std::string pem = TestPki::Get().valid.certPem;
    ASSERT_EQ(cert.Load(pem.data(), static_cast<int>(pem.size()), false, error), 0);
    EXPECT_FALSE(cert.Empty());
    // A zero-length load succeeds and empties a slot that held a certificate, rather than failing
    // or keeping the old one.
    EXPECT_EQ(cert.Load("", 0, false, error), 0);
    EXPECT_TRUE(cert.Empty());
}

TEST(Certificates, MissingBlockAndUndecodableBytes) {
    int r = 0;
    // With pemRequired set, text lacking a PEM block fails with PemBlockMissing and leaves no DER
    // behind.
    EXPECT_EQ(Load("no block here", &r, true), "");
    EXPECT_EQ(r, CertResult::PemBlockMissing);
    CCertificate cert;
    std::string error;
    const std::string junk = "\x30\x82\x01\xff junk";
    // Bytes that are neither PEM nor decodable DER must give CannotDecode with an error text.
    EXPECT_EQ(cert.Load(junk.data(), static_cast<int>(junk.size()), false, error), CertResult::CannotDecode);
    // rfind with position 0 can match only at the start, so this checks that the message begins
    // with the prefix; the hex code after it may vary.
    EXPECT_EQ(error.rfind("The certificate could not be decoded (error 0x", 0), 0u) << error;
}

// The traditional encrypted form: DES-EDE3-CBC with the key from the MD5 derivation.
std::string Encrypt(const std::string& der, const std::string& passphrase, bool standardLayout) {
    // The IV also serves as the salt of the key derivation, and the DEK-Info line below must name
    // this same IV so a decoder derives the same key from the header and the passphrase.
    const unsigned char iv[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    unsigned char key[24], unusedIv[8];
    // With count 1 this fills 24 key bytes for three-key DES; the IV it also derives is discarded
    // because the fixed IV above is used.
    EVP_BytesToKey(EVP_des_ede3_cbc(), EVP_md5(), iv, reinterpret_cast<const unsigned char*>(passphrase.data()),
                   static_cast<int>(passphrase.size()), 1, key, unusedIv);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Leaves room for padding, since CBC pads up to the next 8-byte block; the string is cut to
    // the length actually written once encryption finishes.
    std::string out(der.size() + 16, '\0');
    int n = 0, last = 0;
    EVP_EncryptInit_ex(ctx, EVP_des_ede3_cbc(), nullptr, key, iv);
    EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                      reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
    EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &last);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + last));
    CDynString b64;
    b64.AppendBase64(out.data(), static_cast<int>(out.size()), true);
    // With standardLayout false the Proc-Type line is left out, so DEK-Info comes first, which the
    // DekInfoFirstIsNotRecognised case relies on.
    return std::string("-----BEGIN CERTIFICATE-----\n") + (standardLayout ? "Proc-Type: 4,ENCRYPTED\n" : "") +
           "DEK-Info: DES-EDE3-CBC,0123456789ABCDEF\n\n" + b64.GetBuffer() + "\n-----END CERTIFICATE-----\n";
}

TEST(Certificates, EncryptedPemIsDecryptedAndItsPaddingChecked) {
    const std::string der = PemToDer(TestPki::Get().valid.certPem);
    struct Case {
        const char* name;
        std::string encryptedWith, decryptedWith;
        bool standardLayout;
        int result;
        bool same;
    };
    // Both passphrases empty must still round-trip; a wrong passphrase gives 280 with the decode
    // error text; with DEK-Info first the call returns 0 yet the output is not the certificate.
    for (const Case& c : {Case{"RightPassphrase", "orlimar", "orlimar", true, 0, true},
                          Case{"EmptyPassphrase", "", "", true, 0, true},
                          Case{"WrongPassphrase", "orlimar", "wrong", true, 280, false},
                          Case{"DekInfoFirstIsNotRecognised", "orlimar", "orlimar", false, 0, false}}) {
        SCOPED_TRACE(c.name);
        const std::string pem = Encrypt(der, c.encryptedWith, c.standardLayout);
        CDynString out;
        std::string error;
        EXPECT_EQ(DecodePem(out, "CERTIFICATE", pem.data(), static_cast<int>(pem.size()),
                            c.decryptedWith.c_str(), false, error),
                  c.result);
        // Compares the exact bytes written, length included, against the original DER.
        EXPECT_EQ(std::string(out.GetBuffer(), static_cast<size_t>(out.GetLength())) == der, c.same);
        if (c.result) {
            EXPECT_EQ(error.rfind("The certificate could not be decoded (error 0x", 0), 0u) << error;
        }
    }
    // The accepted-certificate slot reads the form encrypted with an empty passphrase.
    int r = -1;
    EXPECT_EQ(Load(Encrypt(der, "", true), &r), der);
    EXPECT_EQ(r, 0);
}

// A wrong passphrase leaves valid-looking padding about once in 256 keys; over a couple of
// thousand fixed passphrases some do, and none of them may be taken as the certificate.
TEST(Certificates, NoWrongPassphraseIsTakenEvenWhenItsPaddingLooksValid) {
    // A 4-byte prefix plus 256 filler bytes makes 260 bytes, which CBC pads to 264 with four
    // padding bytes.
    std::string der("\x30\x82\x01\x00", 4);
    der += std::string(256, 'A');
    const std::string pem = Encrypt(der, "orlimar", true);
    // ASSERT stops at the first passphrase that is accepted and prints it; each refusal must also
    // leave the output empty.
    for (int i = 0; i < 2000; ++i) {
        const std::string passphrase = "wrong" + std::to_string(i);
        CDynString out;
        std::string error;
        ASSERT_EQ(DecodePem(out, "CERTIFICATE", pem.data(), static_cast<int>(pem.size()),
                            passphrase.c_str(), false, error),
                  280)
            << passphrase;
        EXPECT_EQ(out.GetLength(), 0) << passphrase;
    }
    CDynString out;
    std::string error;
    // The right passphrase still decodes the same PEM, so the refusals above come from the key and
    // not from the text.
    EXPECT_EQ(DecodePem(out, "CERTIFICATE", pem.data(), static_cast<int>(pem.size()), "orlimar",
                        false, error),
              0);
    EXPECT_EQ(std::string(out.GetBuffer(), static_cast<size_t>(out.GetLength())), der);
}

// DeriveKey must equal EVP_BytesToKey for both digests and for counts 1 and 3; the 32 bytes of key
// and IV need two rounds of MD5 (16 bytes each) and two of SHA-1 (20 bytes each), so the chaining
// between rounds is checked too.
TEST(Certificates, DeriveKeyIsTheTraditionalDerivation) {
    const std::string salt = "\x01\x02\x03\x04\x05\x06\x07\x08";
    for (const char* digest : {"MD5", "SHA1"}) {
        for (int count : {1, 3}) {
            std::string key, iv;
            ASSERT_EQ(DeriveKey(digest, "secret", salt, count, 24, 8, key, iv), 0);
            unsigned char k[24], v[8];
            EVP_BytesToKey(EVP_des_ede3_cbc(), std::string(digest) == "MD5" ? EVP_md5() : EVP_sha1(),
                           reinterpret_cast<const unsigned char*>(salt.data()),
                           reinterpret_cast<const unsigned char*>("secret"), 6, count, k, v);
            EXPECT_EQ(key, std::string(reinterpret_cast<char*>(k), 24)) << digest << count;
            EXPECT_EQ(iv, std::string(reinterpret_cast<char*>(v), 8)) << digest << count;
        }
    }
}

// Each text is the code in lowercase hex within brackets followed by a message; 0 reads OK and an
// unlisted code gets a fixed fallback.
TEST(Certificates, StatusTexts) {
    const std::pair<uint32_t, const char*> table[] = {
        {0, "[0x0] OK"},
        {0x80092010, "[0x80092010] The certificate or signature has been revoked."},
        {0x800B0101, "[0x800b0101] A required certificate is not within its validity period."},
        {0x800B0109, "[0x800b0109] A certification chain processed correctly but terminated in a root "
                     "certificate not trusted by the trust provider."},
        {0x800B010F, "[0x800b010f] The certificate's CN name does not match the passed value."},
        {0x800B0110, "[0x800b0110] The certificate is not valid for the requested usage."},
        {0x12345, "[0x12345] (unknown status code)"},
    };
    for (const auto& [status, text] : table) EXPECT_EQ(CertificateStatusText(status), text);
}

class ServerCheck : public ::testing::Test {
protected:
    // Points OpenSSL's default certificate file at the test CA for each test and removes the
    // variable afterwards, so the system-store test below runs without it.
    void SetUp() override { setenv("SSL_CERT_FILE", TestPki::Get().ca.certFile.c_str(), 1); }
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }
};

TEST_F(ServerCheck, ChecksTheChainAndTheName) {
    const TestPki& pki = TestPki::Get();
    struct Case {
        const char* name;
        const std::string* pem;
        std::string server;
        uint32_t flags;
        uint32_t status;
    };
    // result is 0 in every case because the check itself runs and the verdict is in status; the
    // name matches by DNS name or IP address, kIgnoreServerName lets a certificate for another
    // name pass, and the self-signed and expired certificates fail on the chain.
    for (const Case& c : {Case{"Valid", &pki.valid.certPem, "localhost", 0, 0},
                          Case{"ValidByAddress", &pki.valid.certPem, "127.0.0.1", 0, 0},
                          Case{"OtherAddress", &pki.valid.certPem, "127.0.0.2", 0, CertStatus::NameMismatch},
                          Case{"OtherName", &pki.valid.certPem, "qb.example", 0, CertStatus::NameMismatch},
                          Case{"NameCheckOff", &pki.wrongName.certPem, "localhost", kIgnoreServerName, 0},
                          Case{"SelfSigned", &pki.selfSigned.certPem, "localhost", 0, CertStatus::UntrustedRoot},
                          Case{"Expired", &pki.expired.certPem, "localhost", 0, CertStatus::Expired}}) {
        SCOPED_TRACE(c.name);
        CCertificate cert;
        std::string error;
        ASSERT_EQ(cert.Load(c.pem->data(), static_cast<int>(c.pem->size()), true, error), 0);
        const CertCheck check = VerifyServerCertificate(cert.Get(), nullptr, c.server, c.flags);
        EXPECT_EQ(check.result, 0);
        EXPECT_EQ(check.status, c.status);
        // The text must equal CertificateStatusText of the status, so the two never disagree.
        EXPECT_EQ(check.statusText, CertificateStatusText(c.status));
    }
    CCertificate cert;
    std::string error;
    ASSERT_EQ(cert.Load(pki.valid.certPem.data(), static_cast<int>(pki.valid.certPem.size()), true, error), 0);
    // Subject and issuer come back as text that contains their CN parts.
    const CertCheck check = VerifyServerCertificate(cert.Get(), nullptr, "localhost", 0);
    EXPECT_NE(check.subject.find("CN=localhost"), std::string::npos) << check.subject;
    EXPECT_NE(check.issuer.find("CN=Orlimar Test CA"), std::string::npos) << check.issuer;
}

TEST(ServerCheckSystemStore, TestCertificateIsNotTrustedByTheSystem) {
    CCertificate cert;
    std::string error;
    const std::string& pem = TestPki::Get().valid.certPem;
    ASSERT_EQ(cert.Load(pem.data(), static_cast<int>(pem.size()), true, error), 0);
    // Without the fixture's variable the test CA is not configured, so only a non-zero status is
    // required, whatever its value.
    EXPECT_NE(VerifyServerCertificate(cert.Get(), nullptr, "localhost", 0).status, 0u);
}

}  // namespace
}  // namespace acctlink
