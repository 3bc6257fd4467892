#include "client/shell/updatesignature.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <QFile>
#include <memory>

namespace updateservice {
namespace {

struct Free {
    void operator()(BIO* b) const { BIO_free(b); }
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

}  // namespace

bool VerifyDetachedSignature(const QString& filePath, const QByteArray& signature,
                             const QByteArray& publicKeyPem) {
    if (publicKeyPem.trimmed().isEmpty() || signature.isEmpty()) return false;
    std::unique_ptr<BIO, Free> bio(
        BIO_new_mem_buf(publicKeyPem.constData(), static_cast<int>(publicKeyPem.size())));
    if (!bio) return false;
    std::unique_ptr<EVP_PKEY, Free> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    if (!key) return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    std::unique_ptr<EVP_MD_CTX, Free> ctx(EVP_MD_CTX_new());
    if (!ctx) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    const auto sigLen = static_cast<size_t>(signature.size());

    const int type = EVP_PKEY_get_base_id(key.get());
    if (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) {
        // These keys sign the message itself in one pass.
        const QByteArray all = file.readAll();
        if (file.error() != QFileDevice::NoError) return false;
        if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            return false;
        return EVP_DigestVerify(ctx.get(), sig, sigLen,
                                reinterpret_cast<const unsigned char*>(all.constData()),
                                static_cast<size_t>(all.size())) == 1;
    }
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    char buf[65536];
    for (;;) {
        const qint64 got = file.read(buf, sizeof buf);
        if (got < 0) return false;
        if (got == 0) break;
        if (EVP_DigestVerifyUpdate(ctx.get(), buf, static_cast<size_t>(got)) != 1) return false;
    }
    return EVP_DigestVerifyFinal(ctx.get(), sig, sigLen) == 1;
}

}  // namespace updateservice
