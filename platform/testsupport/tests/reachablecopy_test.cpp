// Another user starts a program of the build, with a library of the build, that lies in a
// folder only its owner enters, as in a checkout cloned under /root.
#include "platform/testsupport/reachablecopy.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// The user and group id the child is switched to. It owns nothing in the closed folder, so it gets
// only the permission bits for others.
constexpr uid_t Stranger = 65534;

// The fixture program and its library, copied into a folder closed to others.
class ClosedCheckout : public ::testing::Test {
protected:
    void SetUp() override {
        // Switching to another user needs root; without root the test is skipped rather than
        // failed.
        if (::geteuid() != 0) GTEST_SKIP() << "starting a program as another user needs root";
        ASSERT_TRUE(closed_.isValid());
        // The test depends on others lacking the search bit on the temporary folder, which is how
        // QTemporaryDir creates it; this assert confirms that precondition.
        ASSERT_EQ(QFile::permissions(closed_.path()) & QFileDevice::ExeOther, 0);
        // The fixture program and its library are built beside this test program, and both are
        // copied into the same closed folder.
        const QString built = QCoreApplication::applicationDirPath();
        for (const char* name :
             {"testsupport_fixture_program", "libtestsupport_fixture_library.so"})
            ASSERT_TRUE(QFile::copy(built + u'/' + QLatin1String(name),
                                    closed_.filePath(QLatin1String(name))))
                << name;
    }
    QString program() const {
        return closed_.filePath(QStringLiteral("testsupport_fixture_program"));
    }

    // What the program printed when the stranger started it; empty when it did not start.
    static QString runAsStranger(const QString& program, const QProcessEnvironment& env,
                                 const QString& folder) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder);
        // This runs in the child after fork and before exec. Supplementary groups are dropped
        // first, then gid before uid, since after setuid the process could no longer change its
        // gid. Exit code 3 then yields an empty result.
        p.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(Stranger) != 0 || ::setuid(Stranger) != 0)
                ::_exit(3);
        });
        p.start(program, {});
        // A failed start, a crash or a nonzero exit (including the loader not finding the library)
        // all give an empty string.
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0)
            return {};
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    QTemporaryDir closed_;
};

TEST_F(ClosedCheckout, TheStrangerStartsTheCopyWithItsLibraryButNotTheOriginal) {
    // The original lies inside the closed folder, so the stranger cannot reach it at all. The root
    // folder is used as working folder, so the child is not asked to enter a folder it cannot
    // open.
    EXPECT_EQ(
        runAsStranger(program(), QProcessEnvironment::systemEnvironment(), QStringLiteral("/")),
        QString());

    // The copy must lie outside the closed folder and have the others-execute bit all the way to
    // it. It must then print the library's greeting when started with the environment and folder
    // the copy provides.
    testsupport::ReachableCopy copy(program());
    ASSERT_TRUE(copy.error().isEmpty()) << copy.error().toStdString();
    EXPECT_FALSE(copy.program().startsWith(closed_.path()));
    EXPECT_TRUE(testsupport::reachableByOthers(copy.program(), S_IXOTH));
    EXPECT_EQ(runAsStranger(copy.program(), copy.environment(), copy.folder()),
              QStringLiteral("loaded"));
}

TEST(ReachableByOthers, EveryFolderOnTheWayAndTheFileMustLetOthersIn) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString open = dir.filePath(QStringLiteral("open")),
                  closed = dir.filePath(QStringLiteral("closed"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_EQ(::mkdir(QFile::encodeName(closed).constData(), 0700), 0);
    // The temporary folder is opened to 0755, so only the subfolders' and files' own modes decide
    // each case.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    // Creates the file and then sets its mode explicitly, so the umask cannot change the bits the
    // cases rely on.
    const auto make = [](const QString& path, mode_t mode) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) &&
               ::chmod(QFile::encodeName(path).constData(), mode) == 0;
    };
    // Each case asks whether others hold the given bits on the file and can search every folder on
    // the way. /bin/sh is executable by others. open/lib.so at 0644 is readable by others but not
    // executable, so read-and-execute fails. private at 0600 gives others nothing. closed/lib.so
    // is readable, but its 0700 folder blocks the way.
    struct Case {
        QString path;
        mode_t bits;
        bool reachable;
    } cases[] = {
        {QStringLiteral("/bin/sh"), S_IXOTH, true},
        {open + QStringLiteral("/lib.so"), S_IROTH, true},
        {open + QStringLiteral("/private"), S_IROTH, false},
        {open + QStringLiteral("/lib.so"), S_IROTH | S_IXOTH, false},
        {closed + QStringLiteral("/lib.so"), S_IROTH, false},
    };
    ASSERT_TRUE(make(open + QStringLiteral("/lib.so"), 0644));
    ASSERT_TRUE(make(open + QStringLiteral("/private"), 0600));
    ASSERT_TRUE(make(closed + QStringLiteral("/lib.so"), 0644));
    for (const Case& c : cases)
        EXPECT_EQ(testsupport::reachableByOthers(c.path, c.bits), c.reachable)
            << c.path.toStdString();
}

}  // namespace
