// The main() of every test program: a QApplication on the offscreen platform and a private
// temporary home, config, data and working folder, so tests never touch the machine's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QTemporaryDir home;
    home.setAutoRemove(qgetenv("ORLIMAR_KEEP_TEST_HOME").isEmpty());
    const QString h = home.path();
    for (const char* sub : {"config", "data", "cache", "work"}) QDir(h).mkpath(QLatin1String(sub));
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + "/config").toUtf8());
    // A test's own program started as a second copy is the same user: it finds the first one's
    // private data (its journals) where the first one keeps it.
    if (qgetenv("ORLIMAR_TEST_DATA_HOME").isEmpty())
        qputenv("ORLIMAR_TEST_DATA_HOME", (h + "/data").toUtf8());
    qputenv("XDG_DATA_HOME", qgetenv("ORLIMAR_TEST_DATA_HOME"));
    // The client's program log goes beside the executable when that folder can be written, as
    // the build's can: the tests and every program they start log into their first one's
    // temporary folder instead.
    if (qgetenv("ORLIMAR_PROGRAM_FOLDER").isEmpty())
        qputenv("ORLIMAR_PROGRAM_FOLDER", (h + "/work").toUtf8());
    qputenv("XDG_CACHE_HOME", (h + "/cache").toUtf8());
    QDir(h).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(h + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (h + "/runtime").toUtf8());
    qputenv("ORLIMAR_SECRETS", "file");  // no desktop secret store in tests
    qputenv("TZ", "UTC");
    // A message file a test has written and closed is finished: the pickup does not wait out a
    // writer's pause for it (the tests of that wait set their own).
    if (qgetenv("ORLIMAR_PICKUP_QUIET_MS").isEmpty()) qputenv("ORLIMAR_PICKUP_QUIET_MS", "0");
    QDir::setCurrent(h + "/work");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
