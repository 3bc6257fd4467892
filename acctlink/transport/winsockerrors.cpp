/*
 * Turns system error numbers into Winsock numbers, and those numbers into text. WinsockFromErrno
 * maps errno values. WinsockFromLookup maps getaddrinfo and getnameinfo results and hands
 * EAI_SYSTEM over to WinsockFromErrno. WinsockErrorText finds the text for any resulting number in
 * a constant table. Nothing is shared but that table and the errno read for EAI_SYSTEM, so the
 * functions may be called in any order.
 */
#include "acctlink/transport/winsockerrors.h"

#include <netdb.h>

#include <cerrno>

namespace acctlink {

namespace {

// One table entry. The text is a string literal, so the pointer WinsockErrorText hands out stays
// valid for the whole run.
struct CodeText {
    int code;
    const char* text;
};

// Searched from the start; the zero code ends it.
constexpr CodeText kTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Access denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empt"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Winsock not loaded yet (WSANOTINITIALISED)"},
    {11001, "Host not found"},
    {11002, "Non-authoritative 'Host not found' (try again or check DNS setup)"},
    {11003, "Non-recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record (check DNS setup)"},
    {0, nullptr},
};

}  // namespace

// Compares entries in table order, one at a time, until it reaches the sentinel. Code 0 never
// matches, because the loop stops at the sentinel before comparing it. A number that falls between
// entries, such as 10080, also gives nullptr. Every nonzero number the two mapping functions below
// return has an entry here.
const char* WinsockErrorText(int code) {
    for (const CodeText* e = kTexts; e->code != 0; ++e)
        if (e->code == code) return e->text;
    return nullptr;
}

// Several errno values share one number, so the mapping cannot be reversed. EACCES and EPERM both
// give 10013, EMFILE and ENFILE both give 10024, and ENOBUFS and ENOMEM both give 10055.
int WinsockFromErrno(int err) {
    switch (err) {
        case 0:
            return 0;
        case EINTR:
            return 10004;
        case EBADF:
            return 10009;
        case EACCES:
        case EPERM:
            return 10013;
        case EFAULT:
            return 10014;
        case EINVAL:
            return 10022;
        case EMFILE:
        case ENFILE:
            return 10024;
        // EWOULDBLOCK has no label of its own. Where it equals EAGAIN it arrives here, and a
        // second label with the same value would not compile.
        case EAGAIN:
            return 10035;
        case EINPROGRESS:
            return 10036;
        case EALREADY:
            return 10037;
        case ENOTSOCK:
            return 10038;
        case EDESTADDRREQ:
            return 10039;
        case EMSGSIZE:
            return 10040;
        case EPROTOTYPE:
            return 10041;
        case ENOPROTOOPT:
            return 10042;
        case EPROTONOSUPPORT:
            return 10043;
        case ESOCKTNOSUPPORT:
            return 10044;
        case EOPNOTSUPP:
            return 10045;
        case EPFNOSUPPORT:
            return 10046;
        case EAFNOSUPPORT:
            return 10047;
        case EADDRINUSE:
            return 10048;
        case EADDRNOTAVAIL:
            return 10049;
        case ENETDOWN:
            return 10050;
        case ENETUNREACH:
            return 10051;
        case ENETRESET:
            return 10052;
        case ECONNABORTED:
            return 10053;
        case ECONNRESET:
        // A write to a peer that has gone (EPIPE) is reported as a reset, 10054.
        case EPIPE:
            return 10054;
        case ENOBUFS:
        case ENOMEM:
            return 10055;
        case EISCONN:
            return 10056;
        case ENOTCONN:
            return 10057;
        case ESHUTDOWN:
            return 10058;
        case ETOOMANYREFS:
            return 10059;
        case ETIMEDOUT:
            return 10060;
        case ECONNREFUSED:
            return 10061;
        case ELOOP:
            return 10062;
        case ENAMETOOLONG:
            return 10063;
        case EHOSTDOWN:
            return 10064;
        case EHOSTUNREACH:
            return 10065;
        // ENOTEMPTY gives 10066. No errno value in this switch produces 10067.
        case ENOTEMPTY:
            return 10066;
        case EUSERS:
            return 10068;
        case EDQUOT:
            return 10069;
        case ESTALE:
            return 10070;
        case EREMOTE:
            return 10071;
        // Any errno that is not listed, for example ENOENT, becomes 10050 (WSAENETDOWN), so every
        // result is either 0 or a number with a table entry.
        default:
            return 10050;  // the "other" network error
    }
}

// Lookup results are EAI_* values, not errno values, so they need their own switch. Success, 0,
// stays 0, so the result can be tested like any other error code.
int WinsockFromLookup(int result) {
    switch (result) {
        case 0:
            return 0;
        case EAI_NONAME:
        case EAI_SERVICE:
            return 11001;
#ifdef EAI_NODATA
        // These two names are guarded by the EAI_NODATA check because not every system defines
        // them. Both labels drop out together when it is missing.
        case EAI_NODATA:
        case EAI_ADDRFAMILY:
            return 11004;
#endif
        case EAI_AGAIN:
            return 11002;
        case EAI_FAIL:
            return 11003;
        case EAI_FAMILY:
            return 10047;
        case EAI_SOCKTYPE:
            return 10044;
        case EAI_MEMORY:
            return 10055;
        // errno must still hold the lookup's error, so call this right after the failing lookup
        // and before anything else that may set errno. An errno of ETIMEDOUT, for example, gives
        // 10060.
        case EAI_SYSTEM:
            return WinsockFromErrno(errno);
        // Unknown results are treated as non-recoverable: 11003 (WSANO_RECOVERY).
        default:
            return 11003;
    }
}

}  // namespace acctlink
