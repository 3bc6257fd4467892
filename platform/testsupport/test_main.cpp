// The main() of every test program: a QApplication on the offscreen platform and a private
// temporary home, config, data and working folder, so tests never touch the machine's own.
// CTest runs a suite's tests together in one program, so every test after the first gets fresh
// folders of its own too: it starts where it would have started in a program of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// What a program started by a test was handed by it (its data and program folders) stays.
struct Inherited {
    bool dataHome = !qgetenv("ORLIMAR_TEST_DATA_HOME").isEmpty();
    bool programFolder = !qgetenv("ORLIMAR_PROGRAM_FOLDER").isEmpty();
};

void settleHome(const QString& h, const Inherited& inherited) {
    for (const char* sub : {"config", "data", "cache", "work"}) QDir(h).mkpath(QLatin1String(sub));
    qputenv("HOME", h.toUtf8());
    qputenv("XDG_CONFIG_HOME", (h + "/config").toUtf8());
    // A test's own program started as a second copy is the same user: it finds the first one's
    // private data (its journals) where the first one keeps it.
    if (!inherited.dataHome) qputenv("ORLIMAR_TEST_DATA_HOME", (h + "/data").toUtf8());
    qputenv("XDG_DATA_HOME", qgetenv("ORLIMAR_TEST_DATA_HOME"));
    // The client's program log goes beside the executable when that folder can be written, as
    // the build's can: the tests and every program they start log into their first one's
    // temporary folder instead.
    if (!inherited.programFolder) qputenv("ORLIMAR_PROGRAM_FOLDER", (h + "/work").toUtf8());
    qputenv("XDG_CACHE_HOME", (h + "/cache").toUtf8());
    QDir(h).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(h + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", (h + "/runtime").toUtf8());
    QDir::setCurrent(h + "/work");
}

bool keepHomes() { return !qgetenv("ORLIMAR_KEEP_TEST_HOME").isEmpty(); }

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e; ++e) {
        const std::string kv = *e;
        const auto eq = kv.find('=');
        if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    return vars;
}

// Puts back the environment a test found, undoing what an earlier test set and left.
void restore(const std::map<std::string, std::string>& vars) {
    for (const auto& [name, value] : environment())
        if (!vars.count(name)) unsetenv(name.c_str());
    for (const auto& [name, value] : vars) setenv(name.c_str(), value.c_str(), 1);
    tzset();
}

// Gives each test after the first its own home, as a program of its own would have had.
class FreshHomes : public ::testing::EmptyTestEventListener {
public:
    explicit FreshHomes(Inherited inherited) : inherited_(inherited) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        if (!started_) {
            started_ = true;
            first_ = environment();
            return;
        }
        restore(first_);
        auto home = std::make_unique<QTemporaryDir>();
        home->setAutoRemove(!keepHomes());
        settleHome(home->path(), inherited_);
        // QSettings reads its folder once per program; point it at the new one.
        for (auto format : {QSettings::NativeFormat, QSettings::IniFormat})
            QSettings::setPath(format, QSettings::UserScope,
                               home->path() + QStringLiteral("/config"));
        homes_.push_back(std::move(home));
    }

private:
    Inherited inherited_;
    bool started_ = false;
    std::map<std::string, std::string> first_;
    std::vector<std::unique_ptr<QTemporaryDir>> homes_;
};

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    const Inherited inherited;
    QTemporaryDir home;
    home.setAutoRemove(!keepHomes());
    settleHome(home.path(), inherited);
    qputenv("ORLIMAR_SECRETS", "file");  // no desktop secret store in tests
    qputenv("TZ", "UTC");
    // A message file a test has written and closed is finished: the pickup does not wait out a
    // writer's pause for it (the tests of that wait set their own).
    if (qgetenv("ORLIMAR_PICKUP_QUIET_MS").isEmpty()) qputenv("ORLIMAR_PICKUP_QUIET_MS", "0");

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SMSOrlimar"));
    // The keys a test types go on with the text before them however slow the machine; where a
    // test means a new text it says so (testsupport::NewTypedText), it does not pause for one.
    QApplication::setKeyboardInputInterval(24 * 3600 * 1000);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshHomes(inherited));
    return RUN_ALL_TESTS();
}
