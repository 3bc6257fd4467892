#include "platform/base/paths.h"

#include <QDir>
#include <QFileInfo>

namespace platform::paths {

QString resolve(const QString& programPath) {
    QString p = programPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // A drive letter names nothing here; keep the rest as an absolute path.
    if (p.size() >= 2 && p[1] == QLatin1Char(':') && p[0].isLetter()) p = p.mid(2);
    if (p.isEmpty()) return QDir::currentPath();
    const bool absolute = p.startsWith(QLatin1Char('/'));
    QString current = absolute ? QStringLiteral("/") : QDir::currentPath();
    const QStringList parts = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            current = QFileInfo(current).path();
            continue;
        }
        const QDir dir(current);
        QString chosen = part;
        if (!dir.exists(part)) {
            const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot);
            for (const QString& e : entries) {
                if (e.compare(part, Qt::CaseInsensitive) == 0) {
                    chosen = e;
                    break;
                }
            }
        }
        current = dir.filePath(chosen);
    }
    return QDir::cleanPath(current);
}

bool fileExists(const QString& programPath) { return QFileInfo(resolve(programPath)).isFile(); }

QString withTrailingSeparator(const QString& folder) {
    QString f = folder;
    f.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!f.endsWith(QLatin1Char('/'))) f += QLatin1Char('/');
    return f;
}

}  // namespace platform::paths
