// 10,000 message files of one message each dropped at once into the pickup's Send folder, taken
// by the pickup's own tick and sent to the SMS service test peer: how long one tick holds the
// program (the longest and the mean), how many ticks it takes until the last file has gone, and
// the time of the whole (ticks and sending, without the cycle's idle time between ticks). The
// last file goes after about (ticks x the cycle's 10 s) plus that. ORLIMAR_BENCH_FILES sets
// another number of files; ORLIMAR_BENCH_DIR chooses the folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "bench/batchsend.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/conversation.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickuprun.h"
#include "platform/settings/settings.h"
#include "platform/ui/messagebox.h"

namespace {

const int kFiles = qEnvironmentVariableIsSet("ORLIMAR_BENCH_FILES")
                       ? qEnvironmentVariableIntValue("ORLIMAR_BENCH_FILES")
                       : 10000;
const QString kStem = QStringLiteral("pickup_many");
constexpr double kCycleSeconds = 10;  // the background cycle's tick

double longestTickMs = 0, meanTickMs = 0, ticksTaken = 0;

// Drops the files as a program that made them a minute ago leaves them.
void dropFiles(const QString& send) {
    QDir().mkpath(send);
    const timespec minuteAgo[2] = {{::time(nullptr) - 60, 0}, {::time(nullptr) - 60, 0}};
    for (int i = 0; i < kFiles; ++i) {
        const QString path = QDir(send).filePath(QStringLiteral("SilentSend%1.csv").arg(i, 5, 10, QChar(u'0')));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("M%1,0412%2,Jo Citizen,,Your appointment is tomorrow at 10:30\r\n")
                    .arg(i)
                    .arg(i, 6, 10, QChar(u'0'))
                    .toUtf8());
        f.close();
        ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), minuteAgo, 0);
    }
    ::utimensat(AT_FDCWD, QFile::encodeName(send).constData(), minuteAgo, 0);
}

void ManyDroppedFiles(benchmark::State& state) {
    static int run = 0;
    auto& peer = bench::servicePeer();
    bench::PeerContext peerContext(peer);
    reminders::SetSendContext(&peerContext.context);
    platform::ui::MsgBoxScript boxes;  // the "files are waiting" notice is answered, not shown
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = bench::freshCurrentFolder(kStem, "pickup", ++run);
        const QString exchange = QDir(folder).filePath(QStringLiteral("exchange"));
        platform::settings::SaveSetting(QStringLiteral("SMSOrlimar"), QStringLiteral("ExternalApp"),
                                        QStringLiteral("Folder"), exchange);
        platform::settings::FlushSettings();
        dropFiles(QDir(exchange).filePath(QStringLiteral("Send")));
        const qsizetype before = peer.messages().size();
        state.ResumeTiming();
        int ticks = 0;
        double longest = 0, total = 0;
        // Each tick, then the sending it started, as the cycle's next tick finds it done.
        while (peer.messages().size() - before < kFiles && ticks < 4 * kFiles) {
            QElapsedTimer tick;
            tick.start();
            reminders::ScanCsvPickupFolder();
            const double ms = double(tick.nsecsElapsed()) / 1e6;
            longest = std::max(longest, ms);
            total += ms;
            ++ticks;
            platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 600000);
        }
        state.PauseTiming();
        if (peer.messages().size() - before != kFiles)
            state.SkipWithError("not every message was sent");
        longestTickMs = longest;
        meanTickMs = total / std::max(ticks, 1);
        ticksTaken = ticks;
        platform::db::releaseIdleHandles();
        state.ResumeTiming();
    }
    state.counters["ticks"] = ticksTaken;
    state.counters["longest_tick_ms"] = longestTickMs;
    state.counters["mean_tick_ms"] = meanTickMs;
    reminders::SetSendContext(nullptr);
}

BENCHMARK(ManyDroppedFiles)->Iterations(1)->Repetitions(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithPeer(argc, argv, kStem, [](bench::Means&) {
        std::printf(
            "\n%d files: %.0f ticks, the longest %.0f ms, the mean %.0f ms; at the cycle's %.0f s "
            "tick the last file goes about %.0f minutes after they were dropped\n",
            kFiles, ticksTaken, longestTickMs, meanTickMs, kCycleSeconds,
            ticksTaken * kCycleSeconds / 60);
    });
}
