// Rows stored one at a time (StoreSentItem, which counts the waiting journal rows before each) in a
// working folder holding 20,000 names of journals that are not the user's (here: names of one
// file with many names, which the count passes over), against the same in a folder without them,
// in the same run. The count reads the folder again only when it changes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/meanreporter.h"
#include "client/records/clsSentItem.h"
#include "client/records/signedinaccount.h"
#include "client/records/smslogjournal.h"
#include "platform/db/connection.h"

namespace {

constexpr int kNames = 20000;
constexpr int kRows = 200;

class BenchAccount : public records::CurrentAccountSource {
public:
    QString AcNoText() const override { return QStringLiteral("1357"); }
    int SubAcNo() const override { return 2; }
};

QTemporaryDir& benchFolder() {
    static QTemporaryDir dir(QDir::current().filePath(QStringLiteral("journalcount-XXXXXX")));
    return dir;
}

// A folder with its log database, and `names` journal names that are one file's.
QString folderWith(const char* name, int names) {
    const QString folder = QDir(benchFolder().path()).filePath(QLatin1String(name));
    if (QDir(folder).exists()) return folder;
    QDir().mkpath(folder);
    const QByteArray first = QFile::encodeName(QDir(folder).filePath(QStringLiteral("planted")));
    QFile(QString::fromLocal8Bit(first)).open(QIODevice::WriteOnly);
    for (int i = 0; i < names; ++i) {
        const QByteArray at = QFile::encodeName(
            QDir(folder).filePath(QStringLiteral("SMSLog.%1.journal").arg(i, 16, 16, QChar(u'0'))));
        if (::link(first.constData(), at.constData()) != 0) std::perror("link");
    }
    // One row first: the files of a working folder in use are there (the database's log, the
    // send log's note of the foreign names), and the count trusts a listing of a folder that
    // has not changed for a moment.
    QDir::setCurrent(folder);
    clsSentItem warmUp;
    warmUp.MsgID(0);
    records::StoreSentItem(warmUp);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return folder;
}

void keep(benchmark::State& state, int names, const char* counter) {
    const QString folder = folderWith(names ? "planted" : "plain", names);
    QDir::setCurrent(folder);
    double seconds = 0;
    int rows = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kRows; ++i) {
            clsSentItem item;
            item.MsgID(++rows);
            item.DateSent(QDateTime(QDate(2024, 3, 5), QTime(14, 7)));
            item.ToPhone(QStringLiteral("0400 123 456"));
            item.MessageSent(QStringLiteral("Your appointment is tomorrow at 10:30."));
            if (records::StoreSentItem(item) != records::Stored::InDatabase)
                state.SkipWithError("the row was not written");
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters[counter] = rows / seconds;
}

void KeepRowsInAPlainFolder(benchmark::State& state) { keep(state, 0, "plain_rows_per_s"); }
void KeepRowsBeside20000ForeignNames(benchmark::State& state) {
    keep(state, kNames, "planted_rows_per_s");
}

BENCHMARK(KeepRowsInAPlainFolder)->Iterations(3)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(KeepRowsBeside20000ForeignNames)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    BenchAccount account;
    records::setCurrentAccountSource(&account);
    const QString previous = QDir::currentPath();
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        std::printf(
            "\nrows kept per second: plain folder %.0f, beside %d foreign journal names %.0f; "
            "reference / ours = %.2f\n",
            m["plain_rows_per_s"], kNames, m["planted_rows_per_s"],
            m["plain_rows_per_s"] / m["planted_rows_per_s"]);
    });
    platform::db::releaseIdleHandles();
    QDir::setCurrent(previous);
    records::setCurrentAccountSource(nullptr);
    return 0;
}
