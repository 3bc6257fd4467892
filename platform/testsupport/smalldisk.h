#pragma once
// A small file system of the test's own (tmpfs, mounted by root), which the test fills to leave
// as little room as it wants: a full disk, the real one, met by whatever writes there.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

namespace testsupport {

class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes) {
        const QByteArray at = QFile::encodeName(dir_.path());
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        if (::mount("tmpfs", at.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) ==
            0)
            mounted_ = true;
        else
            whyNot_ = QStringLiteral("a small disk takes a tmpfs mount, which was refused (%1)")
                          .arg(QString::fromLocal8Bit(::strerror(errno)));
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const QString& whyNot() const { return whyNot_; }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    qint64 free() const {
        struct statvfs vfs {};
        if (::statvfs(QFile::encodeName(dir_.path()).constData(), &vfs) != 0) return -1;
        return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
    }
    // Takes room with a file of its own until about `bytes` are left (none below zero).
    bool leaveFree(qint64 bytes) {
        const qint64 take = free() - bytes;
        if (take <= 0) return true;
        const int fd = ::open(QFile::encodeName(filler(++fillers_)).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const bool ok = ::posix_fallocate(fd, 0, take) == 0;
        ::close(fd);
        return ok;
    }
    // Gives the room taken back.
    void unfill() {
        for (; fillers_ > 0; --fillers_) QFile::remove(filler(fillers_));
    }

private:
    QString filler(int n) const { return dir_.filePath(QStringLiteral(".filler-%1").arg(n)); }

    QTemporaryDir dir_;
    bool mounted_ = false;
    QString whyNot_;
    int fillers_ = 0;
};

// A small disk that is the current folder while it lives, as the working folder.
class SmallWorkingDisk : public SmallDisk {
public:
    explicit SmallWorkingDisk(qint64 bytes) : SmallDisk(bytes), previous_(QDir::currentPath()) {
        if (mounted()) QDir::setCurrent(path());
    }
    ~SmallWorkingDisk() { QDir::setCurrent(previous_); }

private:
    QString previous_;
};

}  // namespace testsupport
