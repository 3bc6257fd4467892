// A batch of 10,000 messages sent end to end by the batch-send window, logged and not logged,
// beside the bare stop-and-wait exchange with the same peer and the same exchange with one raw
// sqlite3 insert and durable commit per message. All run in the same process and event loop.
// ORLIMAR_BENCH_DIR chooses the folder (default: a temporary folder under the current one).
#include <cstdio>

#include "bench/batchsend.h"

namespace {

// ORLIMAR_BENCH_MESSAGES sets another batch size, to see how the cost grows with it.
const int kMessages = qEnvironmentVariableIsSet("ORLIMAR_BENCH_MESSAGES")
                          ? qEnvironmentVariableIntValue("ORLIMAR_BENCH_MESSAGES")
                          : 10000;
const QString kStem = QStringLiteral("batch_send");

void RawStopAndWait(benchmark::State& state) {
    bench::rawStopAndWait(state, kStem, kMessages, false);
}
void RawStopAndWaitCommitEach(benchmark::State& state) {
    bench::rawStopAndWait(state, kStem, kMessages, true);
}
void ClientBatchSend(benchmark::State& state) {
    bench::clientBatch(state, kStem, kMessages, bench::Way::Batch);
}
void ClientBatchSendNothingLogged(benchmark::State& state) {
    bench::clientBatch(state, kStem, kMessages, bench::Way::Unlogged);
}
void ClientKeptOutboxSend(benchmark::State& state) {
    bench::clientBatch(state, kStem, kMessages, bench::Way::KeptOutbox);
}
void ClientBatchSendLogHeld(benchmark::State& state) {
    bench::clientBatch(state, kStem, kMessages, bench::Way::LogHeldByOther);
}

#define BATCH_BENCHMARK(f) \
    BENCHMARK(f)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseRealTime()
BATCH_BENCHMARK(RawStopAndWait);
BATCH_BENCHMARK(RawStopAndWaitCommitEach);
BATCH_BENCHMARK(ClientBatchSend);
BATCH_BENCHMARK(ClientBatchSendNothingLogged);
BATCH_BENCHMARK(ClientKeptOutboxSend);
BATCH_BENCHMARK(ClientBatchSendLogHeld);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithPeer(argc, argv, kStem, [](bench::Means& m) {
        const double raw = m["RawStopAndWait"];
        const double commitEach = m["RawStopAndWaitCommitEach"];
        const double client = m["ClientBatchSend"];
        const double unlogged = m["ClientBatchSendNothingLogged"];
        const double kept = m["ClientKeptOutboxSend"];
        const double held = m["ClientBatchSendLogHeld"];
        std::printf(
            "\nmessages per second: bare exchange %.0f, bare exchange with a raw commit per "
            "message %.0f, client batch logged %.0f, client batch not logged %.0f\n",
            raw, commitEach, client, unlogged);
        // Rates to time: reference time / our time is our rate / the reference's.
        if (raw > 0 && client > 0)
            std::printf(
                "bare exchange / logged client batch = %.2f (ours within 1.3x: 0.77 or more)\n",
                client / raw);
        if (raw > 0 && unlogged > 0)
            std::printf("bare exchange / client batch not logged = %.2f\n", unlogged / raw);
        // Per message: what keeping the batch in the outbox first adds, and what a journal
        // synced line by line costs while another program holds the log.
        if (client > 0 && kept > 0)
            std::printf(
                "kept outbox: %.0f messages per second, %.1f us a message more than the "
                "batch alone; reference (the batch alone) / ours (kept outbox) = %.2f\n",
                kept, 1e6 / kept - 1e6 / client, kept / client);
        if (client > 0 && held > 0)
            std::printf(
                "log held by another program (journal synced per line): %.0f messages "
                "per second, %.1f us a message more than the batch into the log\n",
                held, 1e6 / held - 1e6 / client);
        if (commitEach > 0 && client > 0)
            std::printf(
                "bare exchange with a raw commit per message / logged client batch = %.2f\n",
                client / commitEach);
    });
}
