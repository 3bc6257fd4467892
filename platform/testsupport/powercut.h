#pragma once
// The test's side of the power cut (testpeers/powercut): a program started with into() has each
// file under the folders copied as of its last sync; cut() puts every file back so, as a machine
// that lost its power finds them at the next start, and cutNames() the names in each folder as
// of the folder's last sync. What is in the folders when this is made counts as on the disk; so
// do the names in them then.
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class PowerCut {
public:
    PowerCut(QString library, QStringList folders)
        : library_(std::move(library)), folders_(std::move(folders)) {
        for (const QString& path : files()) QFile::copy(path, copyOf(path));
        for (const QString& folder : folders_)
            for (const QString& sub : foldersUnder(folder)) namesAtStart_.insert(sub, namesIn(sub));
    }

    // The program's environment, with the library loaded first.
    void into(QProcessEnvironment& env) const {
        env.insert(QStringLiteral("LD_PRELOAD"), library_);
        env.insert(QStringLiteral("ORLIMAR_CUT_FOLDERS"), folders_.join(u':'));
        env.insert(QStringLiteral("ORLIMAR_CUT_COPIES"), copies_.path());
        // The library is not sanitized: it loads ahead of the sanitizer's runtime.
        QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        if (!asan.isEmpty()) asan += u':';
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   asan + QStringLiteral("verify_asan_link_order=0"));
    }

    // Every file as of its last sync, under the name it has now; a file never synced is empty.
    // How many files lost something.
    int cut() const {
        int changed = 0;
        for (const QString& path : files()) {
            QFile kept(copyOf(path));
            const QByteArray synced =
                kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
            QFile now(path);
            if (!now.open(QIODevice::ReadWrite)) continue;
            if (now.readAll() == synced) continue;
            now.resize(0);
            now.seek(0);
            now.write(synced);
            ++changed;
        }
        return changed;
    }

    // The names a cut changes as well: each folder holds the names it held when it was last
    // synced (or when this was made), each for the file it stood for then. A file made since
    // whose name was not synced is gone; one renamed since is back under its name; one removed
    // or replaced since is back, the same file, as of its own last sync. How many names changed.
    int cutNames() const {
        int changed = 0;
        for (const QString& folder : folders_)
            for (const QString& sub : foldersUnder(folder)) {
                const Names synced = syncedNames(sub);
                const Names now = namesIn(sub);
                const QDir dir(sub);
                QHash<QString, QString> aside;  // file -> where it waits to be put back
                for (auto it = now.cbegin(); it != now.cend(); ++it) {
                    if (synced.value(it.key()) == it.value() || !isFile(dir.filePath(it.key())))
                        continue;
                    const QString path = dir.filePath(it.key());
                    if (!synced.key(it.value()).isEmpty()) {
                        const QString waiting = dir.filePath(QStringLiteral(".cut-") + it.value());
                        if (QFile::rename(path, waiting)) aside.insert(it.value(), waiting);
                    } else if (QFile::remove(path)) {
                        ++changed;
                    }
                }
                for (auto it = synced.cbegin(); it != synced.cend(); ++it) {
                    const QString path = dir.filePath(it.key());
                    if (aside.contains(it.value())) {
                        QFile::rename(aside.value(it.value()), path);
                        ++changed;
                    } else if (now.value(it.key()) != it.value() && !QFileInfo::exists(path)) {
                        // Removed or replaced since: its own file (kept by the library as it
                        // lost its name) as of its own last sync.
                        const QString link = copies_.filePath(it.value() + QStringLiteral(".link"));
                        QFile kept(copies_.filePath(it.value()));
                        // Nothing of it was ever on the disk (or it was a folder).
                        if (!QFile::exists(link) && !kept.exists()) continue;
                        QFile::rename(link, path);
                        const QByteArray synced =
                            kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray();
                        QFile back(path);
                        if (!back.open(QIODevice::ReadWrite)) continue;
                        if (back.readAll() != synced) {
                            back.resize(0);
                            back.seek(0);
                            back.write(synced);
                        }
                        ++changed;
                    }
                }
            }
        return changed;
    }

private:
    using Names = QHash<QString, QString>;  // name -> "<device>.<inode>" of its file

    static bool isFile(const QString& path) {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
    }
    static QString keyOf(const struct stat& st) {
        return QStringLiteral("%1.%2")
            .arg(static_cast<qulonglong>(st.st_dev))
            .arg(static_cast<qulonglong>(st.st_ino));
    }
    static Names namesIn(const QString& folder) {
        Names out;
        const QDir dir(folder);
        for (const QString& name :
             dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
            struct stat st {};
            if (::lstat(QFile::encodeName(dir.filePath(name)).constData(), &st) == 0)
                out.insert(name, keyOf(st));
        }
        return out;
    }
    // The names the folder held at its last sync; those it held at the start when it was never
    // synced; none for a folder made since and never synced.
    Names syncedNames(const QString& folder) const {
        QFile list(copyOf(folder) + QStringLiteral(".names"));
        if (!list.open(QIODevice::ReadOnly)) return namesAtStart_.value(folder);
        Names out;
        for (const QString& line : QString::fromUtf8(list.readAll()).split(u'\n'))
            if (const qsizetype tab = line.lastIndexOf(u'\t'); tab > 0)
                out.insert(line.left(tab), line.mid(tab + 1));
        return out;
    }
    static QStringList foldersUnder(const QString& folder) {
        QStringList out{folder};
        for (QDirIterator it(folder, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            out << it.next();
        return out;
    }
    QStringList files() const {
        QStringList out;
        for (const QString& folder : folders_)
            for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
                 it.hasNext();)
                out << it.next();
        return out;
    }
    QString copyOf(const QString& path) const {
        struct stat st {};
        if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
        return copies_.filePath(keyOf(st));
    }

    QString library_;
    QStringList folders_;
    QHash<QString, Names> namesAtStart_;  // by folder
    QTemporaryDir copies_;
};

}  // namespace testsupport
