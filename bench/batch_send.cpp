// A batch of 10,000 messages sent end to end by the batch-send window (lines built, sent one at
// a time, each acknowledgement read and the message logged into SMSLog.MDB) against the SMS
// service test peer, beside a bare stop-and-wait client of the same peer that sends the same
// lines and reads each answer without logging. Both run in the same process and event loop.
// ORLIMAR_BENCH_DIR chooses the folder (default: a temporary folder under the current one).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "bench/meanreporter.h"
#include "bench/servicepeer.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/events.h"
#include "platform/base/text.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace {

constexpr int kMessages = 10000;
constexpr int kAccount = bench::kPeerAccount;

QString benchFolder() { return bench::benchFolder(QStringLiteral("batch_send")); }

testpeers::smsservice::SmsServicePeer& peer() { return bench::servicePeer(); }

void signIn() {
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kAccount);
    a.Password = QStringLiteral("secret");
    a.SubAcNo = 0;
    MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), peer().port(1)};
    for (int s = 2; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
}

// The records and lines of a batch, as a sending window builds them.
QStringList buildBatch(std::vector<MSMS::MessageRecord>& records) {
    QStringList lines;
    records.clear();
    records.reserve(kMessages);
    for (int i = 0; i < kMessages; ++i) {
        MSMS::MessageRecord r;
        r.Code = 1;
        r.AcNo = kAccount;
        r.Password = QStringLiteral("secret");
        r.MsgID = MSMS::NewMsgId();
        r.ProgramCode = MSMS::ProgramCode;
        r.ToPhone = QStringLiteral("0412%1").arg(i, 6, 10, QLatin1Char('0'));
        r.ToName = QStringLiteral("Jo Citizen");
        r.Message = QStringLiteral("Your appointment is tomorrow at 10:30. Reply YES to confirm.");
        MSMS::BuildRequestRecord(1, r, r.RequestLine);
        lines << r.RequestLine;
        records.push_back(std::move(r));
    }
    return lines;
}

// Each run logs into a new SMSLog.MDB in a folder of its own.
void freshCurrentFolder(const char* name, int run) {
    const QString folder =
        QDir(benchFolder()).filePath(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(run));
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
}

// The batch-send window with logging on (`log`) or, to tell the exchange from the logging, with
// SendQueue holding no records, so that nothing is logged.
void clientBatch(benchmark::State& state, bool log) {
    static int run = 0;
    signIn();
    for (auto _ : state) {
        state.PauseTiming();
        freshCurrentFolder("client", ++run);
        platform::db::Connection c;
        c.open(QStringLiteral("SMSLog.MDB"));
        c.close();
        const int before = peer().messages().size();
        state.ResumeTiming();
        std::vector<MSMS::MessageRecord> records;
        const QStringList lines = buildBatch(records);
        if (log)
            MSMS::SendQueue() = std::move(records);
        else
            MSMS::SendQueue().clear();
        platform::ui::Forms::instance<FrmSendMessageArray>()->AAASendMessage(lines, 3, true, false,
                                                                             true);
        platform::waitUntil([] { return !platform::ui::Forms::isLoaded<FrmSendMessageArray>(); },
                            -1);
        state.PauseTiming();
        if (peer().messages().size() - before != kMessages)
            state.SkipWithError("not every message was taken");
        platform::db::Connection check;
        check.open(QStringLiteral("SMSLog.MDB"));
        if (check.query(QStringLiteral("SELECT COUNT(*) AS n FROM SentSMSMessage"))
                .number(QStringLiteral("n")) != (log ? kMessages : 0))
            state.SkipWithError("not every message was logged");
        check.close();
        platform::db::releaseIdleHandles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

void ClientBatchSend(benchmark::State& state) { clientBatch(state, true); }
void ClientBatchSendNothingLogged(benchmark::State& state) { clientBatch(state, false); }

// Login, then each line once its predecessor was answered; nothing else.
void RawStopAndWait(benchmark::State& state) {
    signIn();
    std::vector<MSMS::MessageRecord> records;
    const QStringList lines = buildBatch(records);
    std::vector<QByteArray> wire;
    for (const QString& l : lines) wire.push_back(platform::text::toWindows1252(l));
    MSMS::MessageRecord login;
    login.AcNo = kAccount;
    login.Password = QStringLiteral("secret");
    QString loginLine;
    MSMS::BuildRequestRecord(2, login, loginLine);
    for (auto _ : state) {
        const int before = peer().messages().size();
        QTcpSocket socket;
        QEventLoop loop;
        int next = -1;  // -1: the login is awaited
        QByteArray pending;
        QObject::connect(&socket, &QTcpSocket::connected,
                         [&] { socket.write(platform::text::toWindows1252(loginLine)); });
        QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
            pending += socket.readAll();
            if (pending.size() < 5) return;
            pending.clear();
            ++next;
            if (next >= static_cast<int>(wire.size())) {
                loop.quit();
                return;
            }
            socket.write(wire[static_cast<std::size_t>(next)]);
        });
        socket.connectToHost(QStringLiteral("127.0.0.1"), peer().port(1));
        loop.exec();
        socket.disconnectFromHost();
        state.PauseTiming();
        if (peer().messages().size() - before != kMessages)
            state.SkipWithError("not every message was taken");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMessages);
}

BENCHMARK(RawStopAndWait)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ClientBatchSend)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(ClientBatchSendNothingLogged)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithPeer(argc, argv, QStringLiteral("batch_send"), [](bench::Means& m) {
        const double raw = m["RawStopAndWait"];
        const double client = m["ClientBatchSend"];
        const double exchange = m["ClientBatchSendNothingLogged"];
        if (raw > 0 && client > 0)
            std::printf(
                "\nmessages per second: raw stop-and-wait %.0f, client batch send %.0f; "
                "raw / client = %.2f\n",
                raw, client, raw / client);
        if (raw > 0 && exchange > 0)
            std::printf("client batch send with nothing logged %.0f; raw / client = %.2f\n",
                        exchange, raw / exchange);
    });
}
