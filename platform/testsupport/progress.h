#pragma once
// Work whose length follows the machine's speed (a child program's steps, a run of many
// messages) is waited for as long as it moves: only work that stands still for a while fails
// (a hang), where a ceiling on the whole would fail a loaded machine.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <functional>

#include "platform/base/events.h"

namespace testsupport {

// Waits until `done`; false once `progress` gave one value for `stallMs` without `done`.
inline bool waitWhileMoving(const std::function<bool()>& done,
                            const std::function<qint64()>& progress, int stallMs) {
    for (;;) {
        const qint64 last = progress();
        if (!platform::waitUntil([&] { return done() || progress() != last; }, stallMs))
            return false;
        if (done()) return true;
    }
}

// The processor time process `pid` has used, in clock ticks; 0 when it is gone. A child at
// work moves it even while it prints nothing.
inline qint64 processorTicks(qint64 pid) {
    if (pid <= 0) return 0;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The fields after the command's closing parenthesis: state is the first, utime the 12th.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : 0;
}

}  // namespace testsupport
