#include "client/shell/updatesignature.h"

#include <QFile>
#include <memory>

#include "client/shell/cryptoapi.h"

namespace updateservice {
namespace {

struct Free {
    const CryptoApi* c;
    void operator()(BIO* b) const { c->BIO_free(b); }
    void operator()(EVP_PKEY* k) const { c->EVP_PKEY_free(k); }
    void operator()(EVP_MD_CTX* x) const { c->EVP_MD_CTX_free(x); }
};

}  // namespace

bool VerifyDetachedSignature(const QString& filePath, const QByteArray& signature,
                             const QByteArray& publicKeyPem) {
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
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) return false;
    std::unique_ptr<EVP_MD_CTX, Free> ctx(c->EVP_MD_CTX_new(), free);
    if (!ctx) return false;
    const auto* sig = reinterpret_cast<const unsigned char*>(signature.constData());
    const auto sigLen = static_cast<size_t>(signature.size());

    const int type = c->EVP_PKEY_get_base_id(key.get());
    if (type == EVP_PKEY_ED25519 || type == EVP_PKEY_ED448) {
        // These keys sign the message itself in one pass.
        const QByteArray all = file.readAll();
        if (file.error() != QFileDevice::NoError) return false;
        if (c->EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
            return false;
        return c->EVP_DigestVerify(ctx.get(), sig, sigLen,
                                   reinterpret_cast<const unsigned char*>(all.constData()),
                                   static_cast<size_t>(all.size())) == 1;
    }
    if (c->EVP_DigestVerifyInit(ctx.get(), nullptr, c->EVP_sha256(), nullptr, key.get()) != 1)
        return false;
    char buf[65536];
    for (;;) {
        const qint64 got = file.read(buf, sizeof buf);
        if (got < 0) return false;
        if (got == 0) break;
        if (c->EVP_DigestVerifyUpdate(ctx.get(), buf, static_cast<size_t>(got)) != 1) return false;
    }
    return c->EVP_DigestVerifyFinal(ctx.get(), sig, sigLen) == 1;
}

}  // namespace updateservice
