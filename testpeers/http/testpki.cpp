/*
 * Builds the test PKI once per process: a self-signed CA and five leaf certificates, each with a
 * fresh P-256 key, written as PEM into a new /tmp folder and kept in memory. MakeCert fills and
 * signs one certificate, with AddExt adding its extensions; Keep turns a certificate and key into
 * an Identity and its two files. Get makes it all on first use through a function-local static
 * whose destructor removes the folder at exit.
 */
#include "testpeers/http/testpki.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace testpeers::http {

namespace {

EVP_PKEY* NewKey() { return EVP_EC_gen("P-256"); }

std::string KeyPem(EVP_PKEY* key) {
    BIO* b = BIO_new(BIO_s_mem());
    // No cipher and no passphrase, so the key is written unencrypted.
    PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

std::string CertPem(X509* cert) {
    BIO* b = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(b, cert);
    char* data = nullptr;
    const long n = BIO_get_mem_data(b, &data);
    std::string s(data, static_cast<size_t>(n));
    BIO_free(b);
    return s;
}

void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    // The context carries issuer and subject so values such as "hash" can be computed; a value
    // OpenSSL cannot parse throws.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate for the name, issued by the issuer (itself when none), valid between the
// offsets in seconds from now.
X509* MakeCert(EVP_PKEY* key, const char* cn, const char* san, X509* issuer, EVP_PKEY* issuerKey,
               bool ca, long from, long to, long serial) {
    X509* cert = X509_new();
    // Version field 2 means an X.509 v3 certificate, which extensions need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Offsets in seconds from now: the expired leaf runs from 3 days ago to 1 day ago.
    X509_gmtime_adj(X509_getm_notBefore(cert), from);
    X509_gmtime_adj(X509_getm_notAfter(cert), to);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Orlimar Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                               -1, -1, 0);
    // With no issuer the certificate names and signs itself: its issuer is its own subject and its
    // own key signs it.
    X509* signer = issuer ? issuer : cert;
    X509_set_issuer_name(cert, X509_get_subject_name(signer));
    if (ca) {
        AddExt(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExt(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExt(cert, signer, NID_basic_constraints, "CA:FALSE");
        AddExt(cert, signer, NID_ext_key_usage, "serverAuth");
        // Every leaf in the table passes a SAN; the CA's nullptr never reaches this line.
        AddExt(cert, signer, NID_subject_alt_name, san);
    }
    AddExt(cert, signer, NID_subject_key_identifier, "hash");
    // Signed last, after every extension, so the signature covers them all.
    X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

Identity Keep(const std::string& dir, const char* stem, X509* cert, EVP_PKEY* key) {
    Identity id{CertPem(cert), KeyPem(key), dir + "/" + stem + ".pem", dir + "/" + stem + ".key"};
    std::ofstream(id.certFile) << id.certPem;
    std::ofstream(id.keyFile) << id.keyPem;
    return id;
}

TestPki Make() {
    TestPki pki;
    char pattern[] = "/tmp/orlimar-pki-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp");
    pki.dir = pattern;
    const long day = 86400;
    EVP_PKEY* caKey = NewKey();
    X509* ca =
        MakeCert(caKey, "Orlimar Test CA", nullptr, nullptr, nullptr, true, -day, 30 * day, 1);
    pki.ca = Keep(pki.dir, "ca", ca, caKey);
    const char* localSan = "DNS:localhost,IP:127.0.0.1";
    struct Leaf {
        Identity TestPki::*slot;
        const char* stem;
        const char* cn;
        const char* san;
        bool self;
        long from, to;
    } leaves[] = {
        {&TestPki::valid, "valid", "localhost", localSan, false, -day, 30 * day},
        {&TestPki::selfSigned, "self", "localhost", localSan, true, -day, 30 * day},
        {&TestPki::wrongName, "wrong", "other.example", "DNS:other.example", false, -day, 30 * day},
        {&TestPki::expired, "expired", "localhost", localSan, false, -3 * day, -day},
        {&TestPki::online, "online", "apps.online-books.invalid",
         "DNS:apps.online-books.invalid,DNS:login.online-books.invalid", false, -day, 30 * day},
    };
    // Leaves get serials 2 to 6 in table order.
    long serial = 2;
    for (const Leaf& l : leaves) {
        EVP_PKEY* key = NewKey();
        X509* cert = MakeCert(key, l.cn, l.san, l.self ? nullptr : ca, l.self ? nullptr : caKey,
                              false, l.from, l.to, serial++);
        // The member pointer picks which TestPki field this leaf fills.
        pki.*(l.slot) = Keep(pki.dir, l.stem, cert, key);
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    // Freed only after every leaf has been signed; their PEM copies remain in pki.ca.
    X509_free(ca);
    EVP_PKEY_free(caKey);
    return pki;
}

struct Holder {
    // If Make throws, the static stays uninitialized and the next Get tries again.
    TestPki pki = Make();
    ~Holder() {
        std::error_code ec;
        // Errors are ignored so teardown at exit never throws.
        std::filesystem::remove_all(pki.dir, ec);
    }
};

}  // namespace

const TestPki& TestPki::Get() {
    static Holder holder;
    return holder.pki;
}

std::string PemToDer(const std::string& pem) {
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* cert = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    // Empty when the text holds no readable certificate; certificates after the first are ignored.
    if (!cert) return {};
    unsigned char* der = nullptr;
    const int n = i2d_X509(cert, &der);
    std::string s(reinterpret_cast<char*>(der), static_cast<size_t>(n));
    OPENSSL_free(der);
    X509_free(cert);
    return s;
}

}  // namespace testpeers::http
