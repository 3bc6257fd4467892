#pragma once
// OpenSSL's functions as the update check uses them, taken from libcrypto when the first
// signature is checked: the library is large and most starts never check one.
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QString>

namespace updateservice {

#define ORLIMAR_CRYPTO_FUNCTIONS(X)                   \
    X(BIO_new_mem_buf, BIO_new_mem_buf)               \
    X(BIO_free, BIO_free)                             \
    X(PEM_read_bio_PUBKEY, PEM_read_bio_PUBKEY)       \
    X(EVP_PKEY_free, EVP_PKEY_free)                   \
    X(EVP_PKEY_get_base_id, EVP_PKEY_get_base_id)     \
    X(EVP_MD_CTX_new, EVP_MD_CTX_new)                 \
    X(EVP_MD_CTX_free, EVP_MD_CTX_free)               \
    X(EVP_sha256, EVP_sha256)                         \
    X(EVP_DigestVerifyInit, EVP_DigestVerifyInit)     \
    X(EVP_DigestVerify, EVP_DigestVerify)             \
    X(EVP_DigestVerifyUpdate, EVP_DigestVerifyUpdate) \
    X(EVP_DigestVerifyFinal, EVP_DigestVerifyFinal)

struct CryptoApi {
#define ORLIMAR_CRYPTO_MEMBER(member, function) decltype(&::function) member = nullptr;
    ORLIMAR_CRYPTO_FUNCTIONS(ORLIMAR_CRYPTO_MEMBER)
#undef ORLIMAR_CRYPTO_MEMBER
};

// The loaded library, or nullptr with the reason in `error`. Loaded once; a failure is final
// for the process.
const CryptoApi* cryptoApi(QString* error = nullptr);

}  // namespace updateservice
