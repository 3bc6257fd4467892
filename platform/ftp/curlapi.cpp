/*
 * Loads libcurl by name on the first curlApi() call, fills a CurlApi table with every function
 * listed in ORLIMAR_CURL_FUNCTIONS, and runs curl's global initialisation once. A function-local
 * static keeps the result, so the table, its error text and its success are fixed for the process,
 * and setCurlLibraryName matters only before that first call.
 */
#include "platform/ftp/curlapi.h"

#include <QLibrary>
#include <QtDebug>

namespace platform::ftp {

namespace {

QString& libraryName() {
    static QString name = QStringLiteral(ORLIMAR_CURL_SONAME);
    return name;
}

struct Loaded {
    CurlApi api;
    QString error;
    bool ok = false;

    Loaded() {
        QLibrary lib(libraryName());
        // The library stays for the life of the process: curl keeps global state.
        lib.setLoadHints(QLibrary::PreventUnloadHint);
        if (!lib.load()) {
            fail(lib.errorString());
            return;
        }
// The first function the library lacks stops the load with QLibrary's reason, leaving ok false and
// the table part filled.
#define ORLIMAR_CURL_RESOLVE(member, function)                                   \
    api.member = reinterpret_cast<decltype(api.member)>(lib.resolve(#function)); \
    if (!api.member) {                                                           \
        fail(lib.errorString());                                                 \
        return;                                                                  \
    }
        ORLIMAR_CURL_FUNCTIONS(ORLIMAR_CURL_RESOLVE)
#undef ORLIMAR_CURL_RESOLVE
        if (api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            fail(QStringLiteral("%1 could not be initialised.").arg(libraryName()));
            return;
        }
        ok = true;
    }

    void fail(const QString& why) {
        error = QStringLiteral("The FTP library could not be loaded: %1").arg(why);
        qWarning().noquote() << error;
    }
};

}  // namespace

const CurlApi* curlApi(QString* error) {
    // Built once on first use; a failed load is never retried.
    static const Loaded loaded;
    if (error) *error = loaded.error;
    return loaded.ok ? &loaded.api : nullptr;
}

void setCurlLibraryName(const QString& name) { libraryName() = name; }

}  // namespace platform::ftp
