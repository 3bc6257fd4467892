#include "client/records/journalfile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "client/records/databasefiles.h"
#include "client/records/foldernames.h"
#include "client/records/sendlog.h"
#include "platform/base/sharedfolder.h"

namespace records {
namespace {

using platform::files::SharedFolder;

// Cuts the file back to `to` when it still ends at `end`.
bool cutBack(int fd, qint64 end, qint64 to) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_size == end && ::ftruncate(fd, to) == 0;
}

// Adds `bytes` at the end of the journal open on `fd` (O_APPEND) in one write, after a '\n' when
// the journal ends in a line cut by a kill, so that the cut line spoils nothing after it.
// Returns where the bytes begin in the file; -1 when they are not all there (errno set), and
// then what was written goes again (on a nearly full disk, a region that did not fit would leave
// no room for a line).
qint64 addAtEnd(int fd, const char* bytes, qint64 size) {
    struct stat st {};
    char last = '\n';
    const bool cut = ::fstat(fd, &st) == 0 && st.st_size > 0 &&
                     ::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n' && last != '\0';
    char newline = '\n';
    iovec parts[2] = {{&newline, cut ? 1U : 0U},
                      {const_cast<char*>(bytes), static_cast<size_t>(size)}};
    const ssize_t n = ::writev(fd, parts, 2);
    const int error = n < 0 ? errno : ENOSPC;  // a short write ran out of room
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    if (n == (cut ? 1 : 0) + size) return end < 0 ? -1 : end - size;
    if (n > 0 && end >= n) cutBack(fd, end, end - n);
    errno = error;
    return -1;
}

// The folder that holds `path`: the working folder's object when it is that folder.
std::shared_ptr<const SharedFolder> folderOf(const QString& path) {
    const QString dir = QFileInfo(path).absolutePath();
    std::shared_ptr<const SharedFolder> working = WorkingFolderFiles();
    if (working->path() == QDir(dir).absolutePath()) return working;
    return std::make_shared<const SharedFolder>(dir, WorkingFolderNames());
}

}  // namespace

JournalAppender::JournalAppender(const QString& path)
    : JournalAppender(folderOf(path), QFileInfo(path).fileName()) {}

JournalAppender::JournalAppender(std::shared_ptr<const SharedFolder> folder, QString name)
    : folder_(std::move(folder)), name_(std::move(name)) {}

JournalAppender::~JournalAppender() { release(true); }

QString JournalAppender::path() const { return folder_->shown(name_); }

void JournalAppender::failed(int error) {
    error_ = journalfile::writeFailure(error, path());
    errorNumber_ = error;
}

namespace {
// flock's answer for a lock it could not take: another holder's, or one the file system refuses
// (a share whose server keeps no locks), which waiting or another name would not mend.
bool lockRefusedByFileSystem(int error) { return error != EWOULDBLOCK && error != EINTR; }
}  // namespace

bool JournalAppender::open() {
    if (fd_ >= 0) return true;
    held_ = false;
    errorNumber_ = 0;
    const QString making = name_ + QStringLiteral("-new");
    for (int attempt = 0; attempt < 3; ++attempt) {
        const platform::files::OpenedFile at = folder_->open(name_, O_RDWR | O_APPEND);
        if (at) {
            // Another copy replaying it, or writing it: not this appender's to write.
            if (::flock(at.fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(at.fd);
                if (lockRefusedByFileSystem(error)) return lockRefused(error);
                error_ = QStringLiteral("%1 is held by another program.").arg(path());
                held_ = true;
                return false;
            }
            if (folder_->isFileAt(at.fd, name_)) {
                fd_ = at.fd;
                return true;
            }
            ::close(at.fd);  // replayed and removed before the lock was taken
            continue;
        }
        if (at.fault != platform::files::FileFault::Missing) {
            // A link, a FIFO, a folder, another user's file: nothing is written through it,
            // and nothing of the user's replaces it.
            error_ = at.why;
            errorNumber_ = at.error;
            held_ = at.fault != platform::files::FileFault::Failed;
            return false;
        }
        // The journal is made and locked under another name first, so that no replay can take
        // a journal of a live writer before its lock is on it, and then given its name, which
        // it takes only while nothing is there.
        const platform::files::OpenedFile fresh =
            folder_->open(making, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        if (!fresh) {
            error_ = fresh.why;
            errorNumber_ = fresh.error;
            held_ = fresh.fault != platform::files::FileFault::Failed || folder_->exists(making);
            return false;
        }
        // Where the file system has no rename that keeps what is there (some network shares),
        // the name is taken by a plain rename, and only while nothing is under it.
        QString renameWhy;
        const auto place = [&] {
            return folder_->rename(making, name_, &renameWhy) ||
                   (!folder_->exists(name_) && folder_->rename(making, name_, &renameWhy, true));
        };
        const int locked = ::flock(fresh.fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        if (locked != 0 || !place()) {
            folder_->remove(making, nullptr, fresh.fd);
            ::close(fresh.fd);
            if (locked != 0 && lockRefusedByFileSystem(locked)) return lockRefused(locked);
            if (!renameWhy.isEmpty() && !folder_->exists(name_)) {
                // Nothing took the name: the file system refused the rename itself (an I/O
                // error, read-only media), which another name would not mend.
                error_ = QStringLiteral("%1 could not be made: %2").arg(path(), renameWhy);
                return false;
            }
            continue;  // something came under the name meanwhile: looked at again
        }
        if (!folder_->isFileAt(fresh.fd, name_)) {
            ::close(fresh.fd);
            continue;
        }
        fd_ = fresh.fd;
        return true;
    }
    if (error_.isEmpty())
        error_ =
            QStringLiteral("%1 could not be made: other files kept taking its name.").arg(path());
    held_ = true;
    return false;
}

bool JournalAppender::lockRefused(int error) {
    error_ = QStringLiteral(
                 "%1 could not be locked: the file system holding it refused the lock "
                 "(%2)")
                 .arg(path(), QString::fromLocal8Bit(::strerror(error)));
    errorNumber_ = error;
    return false;
}

bool JournalAppender::append(const QByteArray& line) {
    if (fd_ < 0 && !open()) return false;
    const qint64 size = line.size();
    if ((!map_ || regionEnd_ - at_ < size) && (unmapped_ || !grow(size))) {
        if (addAtEnd(fd_, line.constData(), size) >= 0) return true;
        failed(errno);
        return false;
    }
    // The line is whole in the file or, at a kill inside the copy, what was not copied is still
    // zero bytes, and a cut line reads as no row.
    std::memcpy(map_ + (at_ - mapFrom_), line.constData(), static_cast<size_t>(size));
    at_ += size;
    return true;
}

bool JournalAppender::sync() {
    if (fd_ >= 0 && ::fsync(fd_) == 0) return true;
    if (fd_ >= 0) failed(errno);
    return false;
}

bool JournalAppender::reserve(qint64 size) {
    if (fd_ < 0 && !open()) return false;
    if (map_ && regionEnd_ - at_ >= size) return true;
    unmapped_ = false;  // a disk that had no room may have some now
    if (grow(size)) return true;
    failed(errno);  // the disk's own cause: a failing disk is not a full one
    return false;
}

int JournalAppender::forEachLine(const journal::LineSplitter::Take& take) const {
    return fd_ >= 0 ? journalfile::forEachLine(fd_, take) : 0;
}

bool JournalAppender::grow(qint64 size) {
    constexpr qint64 kRegion = 256 * 1024;
    static char zeros[kRegion];
    if (map_) {
        ::munmap(map_, static_cast<size_t>(regionEnd_ - mapFrom_));
        map_ = nullptr;
    }
    const qint64 length = std::max(kRegion, size);
    QByteArray longer;
    if (length > kRegion) longer = QByteArray(length, '\0');
    // Written rather than made by truncating the file longer: the file system gives the region
    // its room now, so a full disk refuses here and not in a copy into the mapping.
    const qint64 from = addAtEnd(fd_, longer.isEmpty() ? zeros : longer.constData(), length);
    if (from < 0) {
        unmapped_ = true;
        return false;
    }
    const qint64 end = from + length;
    const qint64 page = ::sysconf(_SC_PAGESIZE);
    const qint64 mapFrom = from - from % page;
    const auto mapLength = static_cast<size_t>(end - mapFrom);
    void* m =
        ::mmap(nullptr, mapLength, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd_, mapFrom);
#ifdef MADV_POPULATE_WRITE
    // Shared pages come in read-only: made writable now, the first line on each takes no fault.
    if (m != MAP_FAILED && ::madvise(m, mapLength, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
        ::munmap(m, mapLength);
        m = MAP_FAILED;
    }
#endif
    if (m == MAP_FAILED) {
        const int error = errno;
        unmapped_ = true;
        cutBack(fd_, end, from);  // the region goes again
        errno = error;
        return false;
    }
    map_ = static_cast<char*>(m);
    mapFrom_ = mapFrom;
    at_ = from;
    regionEnd_ = end;
    return true;
}

void JournalAppender::release(bool trim) {
    if (map_) {
        ::munmap(map_, static_cast<size_t>(regionEnd_ - mapFrom_));
        map_ = nullptr;
        if (trim && at_ < regionEnd_) cutBack(fd_, regionEnd_, at_);
    }
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    unmapped_ = false;
}

void JournalAppender::remove() {
    if (fd_ >= 0) folder_->remove(name_, nullptr, fd_);
    release(false);
}

namespace journalfile {

namespace {

constexpr int kReadPieceBytes = 65536;
std::atomic<int> readPieceBytes{kReadPieceBytes};

}  // namespace

void SetReadPieceBytes(int bytes) {
    readPieceBytes = bytes < 1 ? kReadPieceBytes : std::min(bytes, kReadPieceBytes);
}

int forEachLine(int fd, const journal::LineSplitter::Take& take) {
    journal::LineSplitter lines;
    char buffer[kReadPieceBytes];
    const size_t piece = static_cast<size_t>(readPieceBytes.load());
    for (off_t at = 0;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // nothing but a hole is left
        if (data > at) {
            lines.end(take);
            at = data;
        }
        const ssize_t n = ::pread(fd, buffer, piece, at);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0) {
            // Not the end: the line under way is cut by the failure, not ended, so it is no
            // row, and what follows stays in the journal for a later read.
            const int error = errno;
            return error != 0 ? error : EIO;
        }
        lines.feed(buffer, n, take);
        at += n;
    }
    lines.end(take);
    return 0;
}

QString readFailure(int error, const QString& shown) {
    return QStringLiteral(
               "%1 could not be read to its end (%2): it is kept as it is, and the "
               "rows not read wait in it for a later start")
        .arg(shown, QString::fromLocal8Bit(::strerror(error)));
}

int countLines(int fd) {
    int n = 0;
    forEachLine(fd, [&n](const QByteArray&) { ++n; });
    return n;
}

std::optional<journal::Row> firstNumberedRow(int fd) {
    // The first rows are enough: a run's rows go into a journal in their numbered order.
    char buffer[65536];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return std::nullopt;
    std::optional<journal::Row> first;
    journal::LineSplitter lines;
    const auto take = [&first](const QByteArray& line) {
        if (first) return;
        std::optional<journal::Row> row = journal::RowOf(line);
        if (row && !row->run.isEmpty()) first = std::move(row);
    };
    lines.feed(buffer, n, take);
    return first;
}

void cutZeroEnd(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return;
    char buffer[65536];
    off_t end = st.st_size;
    // What lies after the last written extent is a hole, zeros that need no reading: a sparse
    // file of gigabytes is measured by its data, not its size.
    off_t dataEnd = 0;
    for (off_t at = 0;;) {
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        if (hole <= data) {
            dataEnd = st.st_size;
            break;
        }
        dataEnd = hole;
        at = hole;
    }
    if (dataEnd < end && (dataEnd > 0 || errno == ENXIO)) end = dataEnd;
    while (end > 0) {
        const off_t from = std::max<off_t>(0, end - static_cast<off_t>(sizeof buffer));
        const ssize_t n = ::pread(fd, buffer, static_cast<size_t>(end - from), from);
        if (n != end - from) return;
        const char* p = buffer + n;
        while (p > buffer && p[-1] == '\0') --p;
        if (p > buffer) {
            end = from + (p - buffer);
            break;
        }
        end = from;
    }
    if (end < st.st_size) (void)::ftruncate(fd, end);
}

QString writeFailure(int error, const QString& shown) {
    switch (error) {
        case ENOSPC:
            return QStringLiteral("the disk holding %1 is full").arg(shown);
        case EDQUOT:
            return QStringLiteral("your disk quota, which holds %1, is used up").arg(shown);
        case EFBIG:
            return QStringLiteral("%1 has grown as large as a file may be here").arg(shown);
        default:
            return QStringLiteral("%1 could not be written (%2)")
                .arg(shown, QString::fromLocal8Bit(::strerror(error)));
    }
}

void tellOnce(const QString& text) {
    static std::mutex lock;
    static QSet<QString> told;
    {
        const std::lock_guard<std::mutex> l(lock);
        if (told.contains(text)) return;
        told.insert(text);
    }
    AppendSendLog(QString(), 1, text);
}

void setAside(const SharedFolder& folder, const QList<QByteArray>& lines, const QString& from) {
    if (lines.isEmpty()) return;
    bool kept = false;
    const platform::files::OpenedFile f =
        folder.open(SmsLogRejectedFile, O_WRONLY | O_APPEND | O_CREAT);
    if (f) {
        QByteArray bytes;
        for (const QByteArray& line : lines) bytes += line + '\n';
        kept =
            ::write(f.fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size() &&
            ::fsync(f.fd) == 0;
        ::close(f.fd);
    }
    const QString which =
        lines.size() == 1
            ? QStringLiteral("1 line of %1 is not a row of the Sent Items log or of the replies")
                  .arg(from)
            : QStringLiteral("%1 lines of %2 are not rows of the Sent Items log or of the replies")
                  .arg(lines.size())
                  .arg(from);
    AppendSendLog(QString(), 1,
                  which + (kept ? QStringLiteral("; %1 set aside in %2")
                                      .arg(lines.size() == 1 ? QStringLiteral("it was")
                                                             : QStringLiteral("they were"),
                                           SmsLogRejectedFile)
                                : QStringLiteral(" and could not be set aside in %1 (%2)")
                                      .arg(SmsLogRejectedFile,
                                           f ? QStringLiteral("it could not be written") : f.why)));
}

}  // namespace journalfile
}  // namespace records
