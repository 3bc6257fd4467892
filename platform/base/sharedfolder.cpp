#include "platform/base/sharedfolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>
#include <functional>

namespace platform::files {
namespace {

QString errnoText(int error) { return QString::fromLocal8Bit(::strerror(error)); }

OpenedFile refusedName(FileFault fault, const QString& why) {
    OpenedFile f;
    f.fault = fault;
    f.why = why;
    return f;
}

// Lists the folder open as `fd` from its start until `visit` returns false.
void eachEntry(int fd, const std::function<bool(const QString&)>& visit) {
    const int listing = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0) ::close(listing);
        return;
    }
    ::rewinddir(d);
    while (const dirent* e = ::readdir(d))
        if (!visit(QFile::decodeName(e->d_name))) break;
    ::closedir(d);
}

}  // namespace

SharedFolder::SharedFolder(const QString& path, std::vector<FolderName> names)
    : path_(QDir(path).absolutePath()), names_(std::move(names)) {
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) openError_ = errnoText(errno);
    patterns_.reserve(names_.size());
    for (const FolderName& n : names_)
        patterns_.emplace_back(QRegularExpression::wildcardToRegularExpression(n.pattern),
                               QRegularExpression::CaseInsensitiveOption);
}

SharedFolder::~SharedFolder() {
    if (fd_ >= 0) ::close(fd_);
}

const FolderName* SharedFolder::row(const QString& name) const {
    if (name.contains(u'/') || name.isEmpty() || name == u'.' || name == QLatin1String(".."))
        return nullptr;
    for (size_t i = 0; i < names_.size(); ++i)
        if (patterns_[i].match(name).hasMatch()) return &names_[i];
    return nullptr;
}

bool SharedFolder::known(const QString& name, QString* why) const {
    if (!row(name)) {
        // Every name kept in the folder is a row of its table, so its checks cannot be missed.
        Q_ASSERT_X(false, "SharedFolder", "not a name of the folder's table");
        if (why)
            *why = QStringLiteral(
                       "%1 was not opened: it is not a name this program keeps in "
                       "the folder.")
                       .arg(shown(name));
        return false;
    }
    if (fd_ < 0) {
        if (why)
            *why = QStringLiteral("%1 was not opened: the folder %2 cannot be opened (%3).")
                       .arg(shown(name), QDir::toNativeSeparators(path_), openError_);
        return false;
    }
    return true;
}

QString SharedFolder::spelled(const QString& name) const {
    if (fd_ < 0) return name;
    struct stat st {};
    if (::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT)
        return name;
    // One look through the folder, only when the name is not there as written.
    QString found = name;
    eachEntry(fd_, [&](const QString& entry) {
        if (entry.compare(name, Qt::CaseInsensitive) != 0) return true;
        found = entry;
        return false;
    });
    return found;
}

QString SharedFolder::shown(const QString& name) const {
    return QDir::toNativeSeparators(QDir(path_).filePath(name));
}

bool SharedFolder::exists(const QString& name) const {
    if (fd_ < 0 || !row(name)) return false;
    struct stat st {};
    return ::fstatat(fd_, QFile::encodeName(spelled(name)).constData(), &st, AT_SYMLINK_NOFOLLOW) ==
           0;
}

QStringList SharedFolder::present(const QStringList& names) const {
    QStringList found;
    QStringList missing;
    if (fd_ < 0) return found;
    for (const QString& name : names) {
        if (!row(name)) continue;
        struct stat st {};
        if (::fstatat(fd_, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            found += name;
        else if (errno == ENOENT)
            missing += name;
    }
    if (missing.isEmpty()) return found;
    eachEntry(fd_, [&](const QString& entry) {
        for (qsizetype i = 0; i < missing.size(); ++i)
            if (entry.compare(missing[i], Qt::CaseInsensitive) == 0) found += missing.takeAt(i--);
        return !missing.isEmpty();
    });
    return found;
}

bool SharedFolder::isFolder(const QString& name) const {
    if (fd_ < 0 || !row(name)) return false;
    struct stat st {};
    return ::fstatat(fd_, QFile::encodeName(spelled(name)).constData(), &st, AT_SYMLINK_NOFOLLOW) ==
               0 &&
           S_ISDIR(st.st_mode);
}

QString SharedFolder::refusal(const QString& name, const OpenedFile& opened) const {
    const FolderName* r = row(name);
    switch (opened.fault) {
        case FileFault::Link:
        case FileFault::NotRegular:
        case FileFault::OtherOwner:
        case FileFault::ManyLinks:
            if (r && r->kind == NameKind::Own)
                return opened.why + QStringLiteral(
                                        " Other users can put files in %1: use a working folder "
                                        "of your own that only you can write to.")
                                        .arg(QDir::toNativeSeparators(path_));
            return opened.why;
        case FileFault::TooLarge:
            return opened.why + QStringLiteral(" Make it smaller or move it out of %1.")
                                    .arg(QDir::toNativeSeparators(path_));
        default:
            return opened.why;
    }
}

OpenedFile SharedFolder::open(const QString& name, int flags) const {
    QString why;
    if (!known(name, &why)) return refusedName(FileFault::Failed, why);
    const FolderName* r = row(name);
    const QString real = spelled(name);
    OpenedFile f =
        openAt(fd_, QFile::encodeName(real), shown(real), flags, r->kind == NameKind::Drop,
               (flags & O_ACCMODE) == O_RDONLY ? r->readLimit : 0);
    if (!f) f.why = refusal(name, f);
    return f;
}

bool SharedFolder::openToAppend(const QString& name, QFile& f, QString* why) const {
    const OpenedFile opened = open(name, O_WRONLY | O_APPEND | O_CREAT);
    if (!opened) {
        if (why) *why = opened.why;
        return false;
    }
    if (!f.open(opened.fd, QIODevice::WriteOnly | QIODevice::Append,
                QFileDevice::AutoCloseHandle)) {
        ::close(opened.fd);
        if (why) *why = QStringLiteral("%1 was not opened: %2.").arg(shown(name), f.errorString());
        return false;
    }
    return true;
}

FileBytes SharedFolder::read(const QString& name) const {
    FileBytes out;
    const OpenedFile f = open(name, O_RDONLY);
    if (!f) {
        out.fault = f.fault;
        out.why = f.why;
        return out;
    }
    const FolderName* r = row(name);
    // A file that grows after the check is still read only to its cap.
    const qint64 cap = r->readLimit > 0 ? r->readLimit : qint64(64) * 1024 * 1024;
    if (!readAtMost(f.fd, cap, &out.bytes)) {
        const int error = errno;
        out.fault = error == EFBIG ? FileFault::TooLarge : FileFault::Failed;
        out.why = error == EFBIG ? QStringLiteral(
                                       "%1 was not read: it holds more than the %2 bytes read "
                                       "from it.")
                                       .arg(shown(spelled(name)))
                                       .arg(cap)
                                 : QStringLiteral("%1 was not read: %2.")
                                       .arg(shown(spelled(name)), errnoText(error));
        out.bytes.clear();
    }
    ::close(f.fd);
    return out;
}

std::unique_ptr<ReplacingFile> SharedFolder::replace(const QString& name) const {
    QString why;
    const bool ok = known(name, &why);
    const QString real = ok ? spelled(name) : name;
    // A name not in the table gets no folder, so its open() fails.
    return std::make_unique<ReplacingFile>(ok ? fd_ : -1, real, shown(real));
}

bool SharedFolder::write(const QString& name, const QByteArray& bytes, QString* why) const {
    if (!known(name, why)) return false;
    const std::unique_ptr<ReplacingFile> f = replace(name);
    if (f->open() && f->write(bytes.constData(), bytes.size()) == bytes.size() && f->commit())
        return true;
    if (why) {
        *why = f->errorString();
        const FolderName* r = row(name);
        if (f->error() == QFileDevice::PermissionsError && r && r->kind == NameKind::Own)
            *why += QStringLiteral(
                        " Other users can put files in %1: use a working folder of "
                        "your own that only you can write to.")
                        .arg(QDir::toNativeSeparators(path_));
    }
    return false;
}

bool SharedFolder::rename(const QString& from, const QString& to, QString* why,
                          bool replace) const {
    if (!known(from, why) || !known(to, why)) return false;
    const QByteArray source = QFile::encodeName(spelled(from));
    const QByteArray target = QFile::encodeName(replace ? spelled(to) : to);
    if (replace) {
        // Only a file of the user's own is replaced; a link there is replaced, not followed.
        struct stat st {};
        if (::fstatat(fd_, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
            if (why)
                *why = QStringLiteral("%1 was not replaced: it is not a file of yours.")
                           .arg(shown(QFile::decodeName(target)));
            return false;
        }
    }
    const int r =
        replace ? ::renameat(fd_, source.constData(), fd_, target.constData())
                : ::renameat2(fd_, source.constData(), fd_, target.constData(), RENAME_NOREPLACE);
    if (r == 0) return true;
    if (why)
        *why =
            QStringLiteral("%1 was not renamed %2: %3.")
                .arg(shown(QFile::decodeName(source)), QFile::decodeName(target), errnoText(errno));
    return false;
}

bool SharedFolder::remove(const QString& name, QString* why, int openFd) const {
    if (!known(name, why)) return false;
    const QByteArray real = QFile::encodeName(spelled(name));
    if (openFd >= 0 && !platform::files::isFileAt(openFd, fd_, real)) {
        if (why) *why = QStringLiteral("%1 was replaced meanwhile.").arg(shown(name));
        return false;
    }
    struct stat st {};
    if (::fstatat(fd_, real.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISDIR(st.st_mode) ||
         (row(name)->kind == NameKind::Own && S_ISREG(st.st_mode) && st.st_uid != ::geteuid()))) {
        // Another user's file under one of the user's names is theirs to remove.
        if (why)
            *why = S_ISDIR(st.st_mode)
                       ? QStringLiteral("%1 was not removed: it is a folder.").arg(shown(name))
                       : QStringLiteral("%1 was not removed: it belongs to another user, %2.")
                             .arg(shown(name), ownerText(st.st_uid));
        return false;
    }
    if (::unlinkat(fd_, real.constData(), 0) == 0 || errno == ENOENT) return true;
    if (why) *why = QStringLiteral("%1 was not removed: %2.").arg(shown(name), errnoText(errno));
    return false;
}

bool SharedFolder::isFileAt(int fd, const QString& name) const {
    return fd_ >= 0 && platform::files::isFileAt(fd, fd_, QFile::encodeName(spelled(name)));
}

void SharedFolder::list(
    const std::function<void(const QString& name, const struct stat& st)>& visit) const {
    if (fd_ < 0) return;
    eachEntry(fd_, [&](const QString& entry) {
        if (!row(entry)) return true;
        struct stat st {};
        if (::fstatat(fd_, QFile::encodeName(entry).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            visit(entry, st);
        return true;
    });
}

bool SharedFolder::statFolder(struct stat* st) const { return fd_ >= 0 && ::fstat(fd_, st) == 0; }

qint64 SharedFolder::freeSpace() const {
    struct statvfs vfs {};
    if (fd_ < 0 || ::fstatvfs(fd_, &vfs) != 0) return -1;
    return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
}

int SharedFolder::reopenFolder() const {
    return fd_ < 0 ? -1 : ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace platform::files
