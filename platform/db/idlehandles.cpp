// Every record operation opens and closes its own connection. When the last connection to a
// WAL database closes, SQLite checkpoints the log into the file and deletes it, which costs
// several writes and syncs per operation. So the process keeps one idle handle on each file it
// uses: it never runs a statement for anyone, but as long as it is open no per-operation
// connection is the last one, and closing one is cheap.
// A handle whose file was deleted or replaced since is dropped at the next open; it does not
// speed up the new file, and SQLite leaves a moved file's log alone when such a handle closes.
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/db/sqlitefile.h"

namespace platform::db::detail {

namespace {

// Enough for the client's own files and an outside one or two; the least used goes first.
constexpr std::size_t kMaxIdleHandles = 8;

struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

bool identify(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

class IdleHandles {
public:
    ~IdleHandles() { releaseAll(); }

    void keep(const std::string& path) {
        FileId id;
        if (!identify(path, id)) return;
        const std::lock_guard<std::mutex> lock(mutex_);
        dropStale();
        auto it = handles_.find(path);
        if (it != handles_.end()) {
            it->second.lastUse = ++clock_;
            return;
        }
        if (handles_.size() >= kMaxIdleHandles) evictLeastUsed();
        Idle idle{nullptr, id, ++clock_};
        if (sqlite3_open_v2(path.c_str(), &idle.handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            sqlite3_close_v2(idle.handle);
            return;  // only an optimisation; the operation's own open reports real trouble
        }
        sqlite3_busy_timeout(idle.handle, kBusyTimeoutMs);
        // Switches older files to WAL once; the read attaches the handle to the log and leaves
        // it holding the shared lock that tells closing connections they are not the last.
        sqlite3_exec(idle.handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(idle.handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        FileId now;
        if (!identify(path, now) || !(now == id)) {
            sqlite3_close_v2(idle.handle);
            return;
        }
        handles_.emplace(path, idle);
    }

    void releaseAll() {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& entry : handles_) close(entry.second);
        handles_.clear();
    }

private:
    struct Idle {
        sqlite3* handle;
        FileId id;
        std::uint64_t lastUse;
    };

    // The last connection to close folds the log into the file and removes it.
    static void close(const Idle& idle) { sqlite3_close_v2(idle.handle); }

    void dropStale() {
        for (auto it = handles_.begin(); it != handles_.end();) {
            FileId now;
            if (!identify(it->first, now) || !(now == it->second.id)) {
                close(it->second);
                it = handles_.erase(it);
            } else {
                ++it;
            }
        }
    }

    void evictLeastUsed() {
        auto oldest = handles_.begin();
        for (auto it = handles_.begin(); it != handles_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        if (oldest == handles_.end()) return;
        close(oldest->second);
        handles_.erase(oldest);
    }

    std::mutex mutex_;
    std::map<std::string, Idle> handles_;
    std::uint64_t clock_ = 0;
};

IdleHandles& idleHandles() {
    static IdleHandles handles;
    return handles;
}

}  // namespace

void keepIdleHandle(const QString& nativePath) { idleHandles().keep(nativePath.toStdString()); }

void releaseIdleHandles() { idleHandles().releaseAll(); }

}  // namespace platform::db::detail
