// A collection of 100 waiting replies by the replies window against the SMS service test peer:
// each reply answer is taken once the connection has been quiet for the window's quiet period
// (the service ends no answer with a terminator), beside the same collection with no quiet
// period at all, which tells what the merging of split answers costs. Then collections of 1
// and 20 replies against that bare exchange, plain and with one reply held up 0.4 s inside its
// head: what the pause costs beyond itself; twenty replies whose texts are empty. Each beside
// the reference: the same collection paced as before, with 40 ms of quiet before each next
// request (an empty text waited 3.5 s on top of that, which is not run here).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <tuple>

#include "bench/meanreporter.h"
#include "bench/servicepeer.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace {

constexpr int kReplies = 100;
constexpr int kAccount = bench::kPeerAccount;

QString benchFolder() { return bench::benchFolder(QStringLiteral("replies_collect")); }

testpeers::smsservice::SmsServicePeer& peer() { return bench::servicePeer(); }

constexpr int kPauseMs = 400;
constexpr int kReferenceQuietMs = 40;

void collect(benchmark::State& state, int quietMs, int replies = kReplies, int pauseMs = 0,
             bool emptyTexts = false) {
    static int run = 0;
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kAccount);
    a.Password = QStringLiteral("secret");
    a.SubAcNo = 0;
    MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), static_cast<qint32>(peer().port(1))};
    for (int s = 2; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
    MSMS::RequestLimits().quietMs = quietMs;
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = QDir(benchFolder()).filePath(QStringLiteral("run-%1").arg(++run));
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        for (int i = 0; i < replies; ++i)
            peer().queueReply(kAccount, 0,
                              {QStringLiteral("04120000%1").arg(i, 2, 10, QLatin1Char('0')),
                               QStringLiteral("Jo"),
                               0,
                               QDateTime::currentDateTime(),
                               emptyTexts ? QString() : QStringLiteral("Yes, see you then %1").arg(i),
                               {}});
        // The first reply stops inside its head for the pause, as over a stalled link.
        peer().clearFaults();
        if (pauseMs > 0)
            peer().addRule(testpeers::smsservice::AnswerRule{
                .code = 6, .uses = 1, .splitAt = 4, .splitGapMs = pauseMs});
        state.ResumeTiming();
        platform::ui::Forms::instance<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
        platform::waitUntil([] { return !platform::ui::Forms::isLoaded<FrmRepliesGet>(); }, -1);
        state.PauseTiming();
        if (peer().waitingReplies(kAccount, 0) != 0)
            state.SkipWithError("not every reply was collected");
        platform::db::releaseIdleHandles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * replies);
}

// One waiting reply, as a push notice finds it: the login, the reply, the end of the replies.
void CollectOneReply(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 1);
}

// The same exchange with no quiet period at all: what a collection of one costs beyond it is
// the framing's.
void BareExchangeOneReply(benchmark::State& state) { collect(state, 0, 1); }

void BareExchangeTwentyReplies(benchmark::State& state) { collect(state, 0, 20); }
void CollectTwentyReplies(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 20);
}
void CollectOneReplyWithAPause(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 1, kPauseMs);
}
void CollectTwentyRepliesWithAPause(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 20, kPauseMs);
}

void ReferenceOneReply(benchmark::State& state) { collect(state, kReferenceQuietMs, 1); }
void ReferenceTwentyReplies(benchmark::State& state) { collect(state, kReferenceQuietMs, 20); }
void ReferenceOneReplyWithAPause(benchmark::State& state) {
    collect(state, kReferenceQuietMs, 1, kPauseMs);
}
void ReferenceTwentyRepliesWithAPause(benchmark::State& state) {
    collect(state, kReferenceQuietMs, 20, kPauseMs);
}
void CollectTwentyEmptyReplies(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 20, 0, true);
}
void ReferenceTwentyEmptyReplies(benchmark::State& state) {
    collect(state, kReferenceQuietMs, 20, 0, true);
}

void CollectQuietPeriod(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs);
}
void CollectNoQuietPeriod(benchmark::State& state) { collect(state, 0); }

BENCHMARK(CollectNoQuietPeriod)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CollectQuietPeriod)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BareExchangeOneReply)
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CollectOneReply)
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BareExchangeTwentyReplies)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CollectTwentyReplies)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CollectOneReplyWithAPause)
    ->Iterations(2)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CollectTwentyRepliesWithAPause)
    ->Iterations(2)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(CollectTwentyEmptyReplies)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReferenceOneReply)
    ->Iterations(5)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReferenceTwentyReplies)
    ->Iterations(3)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReferenceOneReplyWithAPause)
    ->Iterations(2)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReferenceTwentyRepliesWithAPause)
    ->Iterations(2)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ReferenceTwentyEmptyReplies)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithPeer(argc, argv, QStringLiteral("replies_collect"), [](bench::Means& m) {
        const double bare = m["CollectNoQuietPeriod"];
        const double quiet = m["CollectQuietPeriod"];
        if (bare > 0 && quiet > 0)
            std::printf(
                "\nreplies per second: no quiet period %.0f, quiet period of %d ms %.0f; "
                "collection of %d replies %.0f ms longer\n",
                bare, MSMS::ConversationLimits{}.quietMs, quiet, kReplies,
                1000.0 * kReplies * (1.0 / quiet - 1.0 / bare));
        // One reply each: items per second are collections per second.
        const double bareOne = m["BareExchangeOneReply"];
        const double one = m["CollectOneReply"];
        if (bareOne > 0 && one > 0)
            std::printf("collection of one reply %.1f ms against the bare exchange %.1f ms\n",
                        1000.0 / one, 1000.0 / bareOne);
        // Items per second: milliseconds per collection of n replies.
        const auto ms = [&m](const char* name, int n) {
            const double v = m[name];
            return v > 0 ? 1000.0 * n / v : 0.0;
        };
        const double bare20 = ms("BareExchangeTwentyReplies", 20);
        const double bare1 = bareOne > 0 ? 1000.0 / bareOne : 0.0;
        for (const auto& [name, n, bare] :
             {std::tuple{"CollectOneReply", 1, bare1},
              std::tuple{"CollectTwentyReplies", 20, bare20},
              std::tuple{"CollectOneReplyWithAPause", 1, bare1},
              std::tuple{"CollectTwentyRepliesWithAPause", 20, bare20}}) {
            const double ours = ms(name, n);
            if (ours > 0 && bare > 0)
                std::printf("%s: bare exchange %.1f ms / ours %.1f ms = %.1fx\n", name, bare, ours,
                            ours / bare);
        }
        for (const auto& [reference, ours, n] :
             {std::tuple{"ReferenceOneReply", "CollectOneReply", 1},
              std::tuple{"ReferenceTwentyReplies", "CollectTwentyReplies", 20},
              std::tuple{"ReferenceOneReplyWithAPause", "CollectOneReplyWithAPause", 1},
              std::tuple{"ReferenceTwentyRepliesWithAPause", "CollectTwentyRepliesWithAPause", 20},
              std::tuple{"ReferenceTwentyEmptyReplies", "CollectTwentyEmptyReplies", 20}}) {
            const double r = ms(reference, n);
            const double o = ms(ours, n);
            if (r > 0 && o > 0)
                std::printf("%s: reference %.1f ms / ours %.1f ms = %.1fx\n", ours, r, o, r / o);
        }
        const double paused = ms("CollectTwentyRepliesWithAPause", 20);
        const double plain = ms("CollectTwentyReplies", 20);
        if (paused > 0 && plain > 0)
            std::printf("one %d ms pause costs 20 replies %.0f ms\n", kPauseMs, paused - plain);
    });
}
