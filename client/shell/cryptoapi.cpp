/*
 * Loads libcrypto once per process and resolves each function named in ORLIMAR_CRYPTO_FUNCTIONS
 * into a CryptoApi. cryptoApi hands out the table only when every lookup succeeded.
 */
#include "client/shell/cryptoapi.h"

#include <QLibrary>

namespace updateservice {

namespace {

struct Loaded {
    CryptoApi api;
    QString error;
    bool ok = false;

    Loaded() {
        QLibrary lib(QStringLiteral(ORLIMAR_CRYPTO_SONAME));
        // OpenSSL keeps global state and must never be unloaded.
        lib.setLoadHints(QLibrary::PreventUnloadHint);
        if (!lib.load()) {
            error = lib.errorString();
            return;
        }
// For each listed function, the resolved symbol is cast to that member's own pointer type; the
// first missing symbol records the loader's message and leaves `ok` false.
#define ORLIMAR_CRYPTO_RESOLVE(member, function)                                 \
    api.member = reinterpret_cast<decltype(api.member)>(lib.resolve(#function)); \
    if (!api.member) {                                                           \
        error = lib.errorString();                                               \
        return;                                                                  \
    }
        ORLIMAR_CRYPTO_FUNCTIONS(ORLIMAR_CRYPTO_RESOLVE)
#undef ORLIMAR_CRYPTO_RESOLVE
        ok = true;
    }
};

}  // namespace

const CryptoApi* cryptoApi(QString* error) {
    // A function-local static, so the library is loaded on the first call only and later calls
    // reuse its result, failure included.
    static const Loaded loaded;
    if (error) *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

}  // namespace updateservice
