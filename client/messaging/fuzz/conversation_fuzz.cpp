// libFuzzer target of a whole conversation with the service: a service on 127.0.0.1 plays a
// script of writes (any bytes, each after a pause, some only once a request came) and then
// stays, closes or resets, while a conversation of one kind reads it through its phases and
// timers, with short limits. It must end within its limits, never take more answers than it
// sent requests, and never fault.
//
// Input: the first byte picks the request code (bit 7: the script answers the login too, else
// it is answered "02 Ok" at once); then records of a flags byte (bit 0: wait for
// the next request first; bits 1-2 after the last record: stay, close or reset), a pause byte
// (milliseconds, up to 63) and a length byte, followed by that many bytes to write.
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "client/messaging/conversation.h"
#include "platform/base/events.h"

namespace {

struct Write {
    bool afterRequest = false;
    int pauseMs = 0;
    QByteArray bytes;
};

// Asks for answers of its code until one is not a plain "Ok" of it, then ends after it.
class ScriptedConversation : public MSMS::Conversation {
public:
    ScriptedConversation(QString code, MSMS::ConversationContext context)
        : Conversation(MSMS::FrameProfile::Frame(), std::move(context)), code_(std::move(code)) {}
    int requests = 0;
    int answers = 0;

protected:
    void LoginAccepted() override {
        setState(MSMS::ConversationState::Working);
        next();
    }
    // The windows that end at a refused login do so themselves; the base leaves the window
    // open in its login step, as the window it stands for does.
    void LoginNotAccepted(qint16, const QString&) override { End(MSMS::Outcome::Failed); }
    void JobAnswer(const QString& answer) override {
        if (++answers > requests) std::abort();  // strict turns: one answer a request
        if (MSMS::ResponseCode(answer) == code_.toInt() && MSMS::AnswerOk(answer) &&
            requests < 4)
            return next();
        EndAfterAnswer(MSMS::Outcome::Done);
    }

private:
    void next() {
        ++requests;
        SendAwaited(code_ + QStringLiteral("000050001234000"));
    }
    QString code_;
};

QApplication& app() {
    static int argc = 1;
    static char name[] = "conversation_fuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char* const codes[] = {"06", "10", "31", "21", "05", "58", "01", "51"};
    if (size < 1) return 0;
    app();
    static QTemporaryDir folder;  // the logs the conversation writes
    QDir::setCurrent(folder.path());
    const QString code = QString::fromLatin1(codes[(data[0] & 0x7F) % std::size(codes)]);
    const bool scriptLogsIn = (data[0] & 0x80) != 0;
    QList<Write> script;
    size_t at = 1;
    while (at + 3 <= size && script.size() < 32) {
        Write w{(data[at] & 1) != 0, data[at + 1] % 64, {}};
        const size_t n = std::min<size_t>(data[at + 2], size - at - 3);
        w.bytes = QByteArray(reinterpret_cast<const char*>(data + at + 3), static_cast<int>(n));
        script << w;
        at += 3 + n;
    }
    const int ending = (at < size ? data[at] >> 1 : 0) % 3;  // stay, close, reset

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    QPointer<QTcpSocket> peer;
    int requestsSeen = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        if (peer) return;
        peer = server.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] {
            peer->readAll();
            ++requestsSeen;
        });
    });

    MSMS::CurrentAccountValues account;
    account.AcNoText = QStringLiteral("1234");
    account.Password = QStringLiteral("secret");
    MSMS::ServerTableSlots servers;
    servers[1] = {QStringLiteral("127.0.0.1"), static_cast<qint32>(server.serverPort())};
    for (int s = 2; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
    MSMS::ConversationLimits limits;
    limits.connectMs = 1000;
    limits.answerMs = 400;
    limits.quietMs = 1;
    limits.followMs = 2;
    limits.longestQuietMs = 20;
    limits.lastRestMs = 20;
    limits.unfinishedMs = 60;
    MSMS::ConversationContext context;
    context.account = &account;
    context.servers = &servers;
    context.limits = &limits;
    auto* c = new ScriptedConversation(code, context);
    c->lastSlot = 1;
    bool finished = false;
    QObject::connect(c, &MSMS::Conversation::finished, [&] { finished = true; });
    c->Start();

    QElapsedTimer clock;
    clock.start();
    // The script plays while the conversation runs; every wait of it is bounded, so it ends.
    const auto until = [&](const auto& done, qint64 ms) {
        QElapsedTimer t;
        t.start();
        while (!done() && !finished && t.elapsed() < ms) platform::waitUntil(done, 1);
    };
    int consumed = 0;
    until([&] { return peer && requestsSeen > 0; }, 1000);
    if (peer && !scriptLogsIn) {
        peer->write("02 Ok");
        consumed = 1;
    }
    for (const Write& w : script) {
        if (finished) break;
        until([&] { return peer && requestsSeen > 0; }, 1000);
        if (!peer) break;
        if (w.afterRequest) {
            until([&] { return requestsSeen > consumed; }, 200);
            consumed = requestsSeen;
        }
        until([] { return false; }, w.pauseMs);
        if (!peer || finished) break;
        peer->write(w.bytes);
        peer->flush();
    }
    if (peer && !finished) {
        if (ending == 1) peer->disconnectFromHost();
        if (ending == 2) peer->abort();
    }
    // Each wait is bounded: the answer limit at most per request, the last rest, the holds.
    until([&] { return finished; }, 8000);
    if (!finished) std::abort();  // a conversation that never ends
    if (c->answers > c->requests) std::abort();
    delete c;
    if (peer) peer->abort();
    return 0;
}
