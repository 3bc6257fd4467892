// 300 waiting replies collected by the replies window from the second SMS service (written from
// the wire layout) over a relay with a real 200 ms round trip and jitter of 50 ms either way, as
// over the internet. The stop-and-wait limit is one round trip for the connection, one for the
// login and one for each request 06 (300 replies and the end); ours / limit says what the
// framing's waits cost on top of the link. Once with the forms our own test service writes, once
// with words behind the codes, a tab in column 3, CR LF behind each answer and text between
// "06 Ok" and "From:".
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

#include "bench/meanreporter.h"
#include "client/messaging/FrmRepliesGet.h"
#include "client/messaging/conversation.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "testpeers/layoutservice/layoutservice.h"
#include "testpeers/layoutservice/relay.h"

namespace {

constexpr int kReplies = 300;
constexpr int kRoundTripMs = 200;
constexpr int kJitterMs = 50;
constexpr int kAccount = 1234567;

QString benchFolder() {
    static QTemporaryDir dir((qEnvironmentVariableIsSet("ORLIMAR_BENCH_DIR")
                                  ? qEnvironmentVariable("ORLIMAR_BENCH_DIR")
                                  : QDir::currentPath()) +
                             QStringLiteral("/replies_link-XXXXXX"));
    return dir.path();
}

void collect(benchmark::State& state, const testpeers::layoutservice::Choices& choices) {
    static int run = 0;
    using namespace testpeers::layoutservice;
    for (auto _ : state) {
        state.PauseTiming();
        LayoutService service(choices);
        service.addAccount(kAccount, QStringLiteral("secret"));
        for (int i = 0; i < kReplies; ++i)
            service.queueReply({QStringLiteral("0412%1").arg(i, 6, 10, QLatin1Char('0')),
                                QStringLiteral("Jo"), 0, QDateTime::currentDateTime(),
                                QStringLiteral("Yes, see you then %1").arg(i)});
        Link link;
        link.roundTripMs = kRoundTripMs;
        link.jitterMs = kJitterMs;
        link.seed = static_cast<unsigned>(++run);
        Relay relay(service.port(), link);
        auto& a = MSMS::CurrentAccount();
        a.AcNoText = QString::number(kAccount);
        a.Password = QStringLiteral("secret");
        a.SubAcNo = 0;
        MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), static_cast<qint32>(relay.port())};
        for (int s = 2; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
        const QString folder = QDir(benchFolder()).filePath(QStringLiteral("run-%1").arg(run));
        QDir().mkpath(folder);
        QDir::setCurrent(folder);
        state.ResumeTiming();
        platform::ui::Forms::instance<FrmRepliesGet>()->AAAGetMyReplies(false, 1, 1);
        platform::waitUntil([] { return !platform::ui::Forms::isLoaded<FrmRepliesGet>(); }, -1);
        state.PauseTiming();
        platform::db::releaseIdleHandles();
        if (service.waitingReplies() != 0 || service.handedOut().size() != kReplies) {
            state.SkipWithError("not every reply was collected");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kReplies);
}

// The forms of our own test service: a blank in column 3, no words, no line ends.
void CollectOverTheLinkPlainForms(benchmark::State& state) { collect(state, {}); }
// Words behind every code, a tab in column 3, CR LF behind each answer, " Reply N " before
// "From:".
void CollectOverTheLink(benchmark::State& state) {
    testpeers::layoutservice::Choices choices;
    choices.lineEnd = QStringLiteral("\r\n");
    choices.column3 = u'\t';
    choices.words = true;
    choices.beforeFrom = QStringLiteral(" Reply %1 ");
    collect(state, choices);
}

BENCHMARK(CollectOverTheLinkPlainForms)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(CollectOverTheLink)->Iterations(1)->Repetitions(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORLIMAR_SECRETS", "file");
    QApplication app(argc, argv);
    qputenv("XDG_CONFIG_HOME", QDir(benchFolder()).filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", QDir(benchFolder()).filePath(QStringLiteral("data")).toUtf8());
    bench::RunWithClosingLine(&argc, argv, [](bench::Means& m) {
        // The connection, the login, each request 06 and the one that finds the end.
        const double limit = static_cast<double>(kReplies + 3) * kRoundTripMs;
        for (const char* name : {"CollectOverTheLinkPlainForms", "CollectOverTheLink"}) {
            const double perSecond = m[name];
            if (perSecond <= 0) continue;
            const double ours = 1000.0 * kReplies / perSecond;
            std::printf("\n%s: %d replies over a %d ms link: ours %.0f ms, stop-and-wait limit "
                        "%.0f ms, ours / limit = %.3f (target 1.1 or less)\n",
                        name, kReplies, kRoundTripMs, ours, limit, ours / limit);
        }
    });
    return 0;
}
