#pragma once
// The three lists through which the user finds a file: the mounted drives, the folders on the
// way to the current one with its subfolders, and the files of that folder that match a mask.
#include <QComboBox>
#include <QListWidget>
#include <QString>

namespace sheaflow {

// The mounted file systems by their root folders; choosing one announces its root.
class DriveList : public QComboBox {
    Q_OBJECT
public:
    explicit DriveList(QWidget* parent = nullptr);
    QString drive() const { return currentData().toString(); }
    // Chooses the drive that holds `folder`.
    void setDriveOf(const QString& folder);

signals:
    void driveChanged(const QString& root);
};

// The current folder's ancestors from the root, then its subfolders; a double-click on an
// entry makes it the current folder.
class FolderList : public QListWidget {
    Q_OBJECT
public:
    explicit FolderList(QWidget* parent = nullptr);
    QString path() const { return path_; }
    void setPath(const QString& folder);

signals:
    void pathChanged(const QString& folder);

private:
    QString path_;
};

// The files of a folder whose names match the mask, by name.
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent = nullptr);
    QString path() const { return path_; }
    void setPath(const QString& folder);
    QString pattern() const { return pattern_; }
    void setPattern(const QString& pattern);
    QString fileName() const;

private:
    void refresh();
    QString path_;
    QString pattern_ = QStringLiteral("*.*");
};

// Whether a file name matches a mask of ';'-separated wildcards, in any case. As on the
// system the masks come from, a three-letter extension also matches longer extensions that
// start with it: "*.xls" lists book.xlsx too.
bool MatchesFileMask(const QString& name, const QString& mask);

}  // namespace sheaflow
