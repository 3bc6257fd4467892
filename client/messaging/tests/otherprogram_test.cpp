// A slot whose port another program answers (a web server, an SSH daemon, a TLS server, one
// that takes the connection and says nothing): the user is told what the slot said, not that
// her internet is down.
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "client/messaging/FrmCurrentBalance.h"
#include "client/messaging/FrmTestConnection.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/outbox.h"
#include "client/messaging/windownotices.h"
#include "client/records/keptoutbox.h"
#include "fakehosts.h"
#include "requestpeer.h"
#include "testpeers/http/daemon.h"
#include "testpeers/http/installed.h"
#include "testpeers/http/testpki.h"

using namespace requesttest;
namespace ui = platform::ui;

namespace {

// Another program on 127.0.0.1: says `greeting` when a connection comes, `answer` to the first
// bytes it reads, then closes (or, with nothing to say, keeps the connection open unless it
// `closes` at the first bytes).
class OtherProgram : public QObject {
public:
    OtherProgram(QByteArray greeting, QByteArray answer, bool closes)
        : greeting_(std::move(greeting)), answer_(std::move(answer)), closes_(closes) {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                s->setParent(this);
                if (!greeting_.isEmpty()) s->write(greeting_);
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    s->readAll();
                    if (!answer_.isEmpty()) {
                        s->write(answer_);
                        s->flush();
                    }
                    if (closes_) s->disconnectFromHost();
                });
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
    QByteArray greeting_, answer_;
    bool closes_;
};

struct OtherCase {
    const char* name;
    const char* greeting;
    QByteArray answer;
    bool closes;
    const char* told;  // what the user is told the slot did, after "Server 1 (127.0.0.1:port) "
    bool answered;     // it answered, not as the service: no cause of a path that is down fits
};

class OtherPrograms : public PeerTest, public ::testing::WithParamInterface<OtherCase> {
protected:
    OtherPrograms() {
        limits.answerMs = 2000;
        MSMS::CurrentAccount() = account;
    }
    // Points slot 1 at `port` for a request on the slot's port plus `offset`.
    void slotAt(quint16 port, int offset) {
        servers[1] = {QStringLiteral("127.0.0.1"), static_cast<qint32>(port - offset)};
        servers[2] = servers[3] = {QStringLiteral("0.0.0.0"), 0};
    }
    QString expected(quint16 port, const char* told) const {
        return QStringLiteral("Server 1 (127.0.0.1:%1) ").arg(port) + QString::fromLatin1(told);
    }
};

const OtherCase kOthers[] = {
    {"WebServer", "",
     "HTTP/1.1 400 Bad Request\r\nServer: web\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
     true, "answered, but not as the SMS service: HTTP/1.1 400 Bad Request", true},
    {"SshDaemon", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n", "Invalid SSH identification string.\r\n",
     true, "answered, but not as the SMS service: SSH-2.0-OpenSSH_9.2p1 Debian-2", true},
    {"TlsAlert", "", QByteArray("\x15\x03\x01\x00\x02\x02\x32", 7), true,
     "answered, but not as the SMS service: ", true},
    {"BannerThenSilence", "220 mail.example ESMTP\r\n", "", false,
     "answered, but not as the SMS service: 220 mail.example ESMTP", true},
    {"SilentAfterTheConnection", "", "", false, "did not answer within 2 seconds.", false},
    {"ClosesAtTheLogin", "", "", true, "closed the connection before it answered.", false},
};

INSTANTIATE_TEST_SUITE_P(FirstBytes, OtherPrograms, ::testing::ValuesIn(kOthers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(OtherPrograms, TheConnectionTestAndARequestSayWhatTheSlotAnswered) {
    const OtherCase& c = GetParam();
    OtherProgram other(c.greeting, c.answer, c.closes);
    const QString told = expected(other.port(), c.told);

    // The connection test, on the slot's own port.
    slotAt(other.port(), 0);
    MSMS::ServerTable()[1] = servers[1];
    MSMS::TestConnection(0, true, context);
    ASSERT_TRUE(platform::waitUntil([] { return !MSMS::ConnectionTests().busy(); }, 15000));
    const QString test = boxes.prompts().join(QStringLiteral("\n"));
    EXPECT_TRUE(test.contains(told)) << test.toStdString();

    // A balance asked with its window shown, on the slot's second port.
    boxes.clear();
    slotAt(other.port(), 1);
    requestWindow<FrmCurrentBalance>()->AAACurrentBalance(true);
    ASSERT_TRUE(waitUnloaded<FrmCurrentBalance>());
    const QString balance = boxes.prompts().join(QStringLiteral("\n"));
    EXPECT_TRUE(balance.contains(told)) << balance.toStdString();
    EXPECT_EQ(balance.contains(QStringLiteral("internet access")), !c.answered)
        << balance.toStdString();
}

// The same against real programs of the field, started here: a TLS server.
TEST_F(OtherPrograms, ARealTlsServerIsNamedAsNoSmsService) {
    const std::string missing = testpeers::NotInstalled("/usr/bin/openssl", "openssl");
    if (!missing.empty()) GTEST_SKIP() << missing;
    const auto& pki = testpeers::http::TestPki::Get();
    const uint16_t port = testpeers::http::FreePort();
    testpeers::http::Daemon server;
    ASSERT_TRUE(server.Start({"/usr/bin/openssl", "s_server", "-accept",
                              "127.0.0.1:" + std::to_string(port), "-cert", pki.selfSigned.certFile,
                              "-key", pki.selfSigned.keyFile, "-quiet"},
                             port));
    slotAt(port, 0);
    MSMS::TestConnection(0, true, context);
    ASSERT_TRUE(platform::waitUntil([] { return !MSMS::ConnectionTests().busy(); }, 15000));
    const QString test = boxes.prompts().join(QStringLiteral("\n"));
    EXPECT_TRUE(test.contains(QStringLiteral("Server 1 (127.0.0.1:%1) ").arg(port)))
        << test.toStdString();
    EXPECT_FALSE(test.contains(QStringLiteral("internet access"))) << test.toStdString();
}

// Slot 1 is answered by a web server, slot 2 by the service: every batch goes through slot 2,
// and she is told once a day which slot failed and how, not with every request.
TEST_F(OtherPrograms, FailOverPastAWrongSlotIsToldOnceADay) {
    OtherProgram other("", "HTTP/1.1 400 Bad Request\r\n\r\n", true);
    fakes::Tray tray;
    hosts.tray = &tray;
    QDateTime now(QDate(2031, 7, 4), QTime(10, 0));
    context.clock = [&now] { return now; };
    ASSERT_EQ(peer.addSlot(), 1);
    servers[1] = {QStringLiteral("127.0.0.1"), other.port()};
    servers[2] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    int id = 4001;
    for (const int day : {0, 0, 0, 1}) {
        now = QDateTime(QDate(2031, 7, 4 + day), QTime(10, 0));
        MSMS::SendBatch(BatchRecords(2, id), MSMS::BatchOptions{3, true, false, true}, context);
        ASSERT_TRUE(platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 15000));
        id += 2;
    }
    EXPECT_EQ(peer.messages().size(), 8);
    ASSERT_EQ(tray.balloons.size(), 2u);
    for (const auto& b : tray.balloons) {
        EXPECT_EQ(b.title, QStringLiteral("SMS service server 1"));
        EXPECT_TRUE(b.prompt.startsWith(
            QStringLiteral("Server 1 (127.0.0.1:%1) answered, but not as the SMS service: HTTP/1.1 400")
                .arg(other.port())))
            << b.prompt.toStdString();
        EXPECT_TRUE(b.prompt.contains(QStringLiteral("server 2 (127.0.0.1:%1)").arg(peer.port(1))))
            << b.prompt.toStdString();
    }
}

// No server answers as the service (a web server holds the slot) and she answers No to "Try to
// send again?": nothing of the batch goes later on its own once the service answers again, the
// window keeps what she typed (no message is handed on), and her second Send reaches each person
// once. Each row hands the batch over as one kind of sending window does.
TEST_F(OtherPrograms, ANoToTryingAgainSendsNothingLaterAndTheNextSendOnce) {
    struct Case {
        const char* window;
        MSMS::BatchOptions options;
        MSMS::OnRefusedLine onRefused;
        QString runKey;  // the day's list goes as the day's run
    };
    const std::vector<Case> cases{
        {"the Send pane", {3, true, true, false}, MSMS::OnRefusedLine::SendNothing, {}},
        {"a group or list", {3, true, true, true}, MSMS::OnRefusedLine::SendNothing, {}},
        {"the day's appointments list",
         {3, true, true, true},
         MSMS::OnRefusedLine::SendTheRest,
         QStringLiteral("reminders 2031-07-04")},
    };
    OtherProgram other("", "HTTP/1.1 400 Bad Request\r\n\r\n", true);
    openSlots(1);
    const MSMS::ServerSlot service = servers[1];
    MSMS::OutboxRun::SetRetryDelays(200, 1000);
    QList<qint32> handedOn;
    QObject::connect(&notices, &messaging::WindowNotices::batchEnded, &listening,
                     [&](const QList<qint32>&, const QList<qint32>&, const QList<qint32>& goOn) {
                         handedOn += goOn;
                     });
    const auto settled = [] {
        return platform::waitUntil(
            [] {
                return !MSMS::BatchSends().busy() &&
                       records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty();
            },
            60000);
    };
    int id = 5001;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        const std::vector<MSMS::MessageRecord> typed = BatchRecords(5, id);
        // Person i gets message id + i, and id + 100 + i when she sends again.
        const std::map<int, int> nobody{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}};
        const auto taken = [&] {
            std::map<int, int> n = nobody;
            for (const auto& m : peer.messages())
                if (const int k = m.line.msgId - id; (k >= 0 && k < 5) || (k >= 100 && k < 105))
                    ++n[k % 100];
            return n;
        };
        slotAt(other.port(), 0);
        handedOn.clear();
        {
            ui::MsgBoxScript script;
            script.answer(ui::No);
            requestWindow<FrmSendMessageArray>();
            MSMS::SendMessages(typed, c.options, context, c.onRefused, nullptr, c.runKey);
            ASSERT_TRUE(platform::waitUntil([] { return !MSMS::BatchSends().busy(); }, 30000));
            EXPECT_EQ(script.prompts().filter(QStringLiteral("Try to send again?")).size(), 1)
                << script.prompts().join(u'|').toStdString();
            EXPECT_EQ(script.unusedAnswers(), 0u);
        }
        // The service answers again: what she said No to stays unsent.
        servers[1] = service;
        ASSERT_TRUE(settled());
        EXPECT_EQ(taken(), nobody);
        EXPECT_TRUE(handedOn.isEmpty()) << handedOn.size();

        // She presses Send again: each person gets the message once.
        std::vector<MSMS::MessageRecord> again = typed;
        for (auto& r : again) r.MsgID += 100;
        {
            ui::MsgBoxScript script;
            requestWindow<FrmSendMessageArray>();
            MSMS::SendMessages(again, c.options, context, c.onRefused);
            ASSERT_TRUE(settled());
        }
        EXPECT_EQ(taken(), (std::map<int, int>{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
        id += 1000;
    }
    MSMS::OutboxRun::SetRetryDelays(5000, 120000);
}

}  // namespace
