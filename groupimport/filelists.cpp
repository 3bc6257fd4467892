/*
 * Fills the finder lists from the file system. DriveList shows each ready volume's root with
 * native separators and keeps the root itself as item data. FolderList keeps each entry's absolute
 * path in Qt::UserRole and rebuilds itself on a double-click. FileList rebuilds whenever its
 * folder or mask changes, passing each name through MatchesFileMask.
 */
#include "groupimport/filelists.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <algorithm>

namespace sheaflow {

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
    QStringList roots;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes())
        if (s.isValid() && s.isReady()) roots << s.rootPath();
    // A root reported by more than one volume would otherwise be listed twice; sorting gives the
    // drives a fixed order.
    roots.removeDuplicates();
    std::sort(roots.begin(), roots.end());
    for (const QString& root : roots) addItem(QDir::toNativeSeparators(root), root);
    // A long mount point widens the open list, not the window: the box keeps the width of a
    // short path and shows the end of a long one.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(12);
    view()->setTextElideMode(Qt::ElideLeft);
    connect(this, &QComboBox::activated, this, [this] { emit driveChanged(drive()); });
}

void DriveList::setDriveOf(const QString& folder) {
    const QString root = QStorageInfo(folder).rootPath();
    // Looks up by item data, the root, not by the shown native text. A root not yet listed, such
    // as a volume mounted after the box was built, is added at the end. An empty root leaves i at
    // -1, which clears the choice.
    int i = findData(root);
    if (i < 0 && !root.isEmpty()) {
        addItem(QDir::toNativeSeparators(root), root);
        i = count() - 1;
    }
    setCurrentIndex(i);
}

FolderList::FolderList(QWidget* parent) : QListWidget(parent) {
    connect(this, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        setPath(item->data(Qt::UserRole).toString());
        emit pathChanged(path_);
    });
}

void FolderList::setPath(const QString& folder) {
    const QFileInfo info(folder);
    if (!info.isDir()) return;
    path_ = QDir::cleanPath(info.absoluteFilePath());
    clear();
    QStringList chain;
    // Walks up from path_ to the root, prepending each step, so the chain runs root first: /a/b
    // gives /, /a, /a/b.
    for (QDir d(path_);;) {
        chain.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp()) break;
    }
    int depth = 0;
    for (const QString& p : chain) {
        // The root shows its full native path and each deeper entry only its name, indented two
        // spaces per level. Subfolders are indented one level past the current folder.
        const QString name = depth == 0 ? QDir::toNativeSeparators(p) : QFileInfo(p).fileName();
        auto* item = new QListWidgetItem(QString(depth * 2, u' ') + name, this);
        item->setData(Qt::UserRole, p);
        if (p == path_) setCurrentItem(item);
        ++depth;
    }
    const QStringList subfolders =
        QDir(path_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& sub : subfolders) {
        auto* item = new QListWidgetItem(QString(depth * 2, u' ') + sub, this);
        item->setData(Qt::UserRole, QDir(path_).filePath(sub));
    }
}

FileList::FileList(QWidget* parent) : QListWidget(parent) {}

void FileList::setPath(const QString& folder) {
    path_ = folder;
    refresh();
}

void FileList::setPattern(const QString& pattern) {
    pattern_ = pattern;
    refresh();
}

QString FileList::fileName() const {
    const QListWidgetItem* item = currentItem();
    return item ? item->text() : QString();
}

void FileList::refresh() {
    clear();
    if (path_.isEmpty()) return;
    const QStringList files =
        QDir(path_).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    for (const QString& f : files)
        if (MatchesFileMask(f, pattern_)) addItem(f);
}

bool MatchesFileMask(const QString& name, const QString& mask) {
    // Matches a mask part that ends in a dot and exactly three characters, none of them a dot or
    // wildcard. Such a part is tried again with a trailing *, so *.xls also tries *.xls*.
    static const QRegularExpression shortExtension(QStringLiteral("^(.*)\\.([^.*?]{3})$"));
    for (QString part : mask.split(u';', Qt::SkipEmptyParts)) {
        part = part.trimmed();
        if (part.isEmpty()) continue;
        QStringList forms{part};
        if (shortExtension.match(part).hasMatch()) forms << part + u'*';
        for (const QString& form : forms) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(
                                            form, QRegularExpression::DefaultWildcardConversion),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch()) return true;
        }
    }
    return false;
}

}  // namespace sheaflow
