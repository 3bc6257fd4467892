// A disk that fails on request, for tests and probes: preloaded (LD_PRELOAD) into a program, it
// fails chosen system calls on files whose path holds a pattern, the Nth such call or every one
// from the Nth on, with an error or a short write. Set by the environment:
//   ORLIMAR_FAULT_CALLS  the calls, comma separated: write, writev, pwrite, pread, read, fsync,
//                        fdatasync, ftruncate, rename, openat, unlink, flock (each covers its
//                        64-bit and *at forms)
//   ORLIMAR_FAULT_MATCH  a text the file's path must hold ("" any file)
//   ORLIMAR_FAULT_NTH    the first call failed, counting from 1 (0 or unset: none, only counted)
//   ORLIMAR_FAULT_MODE   "once" (the default) or "from" (that call and every later one)
//   ORLIMAR_FAULT_ERROR  EIO (the default), ENOSPC, EDQUOT, EROFS, EACCES, EPERM, EINVAL,
//                        ENOTCONN, ESTALE, ENOLCK, ENAMETOOLONG,
//                        "short" (half of a write or read is done), or "cut" (a bad place in
//                        the file: the Nth call moves half, and every later one fails with
//                        EIO, whatever the mode)
//   ORLIMAR_FAULT_COUNT  a file that gets, at the program's end, how many calls matched
// A call counts when its name is listed and its file matches; descriptors are named through
// /proc/self/fd. Built without the sanitizers, so it also loads into a sanitized program (which
// then needs ASAN_OPTIONS=verify_asan_link_order=0).
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE 1
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

enum {
    kWrite = 1u << 0,
    kWritev = 1u << 1,
    kPwrite = 1u << 2,
    kPread = 1u << 3,
    kRead = 1u << 4,
    kFsync = 1u << 5,
    kFdatasync = 1u << 6,
    kFtruncate = 1u << 7,
    kRename = 1u << 8,
    kOpenat = 1u << 9,
    kUnlink = 1u << 10,
    kFlock = 1u << 11,
};

typedef struct {
    unsigned calls;
    char match[512];
    long nth;
    bool from;
    int error;
    bool shortened;
    bool cut;
    char countFile[512];
} Settings;

static Settings current;
static pthread_once_t once = PTHREAD_ONCE_INIT;

static void readSettings(void) {
    Settings* r = &current;
    r->error = EIO;
    static const struct {
        const char* name;
        unsigned bit;
    } names[] = {{"write", kWrite},         {"writev", kWritev},       {"pwrite", kPwrite},
                 {"pread", kPread},         {"read", kRead},           {"fsync", kFsync},
                 {"fdatasync", kFdatasync}, {"ftruncate", kFtruncate}, {"rename", kRename},
                 {"openat", kOpenat},       {"unlink", kUnlink},       {"flock", kFlock}};
    const char* c = getenv("ORLIMAR_FAULT_CALLS");
    if (c) {
        char list[256];
        snprintf(list, sizeof list, "%s", c);
        char* save = NULL;
        for (char* t = strtok_r(list, ",", &save); t; t = strtok_r(NULL, ",", &save))
            for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
                if (strcmp(t, names[i].name) == 0) r->calls |= names[i].bit;
    }
    const char* m = getenv("ORLIMAR_FAULT_MATCH");
    if (m) snprintf(r->match, sizeof r->match, "%s", m);
    const char* n = getenv("ORLIMAR_FAULT_NTH");
    if (n) r->nth = atol(n);
    const char* mode = getenv("ORLIMAR_FAULT_MODE");
    if (mode) r->from = strcmp(mode, "from") == 0;
    const char* e = getenv("ORLIMAR_FAULT_ERROR");
    static const struct {
        const char* name;
        int error;
    } named[] = {{"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT},     {"EROFS", EROFS},
                 {"EACCES", EACCES}, {"EPERM", EPERM},       {"EINVAL", EINVAL},
                 {"ENOTCONN", ENOTCONN}, {"ESTALE", ESTALE}, {"ENOLCK", ENOLCK},
                 {"ENAMETOOLONG", ENAMETOOLONG}, {"ENOENT", ENOENT}};
    for (size_t i = 0; e && i < sizeof named / sizeof named[0]; ++i)
        if (strcmp(e, named[i].name) == 0) r->error = named[i].error;
    if (e && strcmp(e, "short") == 0) r->shortened = true;
    if (e && strcmp(e, "cut") == 0) r->cut = true;
    const char* f = getenv("ORLIMAR_FAULT_COUNT");
    if (f) snprintf(r->countFile, sizeof r->countFile, "%s", f);
}

static const Settings* settings(void) {
    pthread_once(&once, readSettings);
    return &current;
}

static long matched = 0;
static _Thread_local bool inside = false;  // the library's own calls are not counted

static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

static bool pathMatches(const char* path) {
    const Settings* s = settings();
    return path && (s->match[0] == '\0' || strstr(path, s->match) != NULL);
}

static bool fdMatches(int fd) {
    char link[64];
    char path[1024];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t (*readlinkReal)(const char*, char*, size_t) = real("readlink");
    const ssize_t n = readlinkReal(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    return pathMatches(path);
}

typedef enum { Pass, Fail, Short } Fate;

// Counts the call when it is listed and its file matches, and says whether it fails.
static Fate fate(unsigned call, int fd, const char* path, const char* path2) {
    const Settings* s = settings();
    if (inside || !(s->calls & call)) return Pass;
    inside = true;
    const bool matches = path ? (pathMatches(path) || pathMatches(path2)) : fdMatches(fd);
    inside = false;
    if (!matches) return Pass;
    const long n = __atomic_add_fetch(&matched, 1, __ATOMIC_SEQ_CST);
    if (s->cut && s->nth > 0 && n >= s->nth) return n == s->nth ? Short : Fail;
    if (s->nth <= 0 || n < s->nth || (!s->from && n != s->nth)) return Pass;
    return s->shortened ? Short : Fail;
}

__attribute__((destructor)) static void writeCount(void) {
    const Settings* s = settings();
    if (s->countFile[0] == '\0') return;
    inside = true;
    FILE* f = fopen(s->countFile, "w");
    if (f) {
        fprintf(f, "%ld\n", __atomic_load_n(&matched, __ATOMIC_SEQ_CST));
        fclose(f);
    }
}

// Half of `size`, at least one byte less.
static size_t shortened(size_t size) { return size / 2; }

// Whether a sized call goes on (0) or fails (-1, errno set): a short fate halves `size`, and a
// call left with nothing to move fails with `emptyError`.
static int sizedFate(int bit, int fd, size_t* size, int emptyError) {
    switch (fate(bit, fd, NULL, NULL)) {
        case Fail:
            errno = settings()->error;
            return -1;
        case Short:
            *size = shortened(*size);
            if (*size == 0) {
                errno = emptyError;
                return -1;
            }
            return 0;
        case Pass:
            return 0;
    }
    return 0;
}

ssize_t write(int fd, const void* buf, size_t size) {
    ssize_t (*f)(int, const void*, size_t) = real("write");
    if (sizedFate(kWrite, fd, &size, ENOSPC) != 0) return -1;
    return f(fd, buf, size);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    ssize_t (*f)(int, const struct iovec*, int) = real("writev");
    switch (fate(kWritev, fd, NULL, NULL)) {
        case Fail:
            errno = settings()->error;
            return -1;
        case Short: {
            size_t total = 0;
            for (int i = 0; i < count; ++i) total += iov[i].iov_len;
            size_t left = shortened(total);
            if (left == 0) {
                errno = ENOSPC;
                return -1;
            }
            struct iovec cut[16];
            int n = 0;
            for (int i = 0; i < count && i < 16 && left > 0; ++i, ++n) {
                cut[n] = iov[i];
                if (cut[n].iov_len > left) cut[n].iov_len = left;
                left -= cut[n].iov_len;
            }
            return f(fd, cut, n);
        }
        case Pass:
            break;
    }
    return f(fd, iov, count);
}

#define ORLIMAR_POSITIONED(NAME, BUFTYPE, BIT)                   \
    ssize_t NAME(int fd, BUFTYPE buf, size_t size, off_t at) {   \
        ssize_t (*f)(int, BUFTYPE, size_t, off_t) = real(#NAME); \
        if (sizedFate(BIT, fd, &size, settings()->error) != 0) \
            return -1;                                           \
        return f(fd, buf, size, at);                             \
    }
ORLIMAR_POSITIONED(pwrite, const void*, kPwrite)
ORLIMAR_POSITIONED(pwrite64, const void*, kPwrite)
ORLIMAR_POSITIONED(pread, void*, kPread)
ORLIMAR_POSITIONED(pread64, void*, kPread)

ssize_t read(int fd, void* buf, size_t size) {
    ssize_t (*f)(int, void*, size_t) = real("read");
    if (sizedFate(kRead, fd, &size, EIO) != 0) return -1;
    return f(fd, buf, size);
}

#define ORLIMAR_SYNC(NAME, BIT)                                       \
    int NAME(int fd) {                                                \
        int (*f)(int) = real(#NAME);                                  \
        if (fate(BIT, fd, NULL, NULL) != Pass) {                      \
            errno = settings()->error == 0 ? EIO : settings()->error; \
            return -1;                                                \
        }                                                             \
        return f(fd);                                                 \
    }
ORLIMAR_SYNC(fsync, kFsync)
ORLIMAR_SYNC(fdatasync, kFdatasync)

#define ORLIMAR_TRUNCATE(NAME)                          \
    int NAME(int fd, off_t size) {                      \
        int (*f)(int, off_t) = real(#NAME);             \
        if (fate(kFtruncate, fd, NULL, NULL) != Pass) { \
            errno = settings()->error;                  \
            return -1;                                  \
        }                                               \
        return f(fd, size);                             \
    }
ORLIMAR_TRUNCATE(ftruncate)
ORLIMAR_TRUNCATE(ftruncate64)

int rename(const char* from, const char* to) {
    int (*f)(const char*, const char*) = real("rename");
    if (fate(kRename, -1, from, to) != Pass) return errno = settings()->error, -1;
    return f(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
    int (*f)(int, const char*, int, const char*) = real("renameat");
    if (fate(kRename, -1, from, to) != Pass) return errno = settings()->error, -1;
    return f(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    int (*f)(int, const char*, int, const char*, unsigned) = real("renameat2");
    if (fate(kRename, -1, from, to) != Pass) return errno = settings()->error, -1;
    return f(fromDir, from, toDir, to, flags);
}

int unlink(const char* path) {
    int (*f)(const char*) = real("unlink");
    if (fate(kUnlink, -1, path, NULL) != Pass) return errno = settings()->error, -1;
    return f(path);
}
int unlinkat(int dir, const char* path, int flags) {
    int (*f)(int, const char*, int) = real("unlinkat");
    if (fate(kUnlink, -1, path, NULL) != Pass) return errno = settings()->error, -1;
    return f(dir, path, flags);
}

int flock(int fd, int operation) {
    int (*f)(int, int) = real("flock");
    if (fate(kFlock, fd, NULL, NULL) != Pass) return errno = settings()->error, -1;
    return f(fd, operation);
}

#define ORLIMAR_OPEN(NAME)                                                               \
    int NAME(const char* path, int flags, ...) {                                         \
        int (*f)(const char*, int, ...) = real(#NAME);                                   \
        mode_t mode = 0;                                                                 \
        if (flags & (O_CREAT | O_TMPFILE)) {                                             \
            va_list a;                                                                   \
            va_start(a, flags);                                                          \
            mode = va_arg(a, mode_t);                                                    \
            va_end(a);                                                                   \
        }                                                                                \
        if (fate(kOpenat, -1, path, NULL) != Pass) return errno = settings()->error, -1; \
        return f(path, flags, mode);                                                     \
    }
ORLIMAR_OPEN(open)
ORLIMAR_OPEN(open64)

#define ORLIMAR_OPENAT(NAME)                                                             \
    int NAME(int dir, const char* path, int flags, ...) {                                \
        int (*f)(int, const char*, int, ...) = real(#NAME);                              \
        mode_t mode = 0;                                                                 \
        if (flags & (O_CREAT | O_TMPFILE)) {                                             \
            va_list a;                                                                   \
            va_start(a, flags);                                                          \
            mode = va_arg(a, mode_t);                                                    \
            va_end(a);                                                                   \
        }                                                                                \
        if (fate(kOpenat, -1, path, NULL) != Pass) return errno = settings()->error, -1; \
        return f(dir, path, flags, mode);                                                \
    }
ORLIMAR_OPENAT(openat)
ORLIMAR_OPENAT(openat64)
