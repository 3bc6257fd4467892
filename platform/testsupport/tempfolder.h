#pragma once
// A temporary folder that is also the current folder for the life of a test, the way the
// program resolves its relative database and log paths.
#include <QDir>
#include <QTemporaryDir>

namespace testsupport {

class TempCurrentFolder {
public:
    TempCurrentFolder() : previous_(QDir::currentPath()) { QDir::setCurrent(dir_.path()); }
    ~TempCurrentFolder() { QDir::setCurrent(previous_); }
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QString previous_;
};

}  // namespace testsupport
