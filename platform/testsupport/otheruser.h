#pragma once
// A second user of a shared folder, for tests of what one user can do to another there. Only root
// can become another user: the child of a fork drops to uid and gid 65534 (nobody), does what it
// is given with raw system calls alone (the parent's threads do not exist in it) and ends.
#include <grp.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <thread>

namespace testsupport {

inline constexpr uid_t kOtherUser = 65534;

inline bool canActAsOtherUser() { return ::geteuid() == 0; }
inline const char* whyNoOtherUser() {
    return "acting as a second user takes root (the test drops to uid 65534 in a child)";
}

// Runs `body` as the other user in a forked child; true when it returned true.
inline bool asOtherUser(const std::function<bool()>& body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            ::setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            ::_exit(2);
        ::_exit(body() ? 0 : 1);
    }
    if (pid < 0) return false;
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs `body` on a thread of its own that is the other user, with the whole program at hand (Qt
// included): the raw system calls change the credentials of the calling thread alone, where
// glibc's wrappers would change every thread's. False when they could not be changed.
inline bool onThreadAsOtherUser(const std::function<void()>& body) {
    bool dropped = false;
    std::thread t([&] {
        dropped = ::syscall(SYS_setgroups, 0, nullptr) == 0 &&
                  ::syscall(SYS_setresgid, kOtherUser, kOtherUser, kOtherUser) == 0 &&
                  ::syscall(SYS_setresuid, kOtherUser, kOtherUser, kOtherUser) == 0;
        if (dropped) body();
    });
    t.join();
    return dropped;
}

// While it lives, the calling thread lacks the powers in `mask` (bits of CAP_*) that root has
// over other users' files; where the thread never had them, nothing changes.
class WithoutCapabilities {
public:
    explicit WithoutCapabilities(std::uint32_t mask) {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct less[2] = {saved_[0], saved_[1]};
        less[0].effective &= ~mask;
        dropped_ = ::syscall(SYS_capset, &header_, less) == 0;
    }
    ~WithoutCapabilities() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutCapabilities(const WithoutCapabilities&) = delete;
    WithoutCapabilities& operator=(const WithoutCapabilities&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// While it lives, the calling thread has no power to read or search every file (root's), so
// that the permission bits hold for it as for any other user.
class WithoutReadOverride : public WithoutCapabilities {
public:
    WithoutReadOverride()
        : WithoutCapabilities((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH)) {}
};

// While it lives, the calling thread may take a lease only on files of its own, as any user
// but root: another user's writer cannot be seen through one.
class WithoutLeaseOverride : public WithoutCapabilities {
public:
    WithoutLeaseOverride() : WithoutCapabilities(1u << CAP_LEASE) {}
};

// Gives `path` the access ACL `entries` ("u::rw g::r o::r u:65534:rw m::rw", as getfacl's short
// form), written as the kernel keeps one; true when the file system took it.
inline bool setAccessAcl(const QByteArray& path, const QByteArray& entries) {
    struct Entry {
        quint16 tag;
        quint16 perm;
        quint32 id;
    };
    QList<Entry> list;
    for (const QByteArray& e : entries.split(' ')) {
        const QList<QByteArray> parts = e.split(':');
        if (parts.size() != 3) return false;
        const bool named = !parts[1].isEmpty();
        const char kind = parts[0].isEmpty() ? '?' : parts[0][0];
        const quint16 tag = kind == 'u'   ? (named ? 0x02 : 0x01)
                            : kind == 'g' ? (named ? 0x08 : 0x04)
                            : kind == 'm' ? 0x10
                            : kind == 'o' ? 0x20
                                          : 0;
        if (!tag) return false;
        const quint16 perm = (parts[2].contains('r') ? 4 : 0) | (parts[2].contains('w') ? 2 : 0) |
                             (parts[2].contains('x') ? 1 : 0);
        list.append({tag, perm, named ? parts[1].toUInt() : 0xffffffffu});
    }
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(2, bytes.data());
    for (const Entry& e : list) {
        char raw[8];
        qToLittleEndian<quint16>(e.tag, raw);
        qToLittleEndian<quint16>(e.perm, raw + 2);
        qToLittleEndian<quint32>(e.id, raw + 4);
        bytes.append(raw, 8);
    }
    return ::setxattr(path.constData(), "system.posix_acl_access", bytes.constData(),
                      static_cast<size_t>(bytes.size()), 0) == 0;
}

// A folder under /tmp that every user may write, not sticky, as a group-shared working folder is.
class SharedFolder {
public:
    SharedFolder() : dir_(QStringLiteral("/tmp/orlimar-shared-XXXXXX")) {
        ::chmod(QFile::encodeName(dir_.path()).constData(), 0777);
    }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
};

}  // namespace testsupport
