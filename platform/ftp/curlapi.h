#pragma once
// libcurl's functions as the FTP object uses them, taken from the library when the first FTP
// object is made: the library and the many it pulls in are not worth loading for a program
// start that may never check for an update.
#include <curl/curl.h>

#include <QString>

namespace platform::ftp {

#define ORLIMAR_CURL_FUNCTIONS(X)                    \
    X(global_init, curl_global_init)                 \
    X(easy_init, curl_easy_init)                     \
    X(easy_cleanup, curl_easy_cleanup)               \
    X(easy_setopt, curl_easy_setopt)                 \
    X(easy_getinfo, curl_easy_getinfo)               \
    X(easy_strerror, curl_easy_strerror)             \
    X(multi_init, curl_multi_init)                   \
    X(multi_cleanup, curl_multi_cleanup)             \
    X(multi_add_handle, curl_multi_add_handle)       \
    X(multi_remove_handle, curl_multi_remove_handle) \
    X(multi_perform, curl_multi_perform)             \
    X(multi_info_read, curl_multi_info_read)         \
    X(multi_poll, curl_multi_poll)                   \
    X(slist_append, curl_slist_append)               \
    X(slist_free_all, curl_slist_free_all)

struct CurlApi {
#define ORLIMAR_CURL_MEMBER(member, function) decltype(&::function) member = nullptr;
    ORLIMAR_CURL_FUNCTIONS(ORLIMAR_CURL_MEMBER)
#undef ORLIMAR_CURL_MEMBER
};

// The loaded and initialised library, or nullptr with the reason in `error`. Loaded once; a
// failure is final for the process.
const CurlApi* curlApi(QString* error = nullptr);

// The library file looked for; takes effect only before the first curlApi().
void setCurlLibraryName(const QString& name);

}  // namespace platform::ftp
