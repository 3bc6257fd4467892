/*
 * Each object makes its own P-256 EC key through OpenSSL, gives out the public half as PEM text
 * and signs messages with ECDSA over SHA-256.
 */
#pragma once
// A signing key pair made by the test, standing in for the publisher's.
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QByteArray>

namespace shelltest {

class KeyPair {
public:
    KeyPair() : key_(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")) {}
    ~KeyPair() { EVP_PKEY_free(key_); }
    // The destructor frees key_, so a copy would free the same key twice.
    KeyPair(const KeyPair&) = delete;
    KeyPair& operator=(const KeyPair&) = delete;

    QByteArray publicPem() const {
        BIO* b = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(b, key_);
        char* data = nullptr;
        const long n = BIO_get_mem_data(b, &data);
        QByteArray pem(data, static_cast<qsizetype>(n));
        BIO_free(b);
        return pem;
    }
    // Returns an empty array if any step fails; otherwise the first Final call gives the largest
    // length and the second writes the signature and its real, possibly shorter, length.
    QByteArray sign(const QByteArray& message) const {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t len = 0;
        QByteArray sig;
        if (EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key_) == 1 &&
            EVP_DigestSignUpdate(ctx, message.constData(), static_cast<size_t>(message.size())) ==
                1 &&
            EVP_DigestSignFinal(ctx, nullptr, &len) == 1) {
            sig.resize(static_cast<qsizetype>(len));
            EVP_DigestSignFinal(ctx, reinterpret_cast<unsigned char*>(sig.data()), &len);
            sig.resize(static_cast<qsizetype>(len));
        }
        EVP_MD_CTX_free(ctx);
        return sig;
    }

private:
    EVP_PKEY* key_;
};

}  // namespace shelltest
