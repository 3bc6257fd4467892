/*
 * Maps paths written in the program's style onto this file system. resolve() turns backslashes
 * into slashes, drops a leading drive letter and walks the path one component at a time from "/"
 * or the current folder. Each component missing as spelled is swapped for an existing entry that
 * sameName() finds equal with ASCII letters folded. matchesName() applies the same folding to
 * wildcard patterns, and fileExists() tests what resolve() returns.
 */
#include "platform/base/paths.h"

#include <QDir>
#include <QFileInfo>

namespace platform::paths {

namespace {

char16_t asciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

}  // namespace

// Lengths are compared in UTF-16 units first; only A to Z are folded.
bool sameName(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (asciiLower(a[i].unicode()) != asciiLower(b[i].unicode())) return false;
    return true;
}

// Example: pattern "a*c" against "abbc". "a" matches, "*" sets star=1 and resume=1, and "c" fails
// twice on "b", each time moving n one further. "c" then matches the last character, and p reaches
// the end, so the result is true.
bool matchesName(const QString& pattern, const QString& name) {
    // Iterative glob match: on a mismatch go back to the last "*" and let it take one more.
    qsizetype p = 0, n = 0, star = -1, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' ||
                    asciiLower(pattern[p].unicode()) == asciiLower(name[n].unicode()))) {
            ++p;
            ++n;
        } else if (star >= 0) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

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
            // ".." takes the parent of what has been built so far, and "/" stays "/".
            current = QFileInfo(current).path();
            continue;
        }
        const QDir dir(current);
        QString chosen = part;
        // When no listed entry matches, the spelling is kept, so every later component sits under
        // a folder that does not exist and keeps its spelling too.
        if (!dir.exists(part)) {
            const QStringList entries = dir.entryList(QDir::AllEntries | QDir::Hidden |
                                                      QDir::System | QDir::NoDotAndDotDot);
            for (const QString& e : entries) {
                if (sameName(e, part)) {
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
