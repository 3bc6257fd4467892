/*
 * Tests for the window that collects queued SMS replies from the service with request code 6, one
 * request per reply, storing each in the SMSReply table with its account and sub-account and then
 * announcing them. The RepliesCollection fixture swaps the beeper for a counter and sets MInSound
 * to BEEP, so each reply sound increments sounds. queue() adds a reply with a fixed time,
 * collect() starts AAAGetMyReplies, and stored() returns the rows ordered by ReplyID as
 * pipe-joined fields. Calls made while a collection runs are queued and served after it, once per
 * distinct server range.
 */
#include "client/messaging/FrmRepliesGet.h"

#include "client/messaging/clientlogs.h"
#include "client/messaging/replysound.h"
#include "requestpeer.h"

using namespace requesttest;
using testpeers::smsservice::Reply;
namespace ui = platform::ui;

namespace {

class RepliesCollection : public PeerTest {
protected:
    RepliesCollection() {
        MSound::SetBeeper([this] { ++sounds; });
        MSMS::SaveAppSetting(QStringLiteral("SMS"), QStringLiteral("MInSound"),
                             QStringLiteral("BEEP"));
    }
    // The beeper lambda captures this, so it is cleared before the fixture is destroyed, and later
    // sounds cannot touch a dead counter.
    ~RepliesCollection() override { MSound::SetBeeper(nullptr); }

    void collect(bool show, qint16 server) {
        requestWindow<FrmRepliesGet>()->AAAGetMyReplies(show, server, 1);
    }
    void queue(const QString& phone, const QString& name, const QString& text, int toMsg = 0) {
        peer.queueReply(
            Account, SubAccount,
            Reply{phone, name, toMsg, QDateTime(QDate(2024, 3, 5), QTime(14, 7)), text, {}});
    }
    // Field order per row: phone, name, text, account, sub-account. For example,
    // "0412000001|Ann|Yes|" followed by the account, then "|" and the sub-account.
    QStringList stored() {
        return rows(QStringLiteral("SMSReply"),
                    {QStringLiteral("RepliedFromPhoneNo"), QStringLiteral("RepliedFromName"),
                     QStringLiteral("MessageReply"), QStringLiteral("SMSAcNo"),
                     QStringLiteral("SMSSubAcNo")},
                    QStringLiteral("ReplyID"));
    }
    int sounds = 0;
};

}  // namespace

TEST_F(RepliesCollection, RequestSixIsTheAccountAndSubAccountInFixedDigits) {
    account.AcNoText = QStringLiteral(" 1234");
    // The request is 17 characters of fixed-width digits; the leading blank in " 1234" does not
    // appear in it.
    EXPECT_EQ(MSMS::RepliesCollection::ReplyRequest(account), QStringLiteral("06000050001234007"));
    // The window's own form reads the program's signed-in account.
    const MSMS::CurrentAccountValues saved = MSMS::CurrentAccount();
    // The signed-in account is swapped in and then restored. EXPECT failures do not stop the test,
    // so the restore always runs.
    MSMS::CurrentAccount() = account;
    EXPECT_EQ(FrmRepliesGet::ReplyRequest(), QStringLiteral("06000050001234007"));
    EXPECT_EQ(FrmRepliesGet::ReplyRequest().size(), 17);
    MSMS::CurrentAccount() = saved;
}

// With no replies queued, the first code-6 answer ends the run: nothing is stored, sounded, loaded
// into the grid or shown.
TEST_F(RepliesCollection, NinetyNineAtOnceStoresAndShowsNothing) {
    openSlots(1);
    hosts.mainWindowLoaded = true;
    collect(false, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(sounds, 0);
    EXPECT_TRUE(main.replyGridLoads.empty());
    EXPECT_EQ(peer.requestTexts(6).size(), 1);
    EXPECT_TRUE(boxes.shown().empty());
    // The reply conversation goes to P + 1 and logs in without the sub-account password.
    ASSERT_EQ(peer.requests().size(), 2);
    EXPECT_TRUE(peer.requests()[0].secondPort);
    EXPECT_EQ(peer.requests()[0].text.mid(27, 10), QString(10, u' '));
}

TEST_F(RepliesCollection, ThreeRepliesAreSavedListedAndAnnouncedOnce) {
    openSlots(1);
    hosts.mainWindowLoaded = true;
    queue("0412000001", "Ann", "Yes");
    queue("0412000002", "", "No thanks");
    // The leading space and the trailing "\r\n" must be stored unchanged.
    queue("0412000003", "Bob - Smith", " see you\r\n");
    collect(true, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    const QString account = QString::number(Account), sub = QString::number(SubAccount);
    EXPECT_EQ(stored(),
              (QStringList{"0412000001|Ann|Yes|" + account + "|" + sub,
                           "0412000002||No thanks|" + account + "|" + sub,
                           "0412000003|Bob - Smith| see you\r\n|" + account + "|" + sub}));
    EXPECT_EQ(main.recent.size(), 3);
    EXPECT_TRUE(main.recent[0].startsWith(QLatin1String("0412000001|Ann|")));
    // Four code-6 requests: one for each of the three replies and one more that finds none left.
    EXPECT_EQ(peer.requestTexts(6).size(), 4);
    // Several replies give one sound and one grid load, not one per reply.
    EXPECT_EQ(sounds, 1);
    EXPECT_EQ(main.replyGridLoads, std::vector<bool>{false});
    EXPECT_TRUE(boxes.shown().empty());
}

// With the main window not loaded, the tray shows one balloon counting the replies and starts
// flashing once, and the main window's lists stay untouched.
TEST_F(RepliesCollection, WithoutTheMainWindowTheTrayAnnouncesTheUnreadReplies) {
    struct Tray : messaging::TrayHost {
        QStringList balloons;
        int flashing = 0;
        void BalloonTipShow(int, const QString& prompt, const QString&, int) override {
            balloons << prompt;
        }
        void StartFlashing() override { ++flashing; }
    } tray;
    hosts.tray = &tray;
    openSlots(1);
    queue("0412000001", "Ann", "Yes");
    queue("0412000002", "Bo", "No");
    collect(false, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    hosts.tray = nullptr;
    EXPECT_EQ(tray.balloons,
              QStringList{"You have 2 unread message replies.\r\n\r\n   Click to view."});
    EXPECT_EQ(tray.flashing, 1);
    EXPECT_TRUE(main.recent.isEmpty());
    EXPECT_TRUE(main.replyGridLoads.empty());
}

TEST_F(RepliesCollection, AReplyThatCannotBeParsedIsKeptWithItsTextAndTheCollectionGoesOn) {
    openSlots(1);
    // Without its fields it is whole only when the answer limit passes.
    limits.answerMs = 2000;
    const QString raw = QStringLiteral("06 Ok garbled reply without its markers");
    Reply garbled;
    garbled.rawAnswer = raw;
    // A reply sent only as raw text is stored with that text in its message field and copied to
    // the batch error log, and the next reply is still collected.
    peer.queueReply(Account, SubAccount, garbled);
    queue("0412000009", "Cy", "After");
    collect(false, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    const QStringList rowsStored = stored();
    ASSERT_EQ(rowsStored.size(), 2);
    EXPECT_EQ(rowsStored[0].section(QLatin1Char('|'), 2, 2), raw);
    EXPECT_TRUE(rowsStored[1].startsWith(QLatin1String("0412000009|Cy|After")));
    EXPECT_TRUE(fileText(MSMS::BatchErrorLogFile).contains(raw));
    EXPECT_EQ(sounds, 1);
}

TEST_F(RepliesCollection, ARefusedServerFallsToTheNextInItsRange) {
    openSlots(3);
    peer.setRefusing(1, true);
    queue("0412000001", "Ann", "Yes");
    // Starting at server 1, the refused slot is passed over for slot 2.
    collect(false, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_EQ(loginSlots(), QList<int>{2});
    EXPECT_EQ(stored().size(), 1);

    // Server 1 asked for, 1 and 2 both refused: 3 lies outside the range.
    peer.setRefusing(2, true);
    hosts.mainWindowLoaded = true;
    collect(false, 1);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    // Still only the earlier login to slot 2: the second run logged in nowhere and reported one
    // failed connection.
    EXPECT_EQ(loginSlots(), QList<int>{2});
    EXPECT_EQ(main.connectionStatus, std::vector<bool>{false});
}

TEST_F(RepliesCollection, ShownCollectionAsksOnceWhenEverySlotRefuses) {
    openSlots(3);
    for (int s = 1; s <= 3; ++s) peer.setRefusing(s, true);
    // The first try-again question is answered Yes, so the servers are tried once more; the second
    // is answered No, so the run ends.
    boxes.answer(ui::Yes).answer(ui::No);
    hosts.mainWindowLoaded = true;
    collect(true, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    QStringList refusals;
    for (int s = 1; s <= 3; ++s)
        refusals << QStringLiteral("Server %1 (127.0.0.1:%2) refused the connection.")
                        .arg(s)
                        .arg(peer.port(s) + 1);
    const QString asked = MSMS::TryAgainQuestion(refusals);
    EXPECT_EQ(boxes.prompts(), (QStringList{asked, asked}));
    EXPECT_EQ(main.connectionStatus, std::vector<bool>{false});
}

TEST_F(RepliesCollection, AWrongAnswerEndsTheCollectionKeepingWhatWasSaved) {
    openSlots(1);
    queue("0412000001", "Ann", "Yes");
    // The first code-6 answer is normal; the second, and only the second, returns the wrong code
    // 07.
    peer.addRule({.code = 6, .skip = 1, .uses = 1, .text = QStringLiteral("07 Ok Unexpected")});
    collect(true, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    // The reply saved before the wrong answer stays stored; an error box is shown and no sound
    // plays.
    EXPECT_EQ(stored().size(), 1);
    EXPECT_EQ(boxes.prompts(), QStringList{"Communication Error checking for replies."});
    EXPECT_EQ(sounds, 0);
}

TEST_F(RepliesCollection, CallsDuringACollectionAreServedAfterIt) {
    openSlots(3);
    // A 50 ms delay on each code-6 answer keeps the first collection running while the other calls
    // arrive.
    peer.addRule({.code = 6, .delayMs = 50});
    queue("0412000001", "Ann", "Yes");
    collect(false, 1);
    collect(false, 2);
    collect(false, 3);
    collect(false, 3);  // the same range is asked for once
    // Ranges 2 and 3 wait while range 1 runs; the repeated range 3 is not queued again.
    EXPECT_EQ(FrmRepliesGet::waitingRequests(), 2u);
    ASSERT_TRUE(platform::waitUntil(
        [&] { return loginSlots().size() == 3 && !ui::Forms::isLoaded<FrmRepliesGet>(); }, 15000));
    // The waiting ranges are served in the order they were asked for, and the single queued reply
    // is stored once.
    EXPECT_EQ(loginSlots(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(FrmRepliesGet::waitingRequests(), 0u);
    EXPECT_EQ(stored().size(), 1);
}

TEST_F(RepliesCollection, AConnectionLostBeforeCollectingDoesNotHoldBackLaterCollections) {
    openSlots(1);
    limits.answerMs = 500;
    int expected = 0;
    // The connection goes while the login is prepared, or while its acceptance is shown.
    for (const char* when : {"Replies Authenticating",
                             "Replies Authenticate Respsonse received - Connection accepted."}) {
        SCOPED_TRACE(when);
        queue("0412000001", "Ann", "Yes");
        auto* w = requestWindow<FrmRepliesGet>();
        bool dropped = false;
        // Closes the socket once, when the caption for the chosen stage appears.
        QObject::connect(w, &QWidget::windowTitleChanged, w,
                         [w, when, &dropped](const QString& caption) {
                             if (caption == QLatin1String(when) && !dropped) {
                                 dropped = true;
                                 w->Tcp1->close();
                             }
                         });
        collect(false, 0);
        // This second call is queued behind the first and must still run after the connection is
        // dropped.
        collect(false, 1);  // waits behind the first
        ++expected;
        ASSERT_TRUE(platform::waitUntil(
            [&] { return stored().size() == expected && !ui::Forms::isLoaded<FrmRepliesGet>(); },
            10000));
        EXPECT_TRUE(dropped);
    }
    // One sound per round, from the reply each round's later collection stored.
    EXPECT_EQ(sounds, 2);
}

TEST_F(RepliesCollection, ALoginThatCannotBeMadeIsLoggedAndEndsTheCollection) {
    openSlots(1);
    // The account number cannot fit in 32 bits, so no login is built and no request is sent.
    account.AcNoText = QStringLiteral("99999999999");  // beyond a 32-bit number
    collect(false, 0);
    ASSERT_TRUE(waitUnloaded<FrmRepliesGet>());
    EXPECT_TRUE(peer.requests().isEmpty());
    EXPECT_TRUE(boxes.shown().empty());
    // The failure is written to the send error log, naming item 5, and no box is shown.
    EXPECT_TRUE(fileText(MSMS::SendErrorLogFile).contains(QLatin1String("\tItem 5\t")));
}
