#pragma once
// Another program on the machine opening a database of ours read-write and closing it, as a
// database viewer or a backup tool does: the real sqlite3 shell. Seeing no other user of the
// file, it checkpoints the log into the database and deletes -wal and -shm as it leaves.
#include <gtest/gtest.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include "platform/base/events.h"

namespace testsupport {

struct OtherProgramRun {
    bool ran = false;
    QString output;  // what the shell printed, its errors included
};

// Runs `sql` in the sqlite3 shell on `path` and waits for it to end.
inline OtherProgramRun runSqliteShell(const QString& path, const QString& sql) {
    QProcess shell;
    shell.setProcessChannelMode(QProcess::MergedChannels);
    shell.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), path, sql});
    OtherProgramRun run;
    run.ran = shell.waitForFinished(30000) && shell.exitStatus() == QProcess::NormalExit &&
              shell.exitCode() == 0;
    run.output = QString::fromUtf8(shell.readAll()).trimmed();
    return run;
}

// A number the shell reads from the database, -1 when it could not.
inline qint64 shellCount(const QString& path, const QString& sql) {
    const OtherProgramRun run = runSqliteShell(path, sql);
    bool ok = false;
    const qint64 n = run.output.toLongLong(&ok);
    return run.ran && ok ? n : -1;
}

// Another program holding a database's write lock for as long as it runs: the sqlite3 shell in
// an open exclusive transaction. Another process, so forked copies of a test see it as a lock.
class ShellWriteLock {
public:
    ~ShellWriteLock() { release(); }
    // `readersToo`: the file whole, so no one reads it either (a write-ahead log lets readers by
    // a writer's lock otherwise).
    void take(const QString& path, bool readersToo = false) {
        locker_.start(QStringLiteral("sqlite3"), {path});
        ASSERT_TRUE(locker_.waitForStarted(5000));
        // It waits for a lock the program holds a moment, and ends rather than saying "locked"
        // when it could not take its own.
        if (readersToo) locker_.write("PRAGMA locking_mode=EXCLUSIVE;\n");
        locker_.write(".timeout 5000\n.bail on\nBEGIN EXCLUSIVE;\nSELECT 'locked';\n");
        ASSERT_TRUE(platform::waitUntil(
            [&] { return locker_.readAllStandardOutput().contains("locked"); }, 10000));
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

}  // namespace testsupport
