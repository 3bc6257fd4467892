#pragma once
// What the benchmarks against the SMS service test peer share: a folder of their own and one
// peer with one slot and the benchmark account.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "bench/meanreporter.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace bench {

constexpr int kPeerAccount = 1234567;

// A temporary folder named after the benchmark, under ORLIMAR_BENCH_DIR or the current folder.
inline QString benchFolder(const QString& stem) {
    static QTemporaryDir dir((qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                  ? qEnvironmentVariable("ORLIMAR_BENCH_DIR")
                                  : QDir::currentPath()) +
                             QLatin1Char('/') + stem + QStringLiteral("-XXXXXX"));
    return dir.path();
}

inline testpeers::smsservice::SmsServicePeer& servicePeer() {
    static testpeers::smsservice::SmsServicePeer* p = [] {
        auto* s = new testpeers::smsservice::SmsServicePeer;
        s->addSlot();
        s->addAccount({kPeerAccount, QStringLiteral("secret"), 0, {}});
        return s;
    }();
    return *p;
}

// Runs `run` (the benchmarks) with no screen, no desktop secret store and the settings and the
// user's data (the journals' folders among it) in the bench folder.
template <typename Run>
inline int runInBenchFolder(int argc, char** argv, const QString& stem, Run run) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORLIMAR_SECRETS", "file");
    QApplication app(argc, argv);
    qputenv("XDG_CONFIG_HOME", QDir(benchFolder(stem)).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(benchFolder(stem)).filePath(QStringLiteral("data")).toUtf8());
    run(&argc, argv);
    return 0;
}

// The benchmarks, then the closing line.
inline int runWithPeer(int argc, char** argv, const QString& stem,
                       std::function<void(Means&)> closing) {
    return runInBenchFolder(argc, argv, stem, [&](int* c, char** v) {
        RunWithClosingLine(c, v, std::move(closing));
    });
}

// The benchmarks, then a line for each comparison.
inline int runWithPeer(int argc, char** argv, const QString& stem,
                       std::vector<Comparison> comparisons) {
    return runInBenchFolder(argc, argv, stem, [&](int* c, char** v) {
        RunWithComparisons(c, v, std::move(comparisons));
    });
}

}  // namespace bench
