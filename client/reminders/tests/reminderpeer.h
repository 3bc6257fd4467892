#pragma once
// What the sending tests share: the SMS service peer on 127.0.0.1 with the account the
// settings name, a private working folder (Groups.MDB, SMSLog.MDB), scripted boxes, and the
// reminders' seams put back afterwards.
#include <gtest/gtest.h>

#include "client/messaging/FrmSendMessageArray.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/conversation.h"
#include "client/messaging/hosts.h"
#include "client/messaging/messagerecord.h"
#include "client/messaging/outbox.h"
#include "client/messaging/outboxrun.h"
#include "client/messaging/requestframe.h"
#include "client/messaging/servicesettings.h"
#include "client/messaging/tests/runsatwork.h"
#include "client/records/MListsGeneral.h"
#include "client/records/keptoutbox.h"
#include "client/reminders/FrmAppointmentList.h"
#include "client/reminders/FrmAutoSend.h"
#include "client/reminders/clock.h"
#include "client/reminders/messagingadapter.h"
#include "client/reminders/pickuprun.h"
#include "client/reminders/recipients.h"
#include "client/reminders/reminderrun.h"
#include "platform/base/events.h"
#include "platform/db/connection.h"
#include "platform/db/tests/dbtestfiles.h"
#include "platform/settings/settings.h"
#include "platform/testsupport/noticestold.h"
#include "platform/testsupport/progress.h"
#include "platform/testsupport/qtprint.h"
#include "platform/testsupport/tempfolder.h"
#include "platform/ui/forms.h"
#include "platform/ui/messagebox.h"
#include "testpeers/smsservice/smsservicepeer.h"

namespace remindertest {

inline const QString App = QStringLiteral("SMSOrlimar");
constexpr int Account = 2345678;
constexpr int SubAccount = 3;

using dbtest::runSql;

// The account the peer knows, saved as the program's service settings.
inline void SaveTestAccount() {
    MSMS::AccountSettings account;
    account.AcNo = Account;
    account.Password = QStringLiteral("pw");
    account.SubAcNo = SubAccount;
    account.SubAcPassword = QStringLiteral("subpw");
    MSMS::ServerSettings servers;
    MSMS::ReplySettings replies;
    MSMS::SaveServiceSettings(account, servers, replies);
    // The numbers of these tests are Australian, whatever an unset country is taken for.
    MSMS::CurrentAccount().CountryZone = QStringLiteral("61");
    platform::settings::SaveSetting(App, QStringLiteral("SMS"), QStringLiteral("CountryZone"),
                                    QStringLiteral("61"));
}
inline MSMS::CurrentAccountValues TestSignedIn() {
    MSMS::CurrentAccountValues signedIn;
    signedIn.AcNoText = QString::number(Account);
    signedIn.Password = QStringLiteral("pw");
    signedIn.SubAcNo = SubAccount;
    signedIn.SubAcPassword = QStringLiteral("subpw");
    signedIn.CountryZone = QStringLiteral("61");
    return signedIn;
}
// The first slot on the peer's port, the others unset.
inline MSMS::ServerTableSlots TestSlots(quint16 port) {
    MSMS::ServerTableSlots table;
    table[1] = {QStringLiteral("127.0.0.1"), port};
    for (int s = 2; s <= 3; ++s) table[s] = {QStringLiteral("0.0.0.0"), 0};
    return table;
}

// The Sent Items rows in the order they were written, each the `columns`' texts joined by "|".
inline QStringList SentItemRows(const QStringList& columns) {
    platform::db::Connection cn;
    cn.open(QStringLiteral("SMSLog.MDB"));
    QStringList out;
    for (auto rs =
             cn.query(QStringLiteral("SELECT %1 FROM SentSMSMessage ORDER BY SentItemRecordNo")
                          .arg(columns.join(QStringLiteral(", "))));
         !rs.eof(); rs.moveNext()) {
        QStringList row;
        for (const QString& c : columns) row << rs.text(c);
        out << row.join(u'|');
    }
    return out;
}

// Ends the runs of the test's folder that are still at work in this process: a run left waiting
// would go on in the next test's folder (its log is named relative to the working folder), and
// its tries would hold the window's thread while another program holds that log.
inline void EndRunsOfTheFolder() {
    for (const QString& kind :
         {reminders::ReminderRunKind, reminders::PickupRunKind, MSMS::BatchRunKind})
        for (const QString& key : records::KeptOutbox::Unfinished(kind))
            delete static_cast<QObject*>(MSMS::OutboxRun::Running(key));
}

// Waits until nothing of a send is at work in this process (no batch on the wire, no batch
// window, no notice on its way), then runs the events already posted: what the test reads next
// is what the program did, not what it did within a pause guessed long enough. A run waiting
// for its next try stays waiting; only its tries' batches are waited for.
inline bool SendsAtRest(int timeoutMs = 60000) {
    const bool rest = platform::waitUntil(
        [] {
            return !MSMS::BatchSends().busy() &&
                   !platform::ui::Forms::isLoaded<FrmSendMessageArray>() &&
                   platform::ui::NoticesOnTheirWay() == 0;
        },
        timeoutMs);
    return testsupport::settled(timeoutMs) && rest;
}

// Waits until the run `key` has ended in this process and is finished in the outbox; false once
// none of its messages went, or was passed over, for `stallMs`: a slow machine only takes longer.
inline bool RunFinished(const QString& key, int stallMs = 20000) {
    return testsupport::waitWhileMoving(
        [&] {
            return !MSMS::OutboxRun::Running(key) && !MSMS::BatchSends().busy() &&
                   records::KeptOutbox::Look(key).outcome == records::ClaimOutcome::Finished;
        },
        [&] {
            return qint64(records::KeptOutbox::Messages(key, records::outboxstate::ToSend).size());
        },
        stallMs);
}

class PeerTest : public ::testing::Test {
protected:
    PeerTest() {
        peer.addAccount({Account, QStringLiteral("pw"), 0, {}});
        peer.addAccount({Account, QStringLiteral("pw"), SubAccount, QStringLiteral("subpw")});
        for (const char* s : {"Auto", "Options", "SMS"})
            platform::settings::DeleteSetting(App, QLatin1String(s));
        SaveTestAccount();
        // The batches go with the test's own account, slots and limits, not the program's.
        signedIn = TestSignedIn();
        EXPECT_EQ(peer.addSlot(), 1);
        serverSlots = TestSlots(peer.port(1));
        limits = {1500, 8000, 250};
        context.account = &signedIn;
        context.servers = &serverSlots;
        context.limits = &limits;
        reminders::SetSendContext(&context);
        messaging::MainWindowLoaded() = false;
    }
    ~PeerTest() override {
        EndRunsOfTheFolder();
        // And any run this test left kept in another folder.
        EXPECT_TRUE(requesttest::EndRunsAtWork()) << "a batch was still at work when the test ended";
        MSMS::CurrentAccount().CountryZone.clear();
        platform::ui::Forms::unloadAll();
        platform::doEvents();
        reminders::SetSendContext(nullptr);
        reminders::SetClock({});
        reminders::SetDayPrompt({});
        reminders::SetReminderHandOver({});
        reminders::SetWaitPrompt({});
        for (auto s : {reminders::AptSource::Thrane, reminders::AptSource::FrontDesk,
                       reminders::AptSource::Monet, reminders::AptSource::External,
                       reminders::AptSource::NetHalvic, reminders::AptSource::HearAid})
            reminders::SetAptLoader(s, {});
    }

    // Waits until the service took `count` messages in all, no batch is left and the batch
    // window (when one was shown) has gone; false once the service took none for `ms`.
    bool waitForMessages(int count, int ms = 15000) {
        return testsupport::waitWhileMoving(
            [&] {
                return peer.messages().size() >= count && !MSMS::BatchSends().busy() &&
                       !platform::ui::Forms::isLoaded<FrmSendMessageArray>();
            },
            [&] { return qint64(peer.messages().size()); }, ms);
    }
    // "phone|name|message" of every message the service took, in order.
    QStringList received() const {
        QStringList out;
        for (const auto& m : peer.messages())
            out << QStringLiteral("%1|%2|%3").arg(m.line.phone, m.line.name, m.line.message);
        return out;
    }
    static void addTemplate(const QString& list, const QString& title, const QString& text) {
        ASSERT_TRUE(MListsGeneral::EnsureListTable(list));
        ASSERT_GT(MListsGeneral::AddListEntry(title, list, text), 0);
    }
    static void setSetting(const char* section, const char* key, const QString& value) {
        platform::settings::SaveSetting(App, QLatin1String(section), QLatin1String(key), value);
    }

    MSMS::CurrentAccountValues signedIn;
    MSMS::ServerTableSlots serverSlots;
    MSMS::ConversationLimits limits;
    MSMS::ConversationContext context;
    testsupport::TempCurrentFolder folder;
    platform::ui::MsgBoxScript boxes;
    testpeers::smsservice::SmsServicePeer peer;
};

}  // namespace remindertest
