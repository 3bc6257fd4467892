// A collection of 100 waiting replies by the replies window against the SMS service test peer:
// each reply answer is taken once the connection has been quiet for the window's quiet period
// (the service ends no answer with a terminator), beside the same collection with no quiet
// period at all, which tells what the merging of split answers costs. Then collections of 1
// and 20 replies, plain and with one reply held up 0.4 s inside its head, and of twenty replies
// whose texts are empty, each beside the bare exchange of the same answers: a client that knows
// each answer's length beforehand, finds no ends and stores nothing. scripts/bench-messaging
// runs these beside the same program built from an earlier commit.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <tuple>

#include "bench/meanreporter.h"
#include "bench/servicepeer.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/conversation.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/events.h"
#include "platform/base/text.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "testpeers/smsservice/protocol.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace {

constexpr int kReplies = 100;
constexpr int kAccount = bench::kPeerAccount;

QString benchFolder() { return bench::benchFolder(QStringLiteral("replies_collect")); }

testpeers::smsservice::SmsServicePeer& peer() { return bench::servicePeer(); }

constexpr int kPauseMs = 400;

void signIn() {
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kAccount);
    a.Password = QStringLiteral("secret");
    a.SubAcNo = 0;
    MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), static_cast<qint32>(peer().port(1))};
    for (int s = 2; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
}

// Hands the peer `replies` waiting replies; with a pause, the first stops inside its head for
// it, as over a stalled link. Gives the answers that carry them, in order.
QList<QByteArray> queueReplies(int replies, int pauseMs, bool emptyTexts) {
    QList<QByteArray> answers;
    for (int i = 0; i < replies; ++i) {
        const testpeers::smsservice::Reply r{
            QStringLiteral("04120000%1").arg(i, 2, 10, QLatin1Char('0')),
            QStringLiteral("Jo"),
            0,
            QDateTime::currentDateTime(),
            emptyTexts ? QString() : QStringLiteral("Yes, see you then %1").arg(i),
            {}};
        peer().queueReply(kAccount, 0, r);
        answers << platform::text::toWindows1252(testpeers::smsservice::replyAnswer(r));
    }
    peer().clearFaults();
    if (pauseMs > 0)
        peer().addRule(testpeers::smsservice::AnswerRule{
            .code = 6, .uses = 1, .splitAt = 4, .splitGapMs = pauseMs});
    return answers;
}

// With no quiet period the waits that judge ambiguous bytes go too, as they did when the quiet
// judged them; both sides of a comparison then wait for nothing. An earlier commit's limits,
// built against this bench, may have no follow time.
template <typename Limits>
void setQuiet(Limits& limits, int quietMs) {
    limits.quietMs = quietMs;
    if constexpr (requires { limits.followMs; })
        limits.followMs = quietMs == 0 ? 0 : Limits{}.followMs;
}

void collect(benchmark::State& state, int quietMs, int replies = kReplies, int pauseMs = 0,
             bool emptyTexts = false) {
    static int run = 0;
    signIn();
    setQuiet(MSMS::RequestLimits(), quietMs);
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = QDir(benchFolder()).filePath(QStringLiteral("run-%1").arg(++run));
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        queueReplies(replies, pauseMs, emptyTexts);
        state.ResumeTiming();
        platform::ui::Forms::instance<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
        platform::waitUntil([] { return !platform::ui::Forms::isLoaded<FrmRepliesGet>(); }, -1);
        state.PauseTiming();
        platform::db::releaseIdleHandles();
        if (peer().waitingReplies(kAccount, 0) != 0) {
            state.SkipWithError("not every reply was collected");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * replies);
}

// The login, then a request for the next reply once each whole answer came, until the "99".
// True when every answer came whole.
bool bareConversation(const QList<QByteArray>& answers) {
    MSMS::MessageRecord login;
    login.AcNo = kAccount;
    login.Password = QStringLiteral("secret");
    QString loginLine;
    MSMS::BuildRequestRecord(2, login, loginLine);
    const QByteArray request =
        MSMS::RequestBytes(MSMS::ShortRequestHeader(6, MSMS::CurrentAccount()));
    QTcpSocket socket;
    QEventLoop loop;
    qsizetype next = -1;  // -1: the login's answer is awaited
    QByteArray pending;
    bool whole = false;
    QObject::connect(&socket, &QTcpSocket::connected,
                     [&] { socket.write(MSMS::RequestBytes(loginLine)); });
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        pending += socket.readAll();
        // The login's answer is "02 Ok" and its words; the end of the replies "99".
        const qsizetype length = next < 0                ? 5
                                  : next < answers.size() ? answers[next].size()
                                                          : 2;
        if (pending.size() < length) return;
        pending.clear();
        if (++next > answers.size()) {
            whole = true;
            loop.quit();
            return;
        }
        socket.write(request);
    });
    QObject::connect(&socket, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    socket.connectToHost(QStringLiteral("127.0.0.1"),
                         peer().port(1) + (testpeers::smsservice::usesSecondPort(6) ? 1 : 0));
    loop.exec();
    socket.disconnectFromHost();
    return whole;
}

void bareExchange(benchmark::State& state, int replies, int pauseMs = 0, bool emptyTexts = false) {
    signIn();
    // The first connection of the process pays for setting up what every later one reuses.
    static const bool warmedUp = bareConversation({});
    (void)warmedUp;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QByteArray> answers = queueReplies(replies, pauseMs, emptyTexts);
        state.ResumeTiming();
        const bool whole = bareConversation(answers);
        state.PauseTiming();
        if (!whole || peer().waitingReplies(kAccount, 0) != 0) {
            state.SkipWithError(whole ? "not every reply was collected" : "an answer came short");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * replies);
}

// One waiting reply, as a push notice finds it: the login, the reply, the end of the replies.
void CollectOneReply(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 1);
}
void BareExchangeOneReply(benchmark::State& state) { bareExchange(state, 1); }
// The same collection with no quiet period at all: what it costs beyond that is the framing's.
void NoQuietPeriodOneReply(benchmark::State& state) { collect(state, 0, 1); }

void BareExchangeTwentyReplies(benchmark::State& state) { bareExchange(state, 20); }
void NoQuietPeriodTwentyReplies(benchmark::State& state) { collect(state, 0, 20); }
void CollectTwentyReplies(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 20);
}
void BareExchangeOneReplyWithAPause(benchmark::State& state) { bareExchange(state, 1, kPauseMs); }
void CollectOneReplyWithAPause(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 1, kPauseMs);
}
void BareExchangeTwentyRepliesWithAPause(benchmark::State& state) {
    bareExchange(state, 20, kPauseMs);
}
void CollectTwentyRepliesWithAPause(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 20, kPauseMs);
}
void BareExchangeTwentyEmptyReplies(benchmark::State& state) {
    bareExchange(state, 20, 0, true);
}
void CollectTwentyEmptyReplies(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs, 20, 0, true);
}

void CollectQuietPeriod(benchmark::State& state) {
    collect(state, MSMS::ConversationLimits{}.quietMs);
}
void CollectNoQuietPeriod(benchmark::State& state) { collect(state, 0); }

// Each case a few seconds at most, bar the empty texts, which once waited 3.5 s each.
#define REPLIES_BENCHMARK(f, iterations, repetitions)                                          \
    BENCHMARK(f)->Iterations(iterations)->Repetitions(repetitions)->Unit(benchmark::kMillisecond) \
        ->UseRealTime()
REPLIES_BENCHMARK(CollectNoQuietPeriod, 1, 3);
REPLIES_BENCHMARK(CollectQuietPeriod, 1, 3);
REPLIES_BENCHMARK(BareExchangeOneReply, 5, 3);
REPLIES_BENCHMARK(NoQuietPeriodOneReply, 5, 3);
REPLIES_BENCHMARK(CollectOneReply, 5, 3);
REPLIES_BENCHMARK(BareExchangeTwentyReplies, 3, 3);
REPLIES_BENCHMARK(NoQuietPeriodTwentyReplies, 3, 3);
REPLIES_BENCHMARK(CollectTwentyReplies, 3, 3);
REPLIES_BENCHMARK(BareExchangeOneReplyWithAPause, 2, 3);
REPLIES_BENCHMARK(CollectOneReplyWithAPause, 2, 3);
REPLIES_BENCHMARK(BareExchangeTwentyRepliesWithAPause, 2, 3);
REPLIES_BENCHMARK(CollectTwentyRepliesWithAPause, 2, 3);
REPLIES_BENCHMARK(BareExchangeTwentyEmptyReplies, 3, 3);
REPLIES_BENCHMARK(CollectTwentyEmptyReplies, 1, 1);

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
        // Items per second: milliseconds per collection of n replies.
        const auto ms = [&m](const std::string& name, int n) {
            const double v = m[name];
            return v > 0 ? 1000.0 * n / v : 0.0;
        };
        const double paused = ms("CollectTwentyRepliesWithAPause", 20);
        const double plain = ms("CollectTwentyReplies", 20);
        if (paused > 0 && plain > 0)
            std::printf("one %d ms pause costs 20 replies %.0f ms\n", kPauseMs, paused - plain);
        for (const auto& [name, n] :
             {std::tuple{"OneReply", 1}, std::tuple{"TwentyReplies", 20},
              std::tuple{"OneReplyWithAPause", 1}, std::tuple{"TwentyRepliesWithAPause", 20},
              std::tuple{"TwentyEmptyReplies", 20}}) {
            const double b = ms(std::string("BareExchange") + name, n);
            const double ours = ms(std::string("Collect") + name, n);
            const double noQuiet = ms(std::string("NoQuietPeriod") + name, n);
            if (ours > 0 && b > 0)
                std::printf("Collect%s%s: bare exchange %.1f ms, ours %.1f ms; reference / ours = %.4f\n",
                            name,
                            noQuiet > 0 ? qPrintable(QStringLiteral(" (no quiet period %1 ms)")
                                                         .arg(noQuiet, 0, 'f', 1))
                                        : "",
                            b, ours, b / ours);
        }
    });
}
