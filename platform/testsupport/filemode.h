#pragma once
// File modes in tests: what a file or folder was created with, under the usual umask (022) so
// a test does not pass only because the machine's umask is strict.
#include <sys/stat.h>

#include <QFile>
#include <QString>

namespace testsupport {

// The permission bits of `path`, or -1 when it is missing.
inline int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

class UsualUmask {
public:
    UsualUmask() : previous_(::umask(022)) {}
    ~UsualUmask() { ::umask(previous_); }
    UsualUmask(const UsualUmask&) = delete;
    UsualUmask& operator=(const UsualUmask&) = delete;

private:
    mode_t previous_;
};

}  // namespace testsupport
