#pragma once
// The test's side of the power cut (testpeers/powercut): a program started with into() has each
// file under the folders copied as of its last sync; cut() puts every file back so, as a machine
// that lost its power finds them at the next start. What is in the folders when this is made
// counts as on the disk; so do the names in them then.
#include <sys/stat.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QSet>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class PowerCut {
public:
    PowerCut(QString library, QStringList folders)
        : library_(std::move(library)), folders_(std::move(folders)) {
        for (const QString& path : files()) QFile::copy(path, copyOf(path));
        for (const QString& folder : folders_)
            for (const QString& sub : foldersUnder(folder))
                for (const QString& name : QDir(sub).entryList(QDir::AllEntries | QDir::Hidden |
                                                               QDir::NoDotAndDotDot))
                    namesAtStart_.insert(QDir(sub).filePath(name));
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

    // The names a cut loses as well: a file made since the start whose name was not in its
    // folder when the folder was last synced is gone. How many.
    int cutNames() const {
        int gone = 0;
        for (const QString& folder : folders_)
            for (const QString& sub : foldersUnder(folder)) {
                QStringList synced;
                QFile list(copyOf(sub) + QStringLiteral(".names"));
                if (list.open(QIODevice::ReadOnly))
                    synced = QString::fromUtf8(list.readAll()).split(u'\n', Qt::SkipEmptyParts);
                const QDir dir(sub);
                for (const QString& name :
                     dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
                    if (!namesAtStart_.contains(dir.filePath(name)) && !synced.contains(name) &&
                        QFile::remove(dir.filePath(name)))
                        ++gone;
            }
        return gone;
    }

private:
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
        return copies_.filePath(QStringLiteral("%1.%2")
                                    .arg(static_cast<qulonglong>(st.st_dev))
                                    .arg(static_cast<qulonglong>(st.st_ino)));
    }

    QString library_;
    QStringList folders_;
    QSet<QString> namesAtStart_;
    QTemporaryDir copies_;
};

}  // namespace testsupport
