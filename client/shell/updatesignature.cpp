/*
 * Verifies a detached signature over an installer's bytes, using crypto functions reached through
 * the table that cryptoApi() returns. VerifyDetachedSignature reads the whole file and hands its
 * bytes to VerifySignedBytes. VerifySignedBytes parses the PEM public key, makes a verify context
 * and checks the signature in a single call. Each crypto object is held by a unique_ptr with the
 * Free deleter, so an early return frees whatever was made before it.
 */
#include "client/shell/updatesignature.h"

#include <QFile>
#include <memory>

#include "client/shell/cryptoapi.h"

namespace updateservice {
namespace {

// Deleter for the three crypto object kinds. It keeps the CryptoApi table so that each object is
// freed through the same table that made it.
struct Free {
    const CryptoApi* c;
    void operator()(BIO* b) const { c->BIO_free(b); }
    void operator()(EVP_PKEY* k) const { c->EVP_PKEY_free(k); }
    void operator()(EVP_MD_CTX* x) const { c->EVP_MD_CTX_free(x); }
};

}  // namespace

bool VerifyDetachedSignature(const QString& filePath, const QByteArray& signature,
                             const QByteArray& publicKeyPem) {
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QByteArray all = file.readAll();
    // A read error after a good open still fails the check, so bytes that are only part of the
    // file are never verified as the whole file.
    return file.error() == QFileDevice::NoError && VerifySignedBytes(all, signature, publicKeyPem);
}

bool VerifySignedBytes(const QByteArray& message, const QByteArray& signature,
                       const QByteArray& publicKeyPem) {
    // An empty or blank key, or an empty signature, fails at once, before any crypto function is
    // looked up.
    if (publicKeyPem.trimmed().isEmpty() || signature.isEmpty()) return false;
    const CryptoApi* c = cryptoApi();
    if (!c) return false;  // nothing is run that cannot be checked
    const Free free{c};
    std::unique_ptr<BIO, Free> bio(
        c->BIO_new_mem_buf(publicKeyPem.constData(), static_cast<int>(publicKeyPem.size())), free);
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, Free> key(
        c->PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), free);
    if (!key) return false;
    std::unique_ptr<EVP_MD_CTX, Free> ctx(c->EVP_MD_CTX_new(), free);
    if (!ctx) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    const auto sigLen = static_cast<size_t>(signature.size());
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    const auto dataLen = static_cast<size_t>(message.size());
    // Ed25519 and Ed448 keys sign the message itself; RSA and EC keys its SHA-256.
    const int type = c->EVP_PKEY_get_base_id(key.get());
    const bool plain = type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448;
    // Ed25519 and Ed448 keys get a null digest, so the message goes to the signature scheme as it
    // is. The result is true only when both the init and the verify return exactly 1, so 0 and
    // negative results both count as failure.
    return c->EVP_DigestVerifyInit(ctx.get(), nullptr, plain ? nullptr : c->EVP_sha256(), nullptr,
                                   key.get()) == 1 &&
           c->EVP_DigestVerify(ctx.get(), sig, sigLen, data, dataLen) == 1;
}

}  // namespace updateservice
