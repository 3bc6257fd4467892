/*
 * Tests for the window that asks the service for its server list with request code 5 and, on a
 * well-formed answer of three host and port pairs, writes them into server slots 1 to 3 and into
 * the saved service settings. The ServerList fixture's ask() starts a visible run and blocks until
 * the window unloads, so every later check sees a finished run. slotText() renders the three slots
 * as "host:port" joined by single spaces, so one string comparison covers the whole table. The
 * tests cover accepted and rejected lists, slots the list names unused, a repeated request,
 * unusable slots, and refused or unresponsive servers.
 */
#include "client/messaging/FrmQueryServerIP.h"

#include "accountpeer.h"

using namespace accounttest;
using testpeers::smsservice::AnswerRule;
using testpeers::smsservice::ServerEntry;
namespace ui = platform::ui;

namespace {

class ServerList : public AccountRequestTest {
protected:
    // Waiting for the unload matters: slots, boxes and logs are only final once the window has
    // closed, and the ASSERT ends the test if it never closes.
    void ask() {
        requestWindow<FrmQueryServerIP>()->AAAGetServerIPs(false);
        ASSERT_TRUE(waitUnloaded<FrmQueryServerIP>());
    }
    // Reads slots 1 to 3 of the table; the same format is used to compare against the reloaded
    // settings below.
    static QString slotText() {
        QStringList out;
        for (int s = 1; s <= 3; ++s)
            out << QStringLiteral("%1:%2")
                       .arg(MSMS::ServerTable()[s].Host)
                       .arg(MSMS::ServerTable()[s].Port);
        return out.join(QLatin1Char(' '));
    }
    const QString success = QStringLiteral("Server connection details check was successful.");
};

TEST_F(ServerList, WellFormedListReplacesTheSlotsAndTheSettings) {
    openSlots(1);
    peer.setServerList({ServerEntry{"sms1.example.net", 6001}, ServerEntry{"10.20.30.40", 6002},
                        ServerEntry{"sms3.example.net", 6003}});
    ask();
    EXPECT_EQ(slotText(),
              QStringLiteral("sms1.example.net:6001 10.20.30.40:6002 sms3.example.net:6003"));
    MSMS::AccountSettings a;
    MSMS::ServerSettings s;
    MSMS::ReplySettings r;
    MSMS::LoadServiceSettings(a, s, r);
    // Reloading from storage proves the list was persisted as S1/P1 to S3/P3, not only placed in
    // the in-memory table.
    EXPECT_EQ(QStringLiteral("%1:%2 %3:%4 %5:%6")
                  .arg(s.S1)
                  .arg(s.P1)
                  .arg(s.S2)
                  .arg(s.P2)
                  .arg(s.S3)
                  .arg(s.P3),
              slotText());
    EXPECT_EQ(window.reloads, 1);
    EXPECT_EQ(boxes.prompts(), QStringList{success});
    // Exactly one code-5 request was sent, its text is only the code, and it went to the first
    // port rather than the second.
    const auto requests = requestsOf(5);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].text, QStringLiteral("05"));
    EXPECT_FALSE(requests[0].secondPort);
    EXPECT_TRUE(fileText(QStringLiteral("Client Send Log.TXT"))
                    .contains(QStringLiteral("FrmQueryIP UnLoad")));
}

TEST_F(ServerList, ExtraBlanksAroundTheValuesAreIgnored) {
    openSlots(1);
    // Runs of spaces between the markers and the values, and trailing blanks, must not change the
    // parsed hosts or ports.
    peer.addRule(AnswerRule{
        .code = 5,
        .text = QStringLiteral("05 Ok IP1   sms1.example.net   PRT1  6001   IP2 10.20.30.40  "
                               "PRT2 6002  IP3  sms3.example.net  PRT3  6003  ")});
    ask();
    EXPECT_EQ(slotText(),
              QStringLiteral("sms1.example.net:6001 10.20.30.40:6002 sms3.example.net:6003"));
    EXPECT_EQ(boxes.prompts(), QStringList{success});
}

TEST_F(ServerList, MalformedListKeepsTheOldSlotsAndIsLogged) {
    // Each of these nine answers must be rejected. They have a missing PRT2, markers out of order,
    // a non-numeric port, a three-part address, port 70000 above 65535, an unspecified slot 1
    // address with port 0 or with a real port, slot 3 with port 0, and no list at all.
    const char* const answers[] = {
        "05 Ok IP1 sms1.example.net PRT1 6001 IP2 10.20.30.40 IP3 sms3.example.net PRT3 "
        "6003",  // no PRT2
        "05 Ok IP2 10.20.30.40 PRT2 6002 IP1 sms1.example.net PRT1 6001 IP3 "
        "sms3.example.net PRT3 6003",
        "05 Ok IP1 sms1.example.net PRT1 abc IP2 10.20.30.40 PRT2 6002 IP3 "
        "sms3.example.net PRT3 6003",
        "05 Ok IP1 1.2.3 PRT1 6001 IP2 10.20.30.40 PRT2 6002 IP3 sms3.example.net PRT3 "
        "6003",
        "05 Ok IP1 sms1.example.net PRT1 6001 IP2 10.20.30.40 PRT2 6002 IP3 "
        "sms3.example.net PRT3 70000",
        "05 Ok IP1 0.0.0.0 PRT1 0 IP2 10.20.30.40 PRT2 6002 IP3 sms3.example.net PRT3 6003",
        "05 Ok IP1 0.0.0.0 PRT1 6001 IP2 10.20.30.40 PRT2 6002 IP3 sms3.example.net PRT3 6003",
        "05 Ok IP1 sms1.example.net PRT1 6001 IP2 10.20.30.40 PRT2 6002 IP3 0.0.0.1 PRT3 0",
        "05 Ok",
    };
    openSlots(1);
    const QString before = slotText();
    for (const char* answer : answers) {
        // The peer is reset before each answer's rule is added, so each run is answered by this
        // answer alone.
        peer.clearFaults();
        peer.addRule(AnswerRule{.code = 5, .text = QString::fromLatin1(answer)});
        boxes.clear();
        ask();
        EXPECT_EQ(slotText(), before) << answer;
        EXPECT_FALSE(boxes.prompts().contains(success)) << answer;
        // The static parser rejects the same text on its own, so the rejection does not depend on
        // the window's flow.
        EXPECT_FALSE(FrmQueryServerIP::ReadServerList(QString::fromLatin1(answer)).has_value())
            << answer;
    }
    // Nothing was accepted, so the window was never reloaded, and each of the nine answers wrote
    // one log line.
    EXPECT_EQ(window.reloads, 0);
    EXPECT_EQ(
        fileText(QStringLiteral("SMS_Error_Log.TXT")).count(QStringLiteral("Server list not used")),
        9);
}

TEST_F(ServerList, ASlotTheServiceNamesUnusedIsStoredUnusable) {
    openSlots(1);
    const QString host = QStringLiteral("127.0.0.1");
    const QString port = QString::number(peer.port(1));
    // Slots 1 and 2 both point at the peer's first server, so the run succeeds, while slot 3
    // receives the unspecified address with port 0.
    peer.addRule(
        AnswerRule{.code = 5,
                   .text = QStringLiteral("05 Ok IP1 %1 PRT1 %2 IP2 %1 PRT2 %2 IP3 0.0.0.0 PRT3 0")
                               .arg(host, port)});
    ask();
    EXPECT_TRUE(boxes.prompts().contains(success));
    EXPECT_EQ(slotText(), QStringLiteral("%1:%2 %1:%2 0.0.0.0:0").arg(host, port));
    EXPECT_FALSE(MSMS::ServerTable()[3].usable());
    EXPECT_EQ(window.reloads, 1);
}

// A slot the list names unused (the unspecified address, with any port) is not stored over a slot
// that works: the user's server stays, in the table and in the settings.
TEST_F(ServerList, ASlotTheServiceNamesUnusedKeepsAWorkingSlot) {
    // Case table. An empty stored string means the slot must keep what it held before the run.
    const struct {
        const char* name;
        const char* slot2;  // IP2 and PRT2 of the list
        const char* slot3;
        bool working;         // slots 2 and 3 held servers before
        const char* stored2;  // what slot 2 then holds ("" the slot before)
        const char* stored3;
    } cases[] = {
        {"both unused over working", "0.0.0.0 PRT2 0", "0.0.0.0 PRT3 0", true, "", ""},
        {"unused address, a port", "0.0.0.0 PRT2 6002", "0.0.0.0 PRT3 6003", true, "", ""},
        {"over empty slots", "0.0.0.0 PRT2 0", "0.0.0.0 PRT3 0", false, "0.0.0.0:0", "0.0.0.0:0"},
        {"a server over a working slot", "10.20.30.40 PRT2 6002", "0.0.0.0 PRT3 0", true,
         "10.20.30.40:6002", ""},
    };
    // Three open slots give slots 2 and 3 working servers; copies are kept so each case can start
    // from the same table.
    openSlots(3);
    const MSMS::ServerSlot first = servers[1];
    const MSMS::ServerSlot working2 = servers[2];
    const MSMS::ServerSlot working3 = servers[3];
    const MSMS::ServerSlot empty{QStringLiteral("0.0.0.0"), 0};
    const auto text = [](const MSMS::ServerSlot& s) {
        return QStringLiteral("%1:%2").arg(s.Host).arg(s.Port);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        peer.clearFaults();
        boxes.clear();
        // Each case resets slots 2 and 3, so a value stored by an earlier case cannot leak into
        // the next.
        servers[2] = c.working ? working2 : empty;
        servers[3] = c.working ? working3 : empty;
        // IP1 is always slot 1's own server, so slot 1 is unchanged and the run can succeed. slot2
        // and slot3 carry their own PRT markers.
        peer.addRule(AnswerRule{.code = 5,
                                .text = QStringLiteral("05 Ok IP1 %1 PRT1 %2 IP2 %3 IP3 %4")
                                            .arg(first.Host)
                                            .arg(first.Port)
                                            .arg(QLatin1String(c.slot2), QLatin1String(c.slot3))});
        ask();
        EXPECT_EQ(boxes.prompts(), QStringList{success});
        // For example, "both unused over working" expects slot 2 to still show working2's host and
        // port.
        const QString want2 = *c.stored2 ? QLatin1String(c.stored2) : text(servers[2]);
        const QString want3 = *c.stored3 ? QLatin1String(c.stored3) : text(servers[3]);
        EXPECT_EQ(slotText(), text(first) + u' ' + want2 + u' ' + want3);
        MSMS::AccountSettings a;
        MSMS::ServerSettings s;
        MSMS::ReplySettings r;
        MSMS::LoadServiceSettings(a, s, r);
        // Slot 3 is also checked in the reloaded settings, so a rejected unused slot is not
        // written there either.
        EXPECT_EQ(QStringLiteral("%1:%2").arg(s.S3).arg(s.P3), want3);
    }
}

TEST_F(ServerList, ASecondRequestWhileTheFirstIsUnansweredFetchesTheList) {
    // "Check Server for Service Settings" pressed again while the first request still waits.
    openSlots(1);
    peer.setServerList({ServerEntry{"sms1.example.net", 6001}, ServerEntry{"10.20.30.40", 6002},
                        ServerEntry{"sms3.example.net", 6003}});
    // The first code-5 request gets no answer, once, so the window is still waiting when the
    // second call arrives.
    peer.addRule(AnswerRule{.code = 5, .uses = 1, .silent = true});
    auto* w = requestWindow<FrmQueryServerIP>();
    w->AAAGetServerIPs(false);
    // Waits up to 10000 ms until the first request has reached the peer before pressing again.
    ASSERT_TRUE(platform::waitUntil([&] { return requestsOf(5).size() == 1; }, 10000));
    // The second call goes to the same loaded window rather than to a new one.
    ASSERT_EQ(ui::Forms::instance<FrmQueryServerIP>(), w);
    w->AAAGetServerIPs(false);
    ASSERT_TRUE(waitUnloaded<FrmQueryServerIP>());
    EXPECT_EQ(slotText(),
              QStringLiteral("sms1.example.net:6001 10.20.30.40:6002 sms3.example.net:6003"));
    EXPECT_EQ(boxes.prompts(), QStringList{success});
    // Both calls together yield one list, one success prompt and one reload.
    EXPECT_EQ(window.reloads, 1);
}

// An unusable slot is passed over; only when no slot is usable is the first named.
TEST_F(ServerList, UnusableFirstSlotIsPassedOverAndNamedWhenNoneIsUsable) {
    openSlots(2);
    // Port 0 makes slot 1 unusable, so the login must go to slot 2.
    servers[1].Port = 0;
    ask();
    EXPECT_EQ(loginSlots(), QList<int>{2});
    EXPECT_EQ(boxes.prompts(), QStringList{success});

    boxes.clear();
    servers[2].Port = 0;
    ask();
    // The count is still 1 from the first run, so the second run opened no connection before
    // telling the user.
    EXPECT_EQ(peer.connectionsAccepted(), 1);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].prompt,
              QStringLiteral("No valid connection settings to test connection to server 1"));
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("SMS Test"));
}

TEST_F(ServerList, HiddenRunWithEveryServerRefusingEndsWithoutABox) {
    openSlots(3);
    for (int s = 1; s <= 3; ++s) peer.setRefusing(s, true);
    // Passing true runs hidden; with every server refusing, no box appears and a single failed
    // connection status is reported.
    requestWindow<FrmQueryServerIP>()->AAAGetServerIPs(true);
    ASSERT_TRUE(waitUnloaded<FrmQueryServerIP>());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(window.connectionStatus, std::vector<bool>{false});
}

TEST_F(ServerList, TimeOutOnTheLastSlotClosesTheWindowAndKeepsTheSlots) {
    openSlots(3);
    // A 300 ms connect limit keeps the three time-outs short.
    limits.connectMs = 300;
    for (int s = 1; s <= 3; ++s) peer.setUnresponsive(s, true);
    const QString before = slotText();
    ask();
    // A failed run leaves the slots exactly as they were.
    EXPECT_EQ(slotText(), before);
    // Asked for, the failure is told once.
    ASSERT_EQ(boxes.prompts().size(), 1);
    EXPECT_TRUE(boxes.prompts().first().startsWith(QLatin1String("The request was not completed")));
}

}  // namespace
