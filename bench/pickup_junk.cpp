// A 50 MB message file dropped into the pickup's Send folder and ticked until it is taken or
// set aside: three messages and then 50 MB of random bytes (a writer that crashed, a wrong file),
// or three messages of which the second's text is 50 MB; beside them three good lines alone, the
// reference. How long the longest tick holds the program, how much the process's peak memory grew,
// what went to the SMS service test peer and how long the notice she is shown is.
// ORLIMAR_BENCH_MB sets another size; ORLIMAR_BENCH_DIR chooses the folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/batchsend.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/conversation.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickuprun.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"

namespace {

const qsizetype kBytes = (qEnvironmentVariableIsSet("ORLIMAR_BENCH_MB")
                              ? qEnvironmentVariableIntValue("ORLIMAR_BENCH_MB")
                              : 50) *
                         qsizetype(1024 * 1024);
const QString kStem = QStringLiteral("pickup_junk");

QByteArray junkTail() {
    QByteArray bytes = "B1,0412000401,P1,,Tail 1\r\nB2,0412000402,P2,,Tail 2\r\n"
                       "B3,0412000403,P3,,Tail 3\r\n";
    std::mt19937 random(11);
    const qsizetype from = bytes.size();
    bytes.resize(from + kBytes);
    for (qsizetype i = from; i < bytes.size(); ++i) bytes[i] = char(random() & 0xFF);
    return bytes + "\r\n";
}

QByteArray oneLongLine() {
    return "B1,0412000401,P1,,First\r\nB2,0412000402,P2,," + QByteArray(kBytes, 'A') +
           "\r\nB3,0412000403,P3,,Third\r\n";
}

// The most memory the process has held, in MB.
double peakMb() {
    struct rusage use {};
    ::getrusage(RUSAGE_SELF, &use);
    return double(use.ru_maxrss) / 1024;
}

// Dropped as a program that wrote it a minute ago leaves it.
void drop(const QString& send, const QByteArray& bytes) {
    QDir().mkpath(send);
    const timespec minuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    const QString path = QDir(send).filePath(QStringLiteral("SilentSend1.csv"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    f.close();
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), minuteAgo, 0);
    ::utimensat(AT_FDCWD, QFile::encodeName(send).constData(), minuteAgo, 0);
}

QByteArray threeAlone() {
    return "B1,0412000401,P1,,First\r\nB2,0412000402,P2,,Second\r\nB3,0412000403,P3,,Third\r\n";
}

void BigFile(benchmark::State& state, QByteArray (*make)()) {
    static int run = 0;
    auto& peer = bench::servicePeer();
    bench::PeerContext peerContext(peer);
    reminders::SetSendContext(&peerContext.context);
    platform::ui::MsgBoxScript boxes;
    const QByteArray bytes = make();
    double longestMs = 0, ticks = 0, peakGrowthMb = 0, sent = 0, told = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = bench::freshCurrentFolder(kStem, "big", ++run);
        const QString exchange = QDir(folder).filePath(QStringLiteral("exchange"));
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), exchange);
        platform::settings::FlushSettings();
        const QString send = QDir(exchange).filePath(QStringLiteral("Send"));
        drop(send, bytes);
        const qsizetype before = peer.messages().size();
        boxes.clear();
        const double peakBefore = peakMb();
        state.ResumeTiming();
        // Ticks until the file is taken or set aside, as the pickup's cycle would make them.
        longestMs = 0;
        ticks = 0;
        while (QFile::exists(QDir(send).filePath(QStringLiteral("SilentSend1.csv"))) && ticks < 10) {
            QElapsedTimer tick;
            tick.start();
            reminders::ScanCsvPickupFolder();
            longestMs = std::max(longestMs, double(tick.nsecsElapsed()) / 1e6);
            ++ticks;
            platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 600000);
        }
        peakGrowthMb = peakMb() - peakBefore;
        state.PauseTiming();
        if (QFile::exists(QDir(send).filePath(QStringLiteral("SilentSend1.csv")))) {
            state.SkipWithError("the file was neither taken nor set aside in 10 ticks");
            break;
        }
        sent = double(peer.messages().size() - before);
        told = 0;
        for (const QString& p : boxes.prompts()) told = std::max(told, double(p.size()));
        platform::db::releaseIdleHandles();
        state.ResumeTiming();
    }
    state.counters["ticks"] = ticks;
    state.counters["longest_tick_ms"] = longestMs;
    state.counters["peak_rss_growth_mb"] = peakGrowthMb;
    state.counters["sent"] = sent;
    state.counters["longest_notice_chars"] = told;
    reminders::SetSendContext(nullptr);
}

BENCHMARK_CAPTURE(BigFile, three_alone, &threeAlone)
    ->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BigFile, three_then_random_bytes, &junkTail)
    ->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BigFile, one_long_message, &oneLongLine)
    ->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithPeer(
        argc, argv, kStem,
        std::vector<bench::Comparison>{
            {"three lines, then megabytes of random bytes", "BigFile/three_alone",
             "BigFile/three_then_random_bytes"},
            {"three lines, one of them megabytes long", "BigFile/three_alone", "BigFile/one_long_message"}});
}
