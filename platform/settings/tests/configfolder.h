#pragma once
// A config folder of the test's own for the settings store, and views of the file as the file
// system holds it, apart from the store under test.
#include <sys/stat.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

namespace settingstest {

class ConfigFolder {
public:
    ConfigFolder() : previous_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    ~ConfigFolder() { qputenv("XDG_CONFIG_HOME", previous_); }
    ConfigFolder(const ConfigFolder&) = delete;
    ConfigFolder& operator=(const ConfigFolder&) = delete;

    bool isValid() const { return dir_.isValid(); }
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
};

inline QByteArray rawBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The permission bits, 0 when the file is missing.
inline unsigned modeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace settingstest
