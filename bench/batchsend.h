#pragma once
// What the batch benchmarks share: the batch-send window sending a batch end to end against the
// SMS service test peer (lines sent one at a time, each acknowledgement read and the message
// logged into SMSLog.MDB), and the references it is measured against in the same run: a bare
// stop-and-wait client of the same peer that sends the same lines and reads each answer, alone
// or with one raw sqlite3 insert and durable commit per acknowledged message.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QDir>
#include <QEventLoop>
#include <QTcpSocket>
#include <memory>
#include <string>
#include <vector>

#include "bench/servicepeer.h"
#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/conversation.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"
#include "client/messaging/servicesettings.h"
#include "client/records/keptoutbox.h"
#include "client/records/smslogjournal.h"
#include "platform/base/events.h"
#include "platform/base/text.h"
#include "platform/db/connection.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"

namespace bench {

// The account and servers of the test peer, as a run over the outbox takes them.
struct PeerContext {
    explicit PeerContext(testpeers::smsservice::SmsServicePeer& peer) {
        account.AcNoText = QString::number(kPeerAccount);
        account.Password = QStringLiteral("secret");
        account.CountryZone = QStringLiteral("61");
        servers[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
        for (int s = 2; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
        context.account = &account;
        context.servers = &servers;
        context.limits = &MSMS::RequestLimits();
        // The send gate reads the signed-in account's country, not the context's.
        MSMS::CurrentAccount().CountryZone = account.CountryZone;
    }
    PeerContext(const PeerContext&) = delete;
    MSMS::CurrentAccountValues account;
    MSMS::ServerTableSlots servers;
    MSMS::ConversationContext context;
};

inline void signIn(testpeers::smsservice::SmsServicePeer& peer) {
    auto& a = MSMS::CurrentAccount();
    a.AcNoText = QString::number(kPeerAccount);
    a.Password = QStringLiteral("secret");
    a.SubAcNo = 0;
    MSMS::ServerTable()[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
    for (int s = 2; s <= 3; ++s) MSMS::ServerTable()[s] = {QStringLiteral("0.0.0.0"), 0};
}

// The records and lines of a batch, as a sending window builds them before it hands them over.
inline QStringList buildBatch(int count, std::vector<MSMS::MessageRecord>& records) {
    QStringList lines;
    records.clear();
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        MSMS::MessageRecord r;
        r.Code = 1;
        r.AcNo = kPeerAccount;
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

// A new folder of its own, with a new SMSLog.MDB, as the current folder.
inline QString freshCurrentFolder(const QString& stem, const char* name, int run) {
    const QString folder =
        QDir(benchFolder(stem)).filePath(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(run));
    QDir().mkpath(folder);
    QDir::setCurrent(folder);
    platform::db::Connection c;
    c.open(QStringLiteral("SMSLog.MDB"));
    c.close();
    return folder;
}

inline qint64 loggedRows() {
    platform::db::Connection check;
    check.open(QStringLiteral("SMSLog.MDB"));
    return check.query(QStringLiteral("SELECT COUNT(*) AS n FROM SentSMSMessage"))
        .number(QStringLiteral("n"));
}

// How a batch reaches the batch-send window.
enum class Way {
    Batch,           // handed to the batch sender, logged
    Unlogged,        // the same with records that carry only their lines: nothing is logged
    KeptOutbox,      // kept as a run of the outbox first, as every window hands a batch over
    LogHeldByOther,  // handed to the batch sender while another connection holds the log's write
                     // lock: every row goes to the journal, synced before the next line goes
};

// Another connection holding the log's write lock for as long as it lives.
class HeldLog {
public:
    HeldLog() {
        sqlite3_open_v2("SMSLog.MDB", &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    }
    ~HeldLog() {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close_v2(db_);
    }

private:
    sqlite3* db_ = nullptr;
};

// The batch-send window sending a batch the way `way` names. The records and lines are built
// before the clock starts, as the outbox builds them before the hand-over.
inline void clientBatch(benchmark::State& state, const QString& stem, int count, Way way) {
    static int run = 0;
    auto& peer = servicePeer();
    signIn(peer);
    const bool log = way != Way::Unlogged;
    // Nobody answers a box here: each takes its default (a batch whose rows wait in the journal
    // ends with one), so no run waits for a person.
    const platform::ui::MsgBoxScript unanswered;
    for (auto _ : state) {
        state.PauseTiming();
        freshCurrentFolder(stem,
                           way == Way::Unlogged     ? "client-unlogged"
                           : way == Way::KeptOutbox ? "client-kept"
                           : way == Way::Batch      ? "client"
                                                    : "client-held",
                           ++run);
        const int before = static_cast<int>(peer.messages().size());
        std::vector<MSMS::MessageRecord> records;
        const QStringList lines = buildBatch(count, records);
        if (!log)
            for (std::size_t i = 0; i < records.size(); ++i) {
                records[i] = MSMS::MessageRecord();
                records[i].RequestLine = lines[static_cast<qsizetype>(i)];
            }
        std::unique_ptr<HeldLog> held;
        if (way == Way::LogHeldByOther) held = std::make_unique<HeldLog>();
        state.ResumeTiming();
        platform::ui::Forms::instance<FrmSendMessageArray>();
        if (way == Way::KeptOutbox)
            MSMS::SendMessages(std::move(records), MSMS::BatchOptions{3, true, false, true},
                               MSMS::ConversationContext::Program(),
                               MSMS::OnRefusedLine::SendNothing);
        else
            MSMS::SendBatch(std::move(records), MSMS::BatchOptions{3, true, false, true});
        platform::waitUntil(
            [way] {
                return !platform::ui::Forms::isLoaded<FrmSendMessageArray>() &&
                       (way != Way::KeptOutbox ||
                        records::KeptOutbox::Unfinished(MSMS::BatchRunKind).isEmpty());
            },
            -1);
        state.PauseTiming();
        held.reset();
        if (static_cast<int>(peer.messages().size()) - before != count)
            state.SkipWithError("not every message was taken");
        // The window reports completion only once every row is committed (or journalled, when
        // the log was held): count them now.
        if (way == Way::LogHeldByOther) records::ReplayJournal();
        if (loggedRows() != (log ? count : 0)) state.SkipWithError("not every message was logged");
        platform::db::releaseIdleHandles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// One raw sqlite3 connection writing each acknowledged message with a durable commit of its own.
class RawLog {
public:
    explicit RawLog(const QString& path) {
        sqlite3_open_v2(path.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db_,
                           "INSERT INTO SentSMSMessage (MsgID, DateSent, ToPhone, ToName, "
                           "SenderAcNo, SenderSubAcNo, MessageSent, WhenToDeliver, MessageStatus, "
                           "MessageStatusLastUpdate, MessageWhenDelivered, ContactID, ExternalID) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           -1, &insert_, nullptr);
    }
    ~RawLog() {
        sqlite3_finalize(insert_);
        sqlite3_close_v2(db_);
    }
    bool write(const MSMS::MessageRecord& r) {
        const std::string phone = r.ToPhone.toStdString();
        const std::string name = r.ToName.toStdString();
        const std::string message = r.Message.toStdString();
        const std::string now =
            platform::db::toStoredDate(QDateTime::currentDateTime()).toStdString();
        static const std::string zero = "1899-12-30 00:00:00";
        sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_bind_int(insert_, 1, r.MsgID);
        sqlite3_bind_text(insert_, 2, now.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 3, phone.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert_, 5, r.AcNo);
        sqlite3_bind_int(insert_, 6, r.SubAcNo);
        sqlite3_bind_text(insert_, 7, message.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert_, 8, zero.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 9, "Not checked", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 10, zero.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 11, zero.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(insert_, 12, r.ContactID);
        sqlite3_bind_text(insert_, 13, "", -1, SQLITE_STATIC);
        const bool ok = sqlite3_step(insert_) == SQLITE_DONE;
        sqlite3_reset(insert_);
        return sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    }

private:
    sqlite3* db_ = nullptr;
    sqlite3_stmt* insert_ = nullptr;
};

// Login, then each line once its predecessor was answered; with `log`, each acknowledged
// message is also written by a RawLog before the next line goes.
inline void rawStopAndWait(benchmark::State& state, const QString& stem, int count, bool log) {
    static int run = 0;
    auto& peer = servicePeer();
    signIn(peer);
    std::vector<MSMS::MessageRecord> records;
    const QStringList lines = buildBatch(count, records);
    std::vector<QByteArray> wire;
    for (const QString& l : lines) wire.push_back(platform::text::toWindows1252(l));
    MSMS::MessageRecord login;
    login.AcNo = kPeerAccount;
    login.Password = QStringLiteral("secret");
    QString loginLine;
    MSMS::BuildRequestRecord(2, login, loginLine);
    // Sends `n` lines and reads their answers (all of them when `n` is below 0).
    const auto exchange = [&](int n, RawLog* rawLog, bool& logged) {
        const int last = n < 0 ? static_cast<int>(wire.size()) : std::min<int>(n, wire.size());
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
            if (rawLog && next >= 0)
                logged = rawLog->write(records[static_cast<std::size_t>(next)]) && logged;
            ++next;
            if (next >= last) {
                loop.quit();
                return;
            }
            socket.write(wire[static_cast<std::size_t>(next)]);
        });
        socket.connectToHost(QStringLiteral("127.0.0.1"), peer.port(1));
        loop.exec();
        socket.disconnectFromHost();
    };
    // The first connection of the process pays for setting up what every later one reuses; the
    // reference runs first, so it would carry that alone.
    static bool warmedUp = false;
    if (!warmedUp) {
        bool ignored = true;
        exchange(200, nullptr, ignored);
        warmedUp = true;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const QString folder = freshCurrentFolder(stem, log ? "raw-logged" : "raw", ++run);
        platform::db::releaseIdleHandles();
        std::unique_ptr<RawLog> rawLog;
        if (log)
            rawLog = std::make_unique<RawLog>(QDir(folder).filePath(QStringLiteral("SMSLog.MDB")));
        const int before = static_cast<int>(peer.messages().size());
        bool logged = true;
        state.ResumeTiming();
        exchange(-1, rawLog.get(), logged);
        state.PauseTiming();
        rawLog.reset();
        if (static_cast<int>(peer.messages().size()) - before != count)
            state.SkipWithError("not every message was taken");
        if (!logged || loggedRows() != (log ? count : 0))
            state.SkipWithError("not every message was logged");
        platform::db::releaseIdleHandles();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * count);
}

}  // namespace bench
