/*
 * Checks whether users other than a file's owner can reach it, and builds a copy of a program that
 * they can start. reachableByOthers walks every folder up to the root. ReachableCopy opens a fresh
 * temporary folder to everyone, copies into it each library from ldd that others cannot read, then
 * the program. environment() puts that folder ahead on LD_LIBRARY_PATH only when libraries were
 * copied.
 */
#include "platform/testsupport/reachablecopy.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace testsupport {

namespace {

// False when stat fails; otherwise every bit in `bits` must be set.
bool grants(const QString& path, mode_t bits) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & bits) == bits;
}

// Mode 0755: others may read and run the copies but not change them.
constexpr QFileDevice::Permissions OpenToAll =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

// The libraries the dynamic loader finds for `program`, by path.
QStringList loadedLibraries(const QString& program) {
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {program});
    // A failed ldd run gives no libraries, so none are copied.
    if (!ldd.waitForFinished(-1) || ldd.exitCode() != 0) return {};
    static const QRegularExpression resolved(QStringLiteral("=> (/\\S+) \\(0x"));
    QStringList paths;
    for (const QString& line : QString::fromLocal8Bit(ldd.readAllStandardOutput()).split(u'\n')) {
        const QRegularExpressionMatch m = resolved.match(line);
        if (m.hasMatch()) paths << m.captured(1);
    }
    return paths;
}

}  // namespace

bool reachableByOthers(const QString& path, mode_t bits) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Each folder up to and including the root must let others search it; one closed folder, such
    // as /root at 0700, is enough to fail.
    for (QDir d = QFileInfo(absolute).dir();; d.cdUp()) {
        if (!grants(d.path(), S_IXOTH)) return false;
        if (d.isRoot()) break;
    }
    return grants(absolute, bits);
}

ReachableCopy::ReachableCopy(const QString& program) {
    if (!dir_.isValid() || !QFile::setPermissions(dir_.path(), OpenToAll)) {
        error_ = QStringLiteral("no temporary folder for a copy of ") + program;
        return;
    }
    // The folder itself is open, but a folder above it may still shut others out.
    if (!reachableByOthers(dir_.path(), S_IXOTH)) {
        error_ = QStringLiteral("other users cannot enter the temporary folder ") + dir_.path();
        return;
    }
    const auto copy = [this](const QString& from) {
        const QString to = dir_.filePath(QFileInfo(from).fileName());
        if (QFile::copy(from, to) && QFile::setPermissions(to, OpenToAll)) return to;
        error_ = QStringLiteral("cannot copy ") + from + QStringLiteral(" to ") + to;
        return QString();
    };
    // A failed copy returns with error_ set and program_ left empty.
    for (const QString& library : loadedLibraries(program)) {
        if (reachableByOthers(library, S_IROTH)) continue;
        if (copy(library).isEmpty()) return;
        libraries_ = true;
    }
    program_ = copy(program);
}

QProcessEnvironment ReachableCopy::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!libraries_) return env;
    const QString before = env.value(QStringLiteral("LD_LIBRARY_PATH"));
    // The copies come first, so the loader prefers them: an existing "/opt/lib" becomes
    // "<folder>:/opt/lib".
    env.insert(QStringLiteral("LD_LIBRARY_PATH"),
               before.isEmpty() ? dir_.path() : dir_.path() + u':' + before);
    return env;
}

}  // namespace testsupport
