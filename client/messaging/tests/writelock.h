#pragma once
// Another program holding SMSLog.MDB's write lock for as long as it runs: the sqlite3 shell in
// an open exclusive transaction.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>

#include "platform/base/events.h"

namespace requesttest {

class WriteLock {
public:
    ~WriteLock() { release(); }
    void take(const QString& path) {
        locker_.start(QStringLiteral("sqlite3"), {path});
        ASSERT_TRUE(locker_.waitForStarted(5000));
        locker_.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        ASSERT_TRUE(platform::waitUntil(
            [&] { return locker_.readAllStandardOutput().contains("locked"); }, 5000));
    }
    bool held() const { return locker_.state() != QProcess::NotRunning; }
    void release() {
        if (!held()) return;
        locker_.write("ROLLBACK;\n.quit\n");
        locker_.closeWriteChannel();
        if (!locker_.waitForFinished(5000)) locker_.kill();
    }

private:
    QProcess locker_;
};

}  // namespace requesttest
