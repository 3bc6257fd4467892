#include "platform/db/heldfile.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "platform/db/connectionpool.h"

namespace platform::db::detail {

namespace {

struct NodeId {
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool operator==(const NodeId&) const = default;
};

NodeId nodeAt(const QByteArray& path, struct stat* out = nullptr) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return {};
    if (out) *out = st;
    return {st.st_dev, st.st_ino, true};
}

// Where the log of the file stands, from the index every handle of it shares: the salt changes
// whenever the log starts over, the count of pages moved into the file with every checkpoint.
struct LogMark {
    quint32 salt[2] = {};
    quint32 backfilled = 0;
    bool known = false;
    bool operator==(const LogMark& o) const {
        return known && o.known && salt[0] == o.salt[0] && salt[1] == o.salt[1] &&
               backfilled == o.backfilled;
    }
};

// The index is mapped by the handle's own file (no descriptor of ours is opened and closed on
// it, which would drop the locks SQLite holds there). Its layout: two copies of a 48-byte header
// whose salt is at byte 32, then the checkpoint record, whose first word counts the pages moved.
LogMark logMarkOf(sqlite3* h) {
    LogMark mark;
    sqlite3_file* file = nullptr;
    if (!h || sqlite3_file_control(h, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods || file->pMethods->iVersion < 2 || !file->pMethods->xShmMap)
        return mark;
    volatile void* region = nullptr;
    if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || !region)
        return mark;
    const volatile unsigned char* bytes = static_cast<const volatile unsigned char*>(region);
    unsigned char copy[100];
    for (std::size_t i = 0; i < sizeof copy; ++i) copy[i] = bytes[i];
    std::memcpy(mark.salt, copy + 32, sizeof mark.salt);
    std::memcpy(&mark.backfilled, copy + 96, sizeof mark.backfilled);
    mark.known = true;
    return mark;
}

struct Held {
    NodeId file;
    qint64 size = 0;
    timespec changed{};
    LogMark log;
    NodeId wal;  // our log beside it, when there was one
    NodeId shm;
    int generation = 0;
    bool replaced = false;  // found replaced; the old log not yet set aside
};

struct Registry {
    std::mutex lock;
    std::map<QByteArray, Held> files;
    std::map<QByteArray, int> generations;
    std::map<QByteArray, QString> notices;
};
Registry& registry() {
    static Registry r;
    return r;
}

bool sameStamp(const struct stat& st, const Held& held) {
    return qint64(st.st_size) == held.size && st.st_mtim.tv_sec == held.changed.tv_sec &&
           st.st_mtim.tv_nsec == held.changed.tv_nsec;
}

QString shown(const QByteArray& path) { return QDir::toNativeSeparators(QFile::decodeName(path)); }

}  // namespace

void noteHeldFile(sqlite3* h, const QByteArray& path) {
    // The log's mark first: a checkpoint by another program between the two looks then reads as
    // a change of the file with its mark moved, never the other way round.
    const LogMark mark = logMarkOf(h);
    struct stat st {};
    const NodeId file = nodeAt(path, &st);
    if (!file.valid) return;
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    Held& held = r.files[path];
    if (held.replaced) return;  // what stands there is not ours until the old log is set aside
    held.file = file;
    held.size = qint64(st.st_size);
    held.changed = st.st_mtim;
    held.log = mark;
    if (const NodeId wal = nodeAt(path + "-wal"); wal.valid) held.wal = wal;
    if (const NodeId shm = nodeAt(path + "-shm"); shm.valid) held.shm = shm;
    held.generation = r.generations[path];
}

int heldFileGeneration(const QByteArray& path) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.generations.find(path);
    return it == r.generations.end() ? 0 : it->second;
}

bool heldFileReplaced(const QByteArray& path, sqlite3* h) {
    Registry& r = registry();
    for (int look = 0;; ++look) {
        {
            const std::lock_guard<std::mutex> hold(r.lock);
            const auto it = r.files.find(path);
            if (it == r.files.end()) return false;
            Held& held = it->second;
            if (held.replaced) return true;
            if (!heldByConnection(held.file.device, held.file.inode)) {
                // Our handles let it go (SQLite moved the log in and removed it as the last
                // one closed): what stands there now is simply the file.
                r.files.erase(it);
                return false;
            }
            struct stat st {};
            const NodeId now = nodeAt(path, &st);
            const bool another = !(now == held.file);  // another node, or none
            bool rewritten = false;
            if (!another && h && !sameStamp(st, held)) {
                const LogMark mark = logMarkOf(h);
                if (!(mark == held.log)) {
                    // Changed by a checkpoint (another program's): the new state is the file's.
                    held.size = qint64(st.st_size);
                    held.changed = st.st_mtim;
                    held.log = mark;
                    return false;
                }
                rewritten = true;
            }
            if (!another && !rewritten) return false;
            // A checkpoint of another program writes the pages before it moves the mark: a
            // change seen without its mark is looked at again before it counts.
            if (another || look >= 3) {
                held.replaced = true;
                ++r.generations[path];
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

bool setAsideReplacedLog(const QByteArray& path) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.files.find(path);
    if (it == r.files.end() || !it->second.replaced) return true;
    const Held held = it->second;
    // Over the same node, the handles still open share the log's index with any new one.
    if (nodeAt(path) == held.file && heldByConnection(held.file.device, held.file.inode))
        return false;
    QString keptAs;
    if (held.wal.valid && nodeAt(path + "-wal") == held.wal) {
        struct stat st {};
        ::lstat((path + "-wal").constData(), &st);
        const QByteArray copy =
            path + "-wal.replaced-" +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")).toLatin1();
        QByteArray name = copy;
        for (int n = 2; ::access(name.constData(), F_OK) == 0 && n < 100; ++n)
            name = copy + '-' + QByteArray::number(n);
        if (st.st_size > 0 && ::rename((path + "-wal").constData(), name.constData()) == 0)
            keptAs = shown(name);
        else
            ::unlink((path + "-wal").constData());
    }
    if (held.shm.valid && nodeAt(path + "-shm") == held.shm) ::unlink((path + "-shm").constData());
    const bool fileThere = nodeAt(path).valid;
    r.files.erase(it);
    // A file removed with its log leaves nothing to tell: the next handle makes it anew.
    if (!fileThere && keptAs.isEmpty()) return true;
    QString notice =
        fileThere ? QStringLiteral("Another program replaced the database file %1 while this "
                                   "program had it open (a sync client or a restore, say). The "
                                   "file now there is used as it is.")
                        .arg(shown(path))
                  : QStringLiteral("Another program removed the database file %1 while this "
                                   "program had it open.")
                        .arg(shown(path));
    notice += keptAs.isEmpty()
                  ? QStringLiteral(" What this program had written was already in the old file.")
                  : QStringLiteral(" What this program had written to the old file and not yet "
                                   "moved into it is kept in %1, never written into the new one.")
                        .arg(QFileInfo(keptAs).fileName());
    notice += QStringLiteral(" The last change was not saved: please make it again.");
    r.notices[path] = notice;
    return true;
}

QString takeReplacedNotice(const QByteArray& path) {
    Registry& r = registry();
    const std::lock_guard<std::mutex> hold(r.lock);
    const auto it = r.notices.find(path);
    if (it == r.notices.end()) return {};
    QString notice = std::move(it->second);
    r.notices.erase(it);
    return notice;
}

void skipCheckpointOnClose(sqlite3* h) {
    if (h) sqlite3_db_config(h, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

}  // namespace platform::db::detail
