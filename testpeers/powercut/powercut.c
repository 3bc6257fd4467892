// A power cut for tests: preloaded (LD_PRELOAD) into a program, it copies each file under some
// folders as the disk holds it after every sync that succeeded (fsync, fdatasync), keyed by the
// file's device and inode, so that a test can put the folders back as a power cut leaves them:
// each file as of its last sync, under the names it has at the cut; a file never synced holds
// nothing. Set by the environment:
//   ORLIMAR_CUT_FOLDERS  the folders whose files are watched, absolute paths without a trailing
//                        '/', separated by ':'
//   ORLIMAR_CUT_COPIES   the folder the copies go to, one per file, named "<device>.<inode>"
// The test copies the folder's files that exist before the program starts the same way (what
// was on the disk then counts as synced), kills the program, and puts each file back from its
// copy (powercut.h). A folder (the watched ones, and any under them) synced has the names it
// holds then listed in "<device>.<inode>.names", one a line as "<name>\t<device>.<inode>" (the
// file the name stands for), so that a test can also put the names back as a cut leaves them.
// A file in a watched folder about to lose its name (removed, or renamed over) is first linked
// as "<device>.<inode>.link" among the copies, so that a cut can give a name its folder never
// synced away back its own file, as a disk does, not a new one. Built without the sanitizers, so it also loads into a sanitized program.
#undef _FORTIFY_SOURCE
#define _GNU_SOURCE 1
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static char folders[4096];
static char copies[PATH_MAX - 64];
static pthread_once_t once = PTHREAD_ONCE_INIT;
static pthread_mutex_t copying = PTHREAD_MUTEX_INITIALIZER;

static void readSettings(void) {
    const char* f = getenv("ORLIMAR_CUT_FOLDERS");
    const char* c = getenv("ORLIMAR_CUT_COPIES");
    if (f) snprintf(folders, sizeof folders, "%s", f);
    if (c) snprintf(copies, sizeof copies, "%s", c);
}

static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

// Whether the file open on `fd` lies in a watched folder, at any depth, or is one.
static bool watched(int fd) {
    pthread_once(&once, readSettings);
    if (folders[0] == '\0' || copies[0] == '\0') return false;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t (*readlinkReal)(const char*, char*, size_t) = real("readlink");
    const ssize_t n = readlinkReal(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    for (const char* folder = folders; *folder;) {
        const char* end = strchr(folder, ':');
        const size_t length = end ? (size_t)(end - folder) : strlen(folder);
        if (length > 0 && strncmp(path, folder, length) == 0 &&
            (path[length] == '/' || path[length] == '\0'))
            return true;
        if (!end) break;
        folder = end + 1;
    }
    return false;
}

// Copies what the file open on `fd` holds now to the copy of its inode, written beside and
// renamed into place, so a kill in the middle leaves the earlier copy.
static void keep(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    ssize_t (*preadReal)(int, void*, size_t, off_t) = real("pread");
    ssize_t (*writeReal)(int, const void*, size_t) = real("write");
    int (*openReal)(const char*, int, ...) = real("open");
    int (*renameReal)(const char*, const char*) = real("rename");
    char to[PATH_MAX];
    char making[PATH_MAX + 8];
    snprintf(to, sizeof to, "%s/%llu.%llu", copies, (unsigned long long)st.st_dev,
             (unsigned long long)st.st_ino);
    // A file opened to write only (a log appended to) is read through a handle of its own.
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const int reading = openReal(link, O_RDONLY | O_CLOEXEC);
    const int from = reading >= 0 ? reading : fd;
    pthread_mutex_lock(&copying);
    snprintf(making, sizeof making, "%s.new", to);
    const int out = openReal(making, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out >= 0) {
        char buffer[65536];
        bool whole = true;
        for (off_t at = 0;;) {
            const ssize_t n = preadReal(from, buffer, sizeof buffer, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                whole = n == 0;
                break;
            }
            if (writeReal(out, buffer, (size_t)n) != n) {
                whole = false;
                break;
            }
            at += n;
        }
        close(out);
        if (whole) renameReal(making, to);
    }
    pthread_mutex_unlock(&copying);
    if (reading >= 0) close(reading);
}

// Lists the names the folder open on `fd` holds now in the list of its inode, written beside
// and renamed into place.
static void keepNames(int fd, const struct stat* st) {
    int (*openReal)(const char*, int, ...) = real("open");
    int (*renameReal)(const char*, const char*) = real("rename");
    char link[64];
    char to[PATH_MAX];
    char making[PATH_MAX + 8];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    snprintf(to, sizeof to, "%s/%llu.%llu.names", copies, (unsigned long long)st->st_dev,
             (unsigned long long)st->st_ino);
    const int reading = openReal(link, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (reading < 0) return;
    DIR* dir = fdopendir(reading);
    if (!dir) {
        close(reading);
        return;
    }
    pthread_mutex_lock(&copying);
    snprintf(making, sizeof making, "%s.new", to);
    FILE* out = fopen(making, "we");
    if (out) {
        for (struct dirent* e; (e = readdir(dir)) != NULL;) {
            struct stat entry;
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0 ||
                fstatat(dirfd(dir), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            fprintf(out, "%s\t%llu.%llu\n", e->d_name, (unsigned long long)entry.st_dev,
                    (unsigned long long)entry.st_ino);
        }
        if (fclose(out) == 0) renameReal(making, to);
    }
    pthread_mutex_unlock(&copying);
    closedir(dir);
}

static void keepIfWatched(int fd) {
    const int saved = errno;
    struct stat st;
    if (watched(fd) && fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode))
            keepNames(fd, &st);
        else
            keep(fd);
    }
    errno = saved;
}

int fsync(int fd) {
    int (*f)(int) = real("fsync");
    const int r = f(fd);
    if (r == 0) keepIfWatched(fd);
    return r;
}

int fdatasync(int fd) {
    int (*f)(int) = real("fdatasync");
    const int r = f(fd);
    if (r == 0) keepIfWatched(fd);
    return r;
}

// Links the regular file `path` (relative to `dirfd`) among the copies when it lies in a watched
// folder, before a call takes its name away.
static void keepFile(int dirfd, const char* path) {
    const int saved = errno;
    pthread_once(&once, readSettings);
    if (folders[0] == '\0' || copies[0] == '\0') return;
    char dir[PATH_MAX];
    const char* slash = strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    if (slash)
        snprintf(dir, sizeof dir, "%.*s", (int)(slash == path ? 1 : slash - path), path);
    else
        snprintf(dir, sizeof dir, ".");
    const int folder = openat(dirfd, dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        errno = saved;
        return;
    }
    struct stat st;
    if (watched(folder) && fstatat(folder, base, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
        char to[PATH_MAX];
        snprintf(to, sizeof to, "%s/%llu.%llu.link", copies, (unsigned long long)st.st_dev,
                 (unsigned long long)st.st_ino);
        linkat(folder, base, AT_FDCWD, to, 0);
    }
    close(folder);
    errno = saved;
}

int unlink(const char* path) {
    int (*f)(const char*) = real("unlink");
    keepFile(AT_FDCWD, path);
    return f(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
    int (*f)(int, const char*, int) = real("unlinkat");
    if (!(flags & AT_REMOVEDIR)) keepFile(dirfd, path);
    return f(dirfd, path, flags);
}

int remove(const char* path) {
    int (*f)(const char*) = real("remove");
    keepFile(AT_FDCWD, path);
    return f(path);
}

int rename(const char* from, const char* to) {
    int (*f)(const char*, const char*) = real("rename");
    keepFile(AT_FDCWD, to);
    return f(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    int (*f)(int, const char*, int, const char*) = real("renameat");
    keepFile(toDir, to);
    return f(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
    int (*f)(int, const char*, int, const char*, unsigned int) = real("renameat2");
    keepFile(toDir, to);
    return f(fromDir, from, toDir, to, flags);
}
