// A batch of 1,000 messages through the batch-send window, logged, against a service that takes
// 2 ms to answer each request (the test peer's answer delay), as on a real network where each
// answer costs a round trip. In the same run: the bare stop-and-wait exchange with no delay, and
// with the same delay. The target is 1,000 x 2 ms plus the bare exchange; any fixed wait of the
// client shows as the distance to it.
// ORLIMAR_BENCH_DIR chooses the folder (default: a temporary folder under the current one).
#include <cstdio>

#include "bench/batchsend.h"

namespace {

constexpr int kMessages = 1000;
constexpr int kDelayMs = 2;
const QString kStem = QStringLiteral("batch_rtt");

// The answer delay of the peer, a setting of its own, off between the runs that use it.
void delayed(bool on) { bench::servicePeer().setAnswerDelay(on ? kDelayMs : 0); }

void RawStopAndWait(benchmark::State& state) {
    delayed(false);
    bench::rawStopAndWait(state, kStem, kMessages, false);
}
void RawStopAndWaitDelayed(benchmark::State& state) {
    delayed(true);
    bench::rawStopAndWait(state, kStem, kMessages, false);
    delayed(false);
}
void ClientBatchSendDelayed(benchmark::State& state) {
    delayed(true);
    bench::clientBatch(state, kStem, kMessages, bench::Way::Batch);
    delayed(false);
}
void ClientKeptOutboxSendDelayed(benchmark::State& state) {
    delayed(true);
    bench::clientBatch(state, kStem, kMessages, bench::Way::KeptOutbox);
    delayed(false);
}
void ClientBatchSendDelayedLogHeld(benchmark::State& state) {
    delayed(true);
    bench::clientBatch(state, kStem, kMessages, bench::Way::LogHeldByOther);
    delayed(false);
}

#define RTT_BENCHMARK(f) \
    BENCHMARK(f)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()
void ClientBatchSendDelayedNothingLogged(benchmark::State& state) {
    delayed(true);
    bench::clientBatch(state, kStem, kMessages, bench::Way::Unlogged);
    delayed(false);
}

RTT_BENCHMARK(RawStopAndWait);
RTT_BENCHMARK(RawStopAndWaitDelayed);
RTT_BENCHMARK(ClientBatchSendDelayed);
RTT_BENCHMARK(ClientBatchSendDelayedNothingLogged);
RTT_BENCHMARK(ClientKeptOutboxSendDelayed);
RTT_BENCHMARK(ClientBatchSendDelayedLogHeld);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithPeer(argc, argv, kStem, [](bench::Means& m) {
        // Items per second to milliseconds per batch.
        const auto ms = [](double perSecond) {
            return perSecond > 0 ? 1000.0 * kMessages / perSecond : 0;
        };
        const double bare = ms(m["RawStopAndWait"]);
        const double bareDelayed = ms(m["RawStopAndWaitDelayed"]);
        const double client = ms(m["ClientBatchSendDelayed"]);
        const double unlogged = ms(m["ClientBatchSendDelayedNothingLogged"]);
        const double kept = ms(m["ClientKeptOutboxSendDelayed"]);
        const double held = ms(m["ClientBatchSendDelayedLogHeld"]);
        std::printf(
            "\nkept outbox %.0f ms (%.2f ms a message more than the batch alone); log held "
            "by another program %.0f ms (%.2f ms a message more)\n",
            kept, (kept - client) / kMessages, held, (held - client) / kMessages);
        const double ideal = kMessages * kDelayMs + bare;
        std::printf(
            "\nbatch of %d with a %d ms answer delay: bare exchange without delay %.0f ms, "
            "with delay %.0f ms, logged client batch %.0f ms\n",
            kMessages, kDelayMs, bare, bareDelayed, client);
        if (client > 0)
            std::printf(
                "reference %d x %d ms + bare exchange = %.0f ms; reference / ours = %.3f "
                "(ours within 1.05x: 0.952 or more); bare exchange with delay / ours = "
                "%.3f\n",
                kMessages, kDelayMs, ideal, ideal / client, bareDelayed / client);
        if (client > 0 && kept > 0)
            std::printf(
                "kept outbox %.0f ms; reference (the batch alone) / ours (kept outbox) "
                "= %.3f\n",
                kept, client / kept);
        if (unlogged > 0)
            std::printf("client batch not logged %.0f ms; reference / not logged = %.3f\n",
                        unlogged, ideal / unlogged);
    });
}
