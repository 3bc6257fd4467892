// The Send pane's batch as a program of its own, for the table of the journal tests that runs each
// keeping path on a failing disk (client/records/tests/journalfaults_test.cpp, testpeers/iofault).
// The batch is handed to the outbox as the Send pane hands it, to a service on 127.0.0.1 in this
// process, and another program holds SMSLog.MDB's write lock from the moment the outbox has kept
// the run: with the disk failing the journal too, neither store may take a row. The program ends
// once the batch has stopped, as she would close it. Printed:
//   KEPT <n>       the outbox kept the run (n 1) or not (0)
//   TAKEN <id>     each message the service took, by message id
//   SAID <text>    each box shown, its line ends as " | ", answered with its default button
//   WAITING <n>    replies the service still holds for the account, once a collection is over
//   REPLIES <n>    replies SMSLog.MDB holds
// Steps (in the working folder <folder>, message ids <first> .. <first>+<count>-1, to 0413<id>):
//   sendpane-locked <first> <count>
//   menu-replies    a collection asked for from the menu, with one reply at the service
#include <QApplication>
#include <QDir>
#include <cstdio>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/outbox.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/repliescollection.h"
#include "client/messaging/servicesettings.h"
#include "client/records/databasefiles.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/testsupport/heldlock.h"
#include "platform/testsupport/noticestold.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace {

constexpr int Account = 1234567;

void print(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

namespace ui = platform::ui;

// A service on 127.0.0.1 with one slot, the account signed in to it, and every box printed.
struct Service {
    Service() {
        peer.addAccount({Account, QStringLiteral("pw"), 0, {}});
        peer.addSlot();
        signedIn.AcNoText = QString::number(Account);
        signedIn.Password = QStringLiteral("pw");
        signedIn.CountryZone = MSMS::CurrentAccount().CountryZone;
        servers[1] = {QStringLiteral("127.0.0.1"), peer.port(1)};
        for (int s = 2; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
        context.account = &signedIn;
        context.servers = &servers;
        context.limits = &limits;
        boxes.onShow([](const ui::ShownBox& box) {
            print(QStringLiteral("SAID ") +
                  QString(box.prompt).replace(QStringLiteral("\r\n"), QStringLiteral(" | ")));
        });
    }
    testpeers::smsservice::SmsServicePeer peer;
    MSMS::CurrentAccountValues signedIn;
    MSMS::ServerTableSlots servers;
    MSMS::ConversationLimits limits{1500, 8000, 250};
    MSMS::ConversationContext context;
    ui::MsgBoxScript boxes;
};

int sendPaneLocked(int first, int count) {
    Service service;
    auto& peer = service.peer;
    const MSMS::ConversationContext& context = service.context;
    MSMS::AccountSettings account;
    account.AcNo = Account;
    account.Password = QStringLiteral("pw");

    std::vector<MSMS::MessageRecord> records;
    for (int id = first; id < first + count; ++id) {
        records::OutgoingMessage m;
        m.msgId = id;
        m.toPhone = QStringLiteral("0413%1").arg(id, 6, 10, QLatin1Char('0'));
        m.toName = QStringLiteral("Patient %1").arg(id);
        m.message = QStringLiteral("Your appointment %1 is tomorrow at 10:30.").arg(id);
        m.msgType = 3;
        records.push_back(MSMS::RecordOf(m, account));
    }
    MSMS::RunStart started = MSMS::RunStart::Failed;
    // The Send pane's hand-over: shown, from the main window, nothing sent if a line is refused.
    MSMS::SendMessages(std::move(records), MSMS::BatchOptions{3, true, true, false}, context,
                       MSMS::OnRefusedLine::SendNothing, &started);
    print(QStringLiteral("KEPT %1").arg(started == MSMS::RunStart::Failed ? 0 : 1));
    if (started != MSMS::RunStart::Failed) {
        // Another program holds the log from here on.
        const testsupport::HeldLock lock(QStringLiteral("SMSLog.MDB"));
        platform::waitUntil([] { return MSMS::BatchSends().busy(); }, 5000);
        // While another program holds the log, each message waits out its lock: seconds apiece.
        platform::waitUntil(
            [] {
                return !MSMS::BatchSends().busy() && !ui::Forms::isLoaded<FrmSendMessageArray>();
            },
            300000);
        testsupport::settled();
        for (const auto& m : peer.messages()) print(QStringLiteral("TAKEN %1").arg(m.line.msgId));
    }
    ui::Forms::unloadAll();
    platform::db::releaseIdleHandles();
    return 0;
}

int collectReplies() {
    Service service;
    service.peer.queueReply(Account, 0,
                            {QStringLiteral("0412000001"),
                             QStringLiteral("Ann"),
                             0,
                             QDateTime(QDate(2024, 3, 5), QTime(14, 7)),
                             QStringLiteral("Yes, see you then"),
                             {}});
    MSMS::CollectReplies(true, 0, 1, service.context);
    platform::waitUntil([] { return !MSMS::ReplyCollections().busy(); }, 120000);
    testsupport::settled();
    print(QStringLiteral("WAITING %1").arg(service.peer.waitingReplies(Account, 0)));
    int stored = -1;
    try {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        platform::db::RowSet rs = cn.query(QStringLiteral("SELECT count(*) AS n FROM SMSReply"));
        stored = static_cast<int>(rs.number(QStringLiteral("n")));
        rs.close();
        cn.close();
    } catch (const platform::RuntimeError&) {
    }
    print(QStringLiteral("REPLIES %1").arg(stored));
    platform::db::releaseIdleHandles();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) return 2;
    // The program's settings in a folder of the run's own, beside the working folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(QString::fromLocal8Bit(argv[1]))
                                                     .absoluteFilePath(QStringLiteral("../config"))));
    records::RegisterDatabaseSchemas();
    // The numbers of its runs are Australian.
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    // A kept run tries again after a twentieth of a second, not the program's five seconds
    // doubling to two minutes: each step waits for its run to stop, and the table has many.
    MSMS::OutboxRun::SetRetryDelays(50, 400);
    if (QByteArray(argv[2]) == "menu-replies") return collectReplies();
    if (argc >= 5 && QByteArray(argv[2]) == "sendpane-locked")
        return sendPaneLocked(std::atoi(argv[3]), std::atoi(argv[4]));
    return 2;
}
