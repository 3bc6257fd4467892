#pragma once
// Whether this process has a shared library of the given name part loaded, from its memory map.
#include <QFile>
#include <QString>

namespace testsupport {

inline bool libraryMapped(const QString& namePart) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly)) return false;
    return QString::fromLocal8Bit(maps.readAll()).contains(namePart);
}

}  // namespace testsupport
