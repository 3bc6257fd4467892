#pragma once
// What the request-window tests share: the SMS service peer on 127.0.0.1 with the signed-in
// account, the server slots pointed at it, a main window that records what it is asked, a
// private current folder (SMSLog.MDB, logs) and every box answered from a script.
#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QThread>
#include <functional>
#include <vector>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/conversation.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/servicesettings.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "client/messaging/tests/runsatwork.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace requesttest {

// Records what the main window is told.
struct RecordingMainWindow {
    virtual ~RecordingMainWindow() = default;
    std::vector<bool> connectionStatus;
    std::vector<bool> clearedAfterSend;
    int sentGridLoads = 0;
    std::vector<bool> replyGridLoads;
    QStringList recent;  // "phone|name|id"
    QStringList logged;

    virtual void AAAReloadSettingsTrigger() {}
    virtual void AAASaveUserSettings() {}
    virtual void AADoUpdateConectionStatus(bool b) { connectionStatus.push_back(b); }
    virtual void AADoUpdateBalance(const QString&) {}
    void VSFGSent_Load() { ++sentGridLoads; }
    void VSFGReplies_LoadGrid(bool noBubble) { replyGridLoads.push_back(noBubble); }
    // A window busy this long with each reply shown (a balloon, a sound, a grid to fill).
    int replyShowMs = 0;
    void ReplyAdd2Recentlist(const QString& phone, const QString& name, qint32 id) {
        recent << QStringLiteral("%1|%2|%3").arg(phone, name).arg(id);
        if (replyShowMs > 0) QThread::msleep(static_cast<unsigned long>(replyShowMs));
    }
    void AAAClearAfterSend(bool ok) { clearedAfterSend.push_back(ok); }
    void AAALogSend(const QString& line) { logged << line; }
};

// What `notices` tell reaches the recorder `current` gives, as it would reach the main window;
// none while it gives nullptr (the real window is connected only while loaded). The connections
// go with `context`.
inline void ForwardNotices(messaging::WindowNotices& notices, QObject& context,
                           std::function<RecordingMainWindow*()> current) {
    using N = messaging::WindowNotices;
    auto to = [current](auto call) {
        return [current, call](auto... args) {
            if (RecordingMainWindow* w = current()) call(*w, args...);
        };
    };
    QObject::connect(&notices, &N::connectionStatusChanged, &context,
                     to([](RecordingMainWindow& w, bool b) { w.AADoUpdateConectionStatus(b); }));
    QObject::connect(&notices, &N::balanceChanged, &context,
                     to([](RecordingMainWindow& w, const QString& s) { w.AADoUpdateBalance(s); }));
    QObject::connect(&notices, &N::sentItemsChanged, &context,
                     to([](RecordingMainWindow& w) { w.VSFGSent_Load(); }));
    QObject::connect(&notices, &N::repliesCollected, &context,
                     to([](RecordingMainWindow& w, bool b) { w.VSFGReplies_LoadGrid(b); }));
    QObject::connect(
        &notices, &N::replyReceived, &context,
        to([](RecordingMainWindow& w, const QString& phone, const QString& name, qint32 id,
              const QDateTime&, bool, bool) { w.ReplyAdd2Recentlist(phone, name, id); }));
    QObject::connect(&notices, &N::batchSent, &context,
                     to([](RecordingMainWindow& w, bool b) { w.AAAClearAfterSend(b); }));
    QObject::connect(&notices, &N::lineSent, &context,
                     to([](RecordingMainWindow& w, const QString& s) { w.AAALogSend(s); }));
    QObject::connect(&notices, &N::serviceSettingsChanged, &context,
                     to([](RecordingMainWindow& w) { w.AAAReloadSettingsTrigger(); }));
    QObject::connect(&notices, &N::settingsSaveWanted, &context,
                     to([](RecordingMainWindow& w) { w.AAASaveUserSettings(); }));
}

constexpr int Account = 1234567;
constexpr int SubAccount = 7;

// The request line of `code` (31 a status, 21 a cancel) about message `msgId`, of the
// signed-in account.
inline QString MessageRequestLine(int code, qint32 msgId) {
    MSMS::MessageRecord r;
    r.MsgType = 3;
    r.AcNo = Account;
    r.SubAcNo = SubAccount;
    r.Password = QStringLiteral("secret");
    r.SubAcPassword = QStringLiteral("subpw");
    r.MsgID = msgId;
    r.ProgramCode = MSMS::ProgramCode;
    QString text;
    EXPECT_TRUE(MSMS::BuildRequestRecord(code, r, text));
    return text;
}

// `count` messages of the signed-in account, ids from `firstId`, each with its request line.
inline std::vector<MSMS::MessageRecord> BatchRecords(int count, int firstId) {
    std::vector<MSMS::MessageRecord> records;
    for (int i = 0; i < count; ++i) {
        MSMS::MessageRecord r;
        r.Code = 1;
        r.AcNo = Account;
        r.SubAcNo = SubAccount;
        r.Password = QStringLiteral("secret");
        r.SubAcPassword = QStringLiteral("subpw");
        r.MsgID = firstId + i;
        r.ProgramCode = MSMS::ProgramCode;
        r.ToPhone = QStringLiteral("0412%1").arg(firstId + i, 6, 10, QLatin1Char('0'));
        r.ToName = QStringLiteral("Name %1").arg(firstId + i);
        r.Message = QStringLiteral("Message %1").arg(firstId + i);
        MSMS::BuildRequestRecord(1, r, r.RequestLine);
        records.push_back(r);
    }
    return records;
}

class PeerTest : public ::testing::Test {
protected:
    PeerTest() {
        peer.addAccount({Account, QStringLiteral("secret"), 0, {}});
        peer.addAccount({Account, QStringLiteral("secret"), SubAccount, QStringLiteral("subpw")});
        account.AcNoText = QString::number(Account);
        account.Password = QStringLiteral("secret");
        account.SubAcNo = SubAccount;
        account.SubAcPassword = QStringLiteral("subpw");
        // The numbers of these tests are Australian.
        account.CountryZone = QStringLiteral("61");
        MSMS::CurrentAccount().CountryZone = account.CountryZone;
        for (int s = 1; s <= 3; ++s) servers[s] = {QStringLiteral("0.0.0.0"), 0};
        // The program's own quiet period: an answer cut short of what its kind needs waits for
        // the rest however late it comes.
        limits = {1500, 8000, MSMS::ConversationLimits{}.quietMs};
        context.account = &account;
        context.servers = &servers;
        context.limits = &limits;
        hosts.notices = &notices;
        context.hosts = &hosts;
        ForwardNotices(notices, listening,
                       [this] { return hosts.mainWindowLoaded ? mainWindow : nullptr; });
        // The program's own main window is not loaded: what read that instead of the context
        // would not be seen.
        messaging::MainWindowLoaded() = false;
        messaging::DebugMode() = false;
        // Each batch's own records as they stand when it ends.
        QObject::connect(&MSMS::BatchSends(), &MSMS::ConversationQueue::started, &batchWatch,
                         [this](MSMS::Conversation* c) {
                             auto* batch = qobject_cast<MSMS::BatchSend*>(c);
                             if (!batch) return;
                             QObject::connect(
                                 batch, &MSMS::Conversation::finished, &batchWatch,
                                 [this, batch] { finishedQueues.push_back(batch->SendQueue()); });
                         });
    }
    ~PeerTest() override {
        EXPECT_TRUE(EndRunsAtWork()) << "a batch was still at work when the test ended";
        platform::ui::Forms::unloadAll();
        // What the unloads posted (deletions among it) is delivered before the next test.
        platform::doEvents();
        MSMS::CurrentAccount().CountryZone.clear();
    }

    // Hands `records` to the outbox with the test's context, as a sending window does. The
    // batch window is up, hidden unless `show`, so a test can wait for it to unload.
    void sendBatch(std::vector<MSMS::MessageRecord> records, bool show = true,
                   bool notMain = true) {
        requestWindow<FrmSendMessageArray>();
        MSMS::SendMessages(std::move(records), MSMS::BatchOptions{3, true, show, notMain}, context,
                           MSMS::OnRefusedLine::SendNothing);
    }

    // Hands `records` straight to the batch sender, kept nowhere first: for the tests of the
    // sender itself (what it keeps, how it tells a line in doubt and sends it again).
    void sendLaidOut(std::vector<MSMS::MessageRecord> records, bool show = true,
                     bool notMain = true) {
        requestWindow<FrmSendMessageArray>();
        MSMS::SendLaidOut(std::move(records), MSMS::BatchOptions{3, true, show, notMain}, context);
    }

    // Opens `count` slots of the peer and points the context's server slots at them.
    void openSlots(int count) {
        for (int s = 1; s <= count; ++s) {
            ASSERT_EQ(peer.addSlot(), s);
            (*slotTable)[s] = {QStringLiteral("127.0.0.1"), peer.port(s)};
        }
    }

    // The window the program would use, making its requests with the test's context.
    template <typename T>
    T* requestWindow() {
        T* w = platform::ui::Forms::instance<T>();
        w->UseContext(context);
        return w;
    }

    template <typename T>
    bool waitUnloaded(int ms = 15000) {
        return platform::waitUntil([] { return !platform::ui::Forms::isLoaded<T>(); }, ms);
    }

    // Rows of a table of SMSLog.MDB, each as the listed columns joined by '|'.
    QStringList rows(const QString& table, const QStringList& columns, const QString& order) {
        platform::db::Connection cn;
        cn.open(QStringLiteral("SMSLog.MDB"));
        auto rs = cn.query(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                               .arg(columns.join(QLatin1Char(',')), table, order));
        QStringList out;
        while (!rs.eof()) {
            QStringList values;
            for (const QString& c : columns) values << rs.text(c);
            out << values.join(QLatin1Char('|'));
            rs.moveNext();
        }
        return out;
    }

    // The slot of every login the service received, in order.
    QList<int> loginSlots() const {
        QList<int> order;
        for (const auto& r : peer.requests())
            if (r.text.startsWith(QLatin1String("02"))) order << r.slot;
        return order;
    }

    QString fileText(const QString& name) const {
        QFile f(folder.file(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // The account, server slots, limits and hosts every request of the test reads.
    MSMS::CurrentAccountValues account;
    MSMS::ServerTableSlots servers;
    MSMS::ConversationLimits limits;
    messaging::Hosts hosts;
    MSMS::ConversationContext context;
    MSMS::ServerTableSlots* slotTable = &servers;  // where openSlots points

    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    testpeers::smsservice::SmsServicePeer peer;
    RecordingMainWindow main;
    // The recorder standing for the main window while the context's flag says it is loaded.
    RecordingMainWindow* mainWindow = &main;
    messaging::WindowNotices notices;
    QObject listening;
    // SendQueue of each batch when it finished, in the order they finished.
    std::vector<std::vector<MSMS::MessageRecord>> finishedQueues;
    QObject batchWatch;
};

// For windows of other subsystems, which make their requests as the program's signed-in
// account: the fixture's account, slots and limits are the program's own.
class ProgramPeerTest : public PeerTest {
protected:
    ProgramPeerTest() {
        MSMS::CurrentAccount() = account;
        MSMS::RequestLimits() = limits;
        for (int s = 1; s <= MSMS::ServerTableSlots::Count; ++s)
            MSMS::ServerTable()[s] = servers[s];
        slotTable = &MSMS::ServerTable();
        context = MSMS::ConversationContext::Program();
    }
};

}  // namespace requesttest
