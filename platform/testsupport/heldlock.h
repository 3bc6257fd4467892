#pragma once
// Another program's raw SQLite handle holding a database's write lock while it lives (BEGIN
// EXCLUSIVE): in WAL mode no one else writes meanwhile; in rollback journal mode no one reads.
#include <sqlite3.h>

#include <QString>

namespace testsupport {

class HeldLock {
public:
    explicit HeldLock(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        held_ = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldLock() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    bool held() const { return held_; }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

}  // namespace testsupport
