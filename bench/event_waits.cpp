// The event loop pumped for a few milliseconds with nothing else to do: platform::pumpFor against
// a plain event loop quit by a precise timer; and platform::waitUntil on a flag another thread sets
// a few milliseconds later, against a condition variable; in the same run. Tests that step a
// simulated clock pump and wait thousands of times, so a wait that outlasts its cause by a tick
// adds minutes to them.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "bench/meanreporter.h"
#include "platform/base/events.h"

namespace {

void BM_PumpFor(benchmark::State& state) {
    const int ms = static_cast<int>(state.range(0));
    for (auto _ : state) platform::pumpFor(ms);
}

void BM_PlainLoop(benchmark::State& state) {
    const int ms = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QEventLoop loop;
        QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void BM_WaitUntilOtherThread(benchmark::State& state) {
    const auto after = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        std::atomic<bool> set{false};
        std::thread setter([&] {
            std::this_thread::sleep_for(after);
            set = true;
        });
        platform::waitUntil([&] { return set.load(); }, 10000);
        setter.join();
    }
}

void BM_ConditionVariable(benchmark::State& state) {
    const auto after = std::chrono::milliseconds(state.range(0));
    for (auto _ : state) {
        std::mutex m;
        std::condition_variable cv;
        bool set = false;
        std::thread setter([&] {
            std::this_thread::sleep_for(after);
            const std::lock_guard<std::mutex> lock(m);
            set = true;
            cv.notify_one();
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return set; });
        lock.unlock();
        setter.join();
    }
}

BENCHMARK(BM_PumpFor)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WaitUntilOtherThread)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConditionVariable)->Arg(2)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    bench::RunWithComparisons(&argc, argv,
                              {{"pump, plain event loop", "BM_PlainLoop", "BM_PumpFor"},
                               {"wait for another thread, condition variable",
                                "BM_ConditionVariable", "BM_WaitUntilOtherThread"}});
    return 0;
}
