#pragma once
// A helper program copied where another user can start it. A test that runs a helper as another
// user (uid 65534) cannot start it inside a checkout that user cannot enter (one cloned into a
// folder only its owner opens, as under /root): the copy lies in a fresh folder under the
// temporary folder, open to everyone, with the libraries it loads from folders they cannot reach.
#include <sys/types.h>

#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// Whether a user other than the file's owner and group reaches `path`: every folder on the way
// lets others in, and the file gives others `bits` (S_IROTH, S_IXOTH...).
bool reachableByOthers(const QString& path, mode_t bits);

class ReachableCopy {
public:
    explicit ReachableCopy(const QString& program);
    ReachableCopy(const ReachableCopy&) = delete;
    ReachableCopy& operator=(const ReachableCopy&) = delete;

    // Empty when any user can start the copy; otherwise why not, for a skipped test's message.
    const QString& error() const { return error_; }
    QString program() const { return program_; }
    QString folder() const { return dir_.path(); }
    // To start the copy in: it finds the copied libraries before the build's.
    QProcessEnvironment environment() const;

private:
    QTemporaryDir dir_;
    QString program_;
    QString error_;
    bool libraries_ = false;
};

}  // namespace testsupport
