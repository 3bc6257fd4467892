/*
 * Drives the main window's setup pane through the SetupFixture: defaults from an empty store, how
 * replies are picked up, forwarding replies to a mobile, the save-and-test login check, saving
 * every box and the country code, the alert sound, sender ID, commands that open windows and
 * pages, the log-on start entry, the status panels, the pages' layout and the notice about
 * passwords kept without a keyring. Each test loads the window, works the pane's controls
 * directly, then checks the stored settings, MSMS::CurrentAccount, the message boxes recorded in
 * boxes and the requests the fixture's peer received. Forms, the current account and the settings
 * store are shared across a test. Tests that load more than once unload every form and run
 * deferred deletes before the next load, so each load starts from the stored settings alone.
 */
#include "client/setuppane/setuppane.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QScopeGuard>
#include <QTest>

#include "client/messaging/FrmListen.h"
#include "client/messaging/FrmSendMyDetails.h"
#include "client/messaging/batchsend.h"
#include "client/messaging/quicksend.h"
#include "client/records/clsReplyForwardSettings.h"
#include "client/recordwindows/FrmCreditCard.h"
#include "client/shell/FrmProcess.h"
#include "client/shell/FrmSysTray.h"
#include "client/shell/FrmUpdate.h"
#include "client/shell/shippedfiles.h"
#include "mycontrols/integerctrlm.h"
#include "platform/base/safefile.h"
#include "platform/settings/secretstore.h"
#include "platform/settings/settings.h"
#include "platform/shell/desktop.h"
#include "platform/shell/sound.h"
#include "platform/testsupport/shownwindow.h"
#include "platform/ui/ribbon.h"
#include "setuptest.h"

using namespace setuptest;
namespace ui = platform::ui;

namespace {

// The exact prompt the pane shows when forwarding is turned on without a usable number. Its \r\n
// line breaks must match, because the prompts are compared whole.
const QString ForwardWarning = QStringLiteral(
    "You need to enter a valid destination phone number\r\n(in setup) for the "
    "message forward\r\nbefore you turn 'Forward To Handset' on.");

// A sound device that plays at once and says so.
class RecordingWave : public platform::shell::WaveOutput {
public:
    // Only a reference to the caller's list is kept, so that list must outlive every output the
    // factory makes.
    explicit RecordingWave(QStringList& played) : played_(played) {}
    // Records the file asked for and reports the end through a queued call. The finished signal is
    // therefore emitted from the event loop after start has returned, not while the caller is
    // still inside start.
    bool start(const QString& file) override {
        played_ << file;
        QMetaObject::invokeMethod(
            this, [this] { emit finished(true); }, Qt::QueuedConnection);
        return true;
    }
    // Never reports playing, so the pane never waits on this device.
    bool isPlaying() const override { return false; }

private:
    QStringList& played_;
};

class SetupPaneTest : public SetupFixture {
protected:
    // Null when FrmProcess was never loaded, so callers check for null before using it.
    FrmProcess* process() { return ui::Forms::loadedOrNull<FrmProcess>(); }
    // A tray that is not loaded counts as showing no forward mark.
    bool trayForwardMark() {
        auto* tray = ui::Forms::loadedOrNull<shell::FrmSysTray>();
        return tray && tray->MnuForward->isChecked();
    }
    bool ribbonForwardMark(frmSMSClient* w) {
        // The ribbon's forward item. The ForwardingToAWholeNumber test also runs it directly to
        // turn forwarding off.
        return w->CommandBars1->FindControl(105, true)->Checked();
    }
};

}  // namespace

namespace {

// Nothing a load started can still reach the service: what it queued has run, and no request
// that carries settings or messages is under way.
bool nothingUnderWay() {
    // Runs queued events first, so work a load only queued has started before the busy flags are
    // read.
    platform::doEvents();
    // All three upload queues must be idle at once.
    return !MSMS::ReplySettingsUploads().busy() && !MSMS::QuickSends().busy() &&
           !MSMS::BatchSends().busy();
}

}  // namespace

TEST_F(SetupPaneTest, EmptyStoreShowsTheDefaultsAndPollsEveryTenSeconds) {
    // The fixture's store is empty here, so each check shows the value the pane falls back on.
    frmSMSClient* w = load();
    auto& p = pane(w);
    EXPECT_EQ(p.TxtUser->text(), QStringLiteral("0"));
    EXPECT_EQ(p.ICtrlSubAccount->Val(), 1);
    EXPECT_EQ(p.IntReceivePort->Val(), 0);
    EXPECT_TRUE(p.ChkComputerReplies->isChecked());
    EXPECT_FALSE(p.FraRepliesCheck->isHidden());
    EXPECT_TRUE(p.OptMessagePickup[0]->isChecked());
    EXPECT_TRUE(p.IntReceivePort->isHidden());
    EXPECT_FALSE(p.ChkForward2Mobile->isChecked());
    EXPECT_EQ(w->IntCountryCode->text(), QStringLiteral("61"));
    EXPECT_EQ(p.LblCountry->text(), QStringLiteral("Australia"));
    EXPECT_EQ(w->cmbProxyType->currentIndex(), 0);
    // The account number text is "0" when nothing is stored, the same as the user box shows.
    EXPECT_EQ(MSMS::CurrentAccount().AcNoText, QStringLiteral("0"));
    EXPECT_EQ(MSMS::CurrentAccount().SubAcNo, 1);
    EXPECT_EQ(MSMS::CurrentAccount().CountryZone, QStringLiteral("61"));
    // Index 1 of the server table holds the first server: the default host on port 5950.
    EXPECT_EQ(MSMS::ServerTable()[1].Host, MSMS::DefaultServerHost1());
    EXPECT_EQ(MSMS::ServerTable()[1].Port, 5950);
    ASSERT_NE(process(), nullptr);
    EXPECT_TRUE(process()->Timer1.isActive());
    // With replies fetched by polling, the cycle runs every 10000 ms, ten seconds.
    EXPECT_EQ(process()->Timer1.interval(), 10000);
    // No listener is loaded while replies are polled.
    EXPECT_FALSE(ui::Forms::isLoaded<FrmListen>());
    EXPECT_FALSE(w->SettingsChanged);
    // Passwords never show on screen.
    for (QLineEdit* box : {p.TxtPassword, p.TxtSubAcPassword, p.TxtProxyServerPassword})
        EXPECT_EQ(box->echoMode(), QLineEdit::Password) << box->objectName().toStdString();
    // A default load shows no message box at all.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SetupPaneTest, PushedRepliesSlowTheCycleAndListenOnlyWhenTheyComeToThisComputer) {
    const struct {
        const char* toComputer;
        bool listens;
    } cases[] = {{"1", true}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toComputer);
        // A fresh free port each round keeps the listener of the first case from clashing with the
        // next.
        const quint16 port = freePort();
        // The stored "-1" is read as true, as the ReplyDirectly check at the end of the case
        // confirms.
        save(QStringLiteral("ReplyDirectly"), QStringLiteral("-1"));
        save(QStringLiteral("Reply2Computer"), QString::fromLatin1(c.toComputer));
        save(QStringLiteral("ReplyPort"), QString::number(port));
        frmSMSClient* w = load();
        auto& p = pane(w);
        EXPECT_TRUE(p.OptMessagePickup[1]->isChecked());
        EXPECT_TRUE(p.OptMessagePickup[1]->isHidden());  // taken when stored, never offered
        EXPECT_FALSE(p.IntReceivePort->isHidden());
        EXPECT_EQ(p.IntReceivePort->Val(), port);
        // With replies pushed, the poll slows to 60000 ms from the default 10000.
        EXPECT_EQ(process()->Timer1.interval(), 60000);
        EXPECT_EQ(ui::Forms::isLoaded<FrmListen>(), c.listens);
        EXPECT_EQ(p.ChkComputerReplies->isChecked(), c.listens);
        EXPECT_EQ(p.FraRepliesCheck->isHidden(), !c.listens);
        EXPECT_EQ(MSMS::CurrentAccount().ReplyPort, port);
        EXPECT_TRUE(MSMS::CurrentAccount().ReplyDirectly);
        // The window and every form are unloaded and their deferred deletes run. The next round
        // then loads afresh, without the previous round's listener.
        w->Form_Unload();
        ui::Forms::unloadAll();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Neither round shows any message box.
    EXPECT_TRUE(boxes.shown().empty());
}

TEST_F(SetupPaneTest, ForwardingToAShortNumberIsRefusedAndSavedAndUploadedTwice) {
    storeAccountAtPeer();
    frmSMSClient* w = load();
    auto& p = pane(w);
    // Eight digits, too short to be accepted as the forward number.
    p.IntMobile4Replies->setText(QStringLiteral("04123456"));
    p.ChkForward2Mobile->click();
    EXPECT_FALSE(p.ChkForward2Mobile->isChecked());
    EXPECT_EQ(boxes.prompts(), QStringList{ForwardWarning});
    // The warning carries the exclamation icon.
    EXPECT_EQ(boxes.shown().front().flags & 0x70, ui::Exclamation);
    // Refusing still saves: the settings are uploaded twice, and every upload has forwarding off.
    EXPECT_EQ(uploadsAfter(2), 2);
    for (const auto& upload : peer.replySettingsUploads()) EXPECT_EQ(upload.forwardToPhone, 0);
    EXPECT_EQ(stored(QStringLiteral("Forward2Phone")), QStringLiteral("0"));
    // The short number is still stored as typed, though forwarding stays off.
    EXPECT_EQ(stored(QStringLiteral("Forward2PhoneNo")), QStringLiteral("04123456"));
    EXPECT_FALSE(ribbonForwardMark(w));
    EXPECT_FALSE(trayForwardMark());
    // After the refusal nothing is left unsaved.
    EXPECT_FALSE(w->SettingsChanged);
}

TEST_F(SetupPaneTest, ForwardingToAWholeNumberSaysWhereAndUploadsOnce) {
    storeAccountAtPeer();
    frmSMSClient* w = load();
    auto& p = pane(w);
    // The spaces round the number are dropped before it is shown, uploaded and stored.
    p.IntMobile4Replies->setText(QStringLiteral(" 0412345678 "));
    p.ChkForward2Mobile->click();
    EXPECT_TRUE(p.ChkForward2Mobile->isChecked());
    ASSERT_EQ(boxes.shown().size(), 1u);
    // The confirmation shows the trimmed number on its own between blank lines.
    EXPECT_TRUE(boxes.shown().front().prompt.contains(QLatin1String("\r\n\r\n0412345678\r\n\r\n")));
    EXPECT_EQ(boxes.shown().front().flags & 0x70, ui::Information);
    // One upload, with forwarding on and the trimmed number.
    EXPECT_EQ(uploadsAfter(1), 1);
    EXPECT_EQ(peer.replySettingsUploads().front().forwardToPhone, 1);
    EXPECT_EQ(peer.replySettingsUploads().front().forwardPhone, QStringLiteral("0412345678"));
    EXPECT_EQ(stored(QStringLiteral("Forward2Phone")), QStringLiteral("1"));
    EXPECT_TRUE(ribbonForwardMark(w));
    // Turning forwarding on ticks both the ribbon item and the tray menu item.
    EXPECT_TRUE(trayForwardMark());
    // The ribbon's item turns it off again as a click on the box would.
    w->CommandBars1_Execute(w->CommandBars1->FindControl(105, true));
    // Running the ribbon item unticks the box, stores "0", uploads again and clears both marks.
    EXPECT_FALSE(p.ChkForward2Mobile->isChecked());
    EXPECT_EQ(uploadsAfter(2), 2);
    EXPECT_EQ(stored(QStringLiteral("Forward2Phone")), QStringLiteral("0"));
    EXPECT_FALSE(ribbonForwardMark(w));
    EXPECT_FALSE(trayForwardMark());
}

TEST_F(SetupPaneTest, LoadingAStoredForwardToAShortNumberOnlyWarns) {
    // Here the stored settings already say to forward, but to a four-digit number.
    storeAccountAtPeer();
    save(QStringLiteral("Forward2Phone"), QStringLiteral("1"));
    save(QStringLiteral("Forward2PhoneNo"), QStringLiteral("0412"));
    frmSMSClient* w = load();
    // Loading with that setting shows the forward warning once.
    EXPECT_EQ(boxes.prompts(), QStringList{ForwardWarning});
    EXPECT_FALSE(pane(w).ChkForward2Mobile->isChecked());
    // The warning at load neither uploads nor queues anything, so the peer receives no request.
    EXPECT_TRUE(nothingUnderWay());
    EXPECT_TRUE(peer.requests().isEmpty());
    // The stored flag is left as it was. Only the box and the ribbon show forwarding off.
    EXPECT_EQ(stored(QStringLiteral("Forward2Phone")), QStringLiteral("1"));
    EXPECT_FALSE(ribbonForwardMark(w));
    // Loading a whole number ticks the marks without a word.
    save(QStringLiteral("Forward2PhoneNo"), QStringLiteral("0412345678"));
    w->Form_Unload();
    ui::Forms::unloadAll();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first load's warning is cleared, so the second load's boxes are counted alone.
    boxes.clear();
    w = load();
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(pane(w).ChkForward2Mobile->isChecked());
    EXPECT_TRUE(ribbonForwardMark(w));
    EXPECT_TRUE(trayForwardMark());
    EXPECT_TRUE(nothingUnderWay());
    EXPECT_TRUE(peer.requests().isEmpty());
}

TEST_F(SetupPaneTest, SaveAndTestSavesFirstThenChecksTheBoxesThenTestsAtTheService) {
    storeAccountAtPeer();
    const struct {
        const char* user;
        const char* password;
        const char* subPassword;
        int subAccount;
        const char* box;
        const char* storedAccount;
    } cases[] = {
        {"abc", "pw123", "", 1, "Please enter a Client Number", "0"},
        {"2345678", "   ", "", 1, "Please supply your Password", "2345678"},
        {"2345678", "pw123", "sub", 0, "Please supply your SUB Account No.", "2345678"},
        {"2345678", "pw123", "", 0, "Connection established and User Credentials accepted.",
         "2345678"},
    };
    frmSMSClient* w = load();
    auto& p = pane(w);
    // One window serves all four cases; each case sets every box again before clicking.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        boxes.clear();
        p.TxtUser->setText(QString::fromLatin1(c.user));
        p.TxtPassword->setText(QString::fromLatin1(c.password));
        p.TxtSubAcPassword->setText(QString::fromLatin1(c.subPassword));
        p.ICtrlSubAccount->setVal(c.subAccount);
        p.CmdTestUserLogin->click();
        // The last case asks the service, so the box may come only after a round trip; up to 15000
        // ms are allowed.
        platform::waitUntil([&] { return !boxes.shown().empty(); }, 15000);
        // Exactly one box per click, with the expected words.
        ASSERT_EQ(boxes.prompts(), QStringList{QString::fromLatin1(c.box)});
        EXPECT_EQ(stored(QStringLiteral("AC1")), QString::fromLatin1(c.storedAccount));
        // The user box is rewritten to what was saved, so an account that is not a number shows
        // "0".
        EXPECT_EQ(p.TxtUser->text(), QString::fromLatin1(c.storedAccount));
        // The password is stored trimmed, even when the click ends at a check.
        EXPECT_EQ(stored(QStringLiteral("AC2")), QString::fromLatin1(c.password).trimmed());
    }
    // Only the case that reached the service gets the "Connection Test Passed" title.
    EXPECT_EQ(boxes.shown().back().title, QStringLiteral("Connection Test Passed"));
}

TEST_F(SetupPaneTest, ReplySettingsAreStoredReloadedAndUploadedWithoutAWord) {
    storeAccountAtPeer();
    frmSMSClient* w = load();
    auto& p = pane(w);
    // Ticking e-mail replies shows the box for the address.
    p.ChkEmailReplies->click();
    EXPECT_FALSE(p.TxtReplyEmail->isHidden());
    p.TxtReplyEmail->setText(QStringLiteral("  desk@clinic.example  "));
    p.ChkComputerReplies->click();
    // Unticking replies to this computer hides the frame for its check.
    EXPECT_TRUE(p.FraRepliesCheck->isHidden());
    EXPECT_TRUE(w->SettingsChanged);
    p.CmdSaveReplySettings->click();
    // Saving the reply settings clears the unsaved mark.
    EXPECT_FALSE(w->SettingsChanged);
    // The save uploads once, and no box is shown.
    ASSERT_EQ(uploadsAfter(1), 1);
    const auto upload = peer.replySettingsUploads().front();
    EXPECT_EQ(upload.toEmail, 1);
    // The address is uploaded and stored without the spaces it was typed with.
    EXPECT_EQ(upload.email, QStringLiteral("desk@clinic.example"));
    EXPECT_FALSE(upload.toComputer);
    EXPECT_EQ(stored(QStringLiteral("ReplyEmailAddress")), QStringLiteral("desk@clinic.example"));
    EXPECT_EQ(stored(QStringLiteral("Reply2Computer")), QStringLiteral("0"));
    EXPECT_FALSE(MSMS::CurrentAccount().Reply2Computer);
    EXPECT_TRUE(boxes.shown().empty());
    // The upload counts as contact with the service.
    EXPECT_TRUE(messaging::ServiceContacted());
}

TEST_F(SetupPaneTest, SaveStoresEveryBoxAndTheCountryCodeAndReloads) {
    frmSMSClient* w = load();
    auto& p = pane(w);
    p.TxtUser->setText(QStringLiteral("7654321"));
    p.TxtPassword->setText(QStringLiteral(" secret "));
    p.ICtrlSubAccount->setVal(3);
    p.TxtProxyServer->setText(QStringLiteral(" proxy.example "));
    p.IntProxyPort->setVal(1080);
    w->cmbProxyType->setCurrentIndex(2);
    p.TxtProxyServerUserName->setText(QStringLiteral(" ann "));
    p.TxtProxyServerPassword->setText(QStringLiteral(" hidden "));
    w->IntCountryCode->setText(QStringLiteral(" 64 "));
    // The whole pane is saved at once, including the country code held on the window itself.
    w->SaveUserSettings();
    const struct {
        const char* key;
        const char* value;
    } expected[] = {
        {"AC1", "7654321"},           {"AC2", "secret"},           {"AC3", "3"},
        {"Proxy", " proxy.example "}, {"ProxyPort", "1080"},       {"ProxyType", "2"},
        {"ProxyUserName", "ann"},     {"ProxyPassword", "hidden"}, {"CountryZone", "64"}};
    for (const auto& e : expected)
        EXPECT_EQ(stored(QString::fromLatin1(e.key)), QString::fromLatin1(e.value)) << e.key;
    EXPECT_EQ(MSMS::CurrentAccount().AcNoText, QStringLiteral("7654321"));
    EXPECT_EQ(MSMS::CurrentAccount().SubAcNo, 3);
    EXPECT_EQ(MSMS::CurrentAccount().CountryZone, QStringLiteral("64"));
    // The country label follows the saved code: 64 shows New Zealand.
    EXPECT_EQ(p.LblCountry->text(), QStringLiteral("New Zealand"));
    EXPECT_TRUE(boxes.shown().empty());
    // Without a secret store the passwords stay in a settings file only the user can read.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    EXPECT_EQ(QFile::permissions(platform::settings::settingsFilePath(MSMS::SettingsApp)) & others,
              QFile::Permissions());
}

// A code no country has (cleared, 0, unknown) would leave every number written without its
// country code unsent: the country she had stays, in the box too, the other settings are saved,
// and a box tells her. A site that never chose a country stays unchosen (asked at the next start).
TEST_F(SetupPaneTest, ACountryCodeNoCountryHasIsNotSavedAndSheIsTold) {
    // Each case stores a country, types a code and saves. The case then checks what country is
    // kept and what box, if any, is shown.
    const struct {
        const char* stored;
        const char* typed;
        const char* kept;
        const char* told;  // empty: no box
    } cases[] = {
        {"61", "", "61",
         "Your International Country Code is empty, so it was not saved.\r\n\r\nPhone numbers "
         "written without their country code are still read as numbers of Australia (61)."},
        {"65", "0", "65",
         "No country has the International Country Code 0, so it was not saved.\r\n\r\nPhone "
         "numbers written without their country code are still read as numbers of Singapore (65)."},
        {"353", "999", "353",
         "No country has the International Country Code 999, so it was not saved.\r\n\r\nPhone "
         "numbers written without their country code are still read as numbers of Ireland (353)."},
        {"", "999", "",
         "No country has the International Country Code 999, so it was not saved.\r\n\r\nYour "
         "country is not chosen yet: phone numbers written without their country code are not "
         "sent until it is. You will be asked for it when SMS Orlimar next starts."},
        // Nothing chosen and nothing typed: nothing is lost, and the pane already says so.
        {"", "", "", ""},
        {"61", "1", "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " -> " + c.typed);
        save(QStringLiteral("CountryZone"), QString::fromLatin1(c.stored));
        // Set before each load, so a site with no country shows the start wizard, as the step
        // after the load expects.
        save(QStringLiteral("Wizard"), QStringLiteral("TRUE"));
        boxes.clear();
        frmSMSClient* w = load();
        // A site without a country is asked at the load; she cancels.
        if (auto* wizard = platform::ui::Forms::loadedOrNull<FrmStartWizard>())
            wizard->BtnCancel_Click();
        // Whatever the wizard's load showed is cleared, so only the save's box is counted.
        boxes.clear();
        pane(w).TxtUser->setText(QStringLiteral("7654321"));
        w->IntCountryCode->setText(QString::fromLatin1(c.typed));
        w->SaveUserSettings();
        EXPECT_EQ(stored(QStringLiteral("AC1")), QStringLiteral("7654321"));
        // The stored value is read through CountryZoneFromSetting, so an unchosen country compares
        // as empty.
        EXPECT_EQ(MSMS::CountryZoneFromSetting(stored(QStringLiteral("CountryZone"))),
                  QString::fromLatin1(c.kept));
        EXPECT_EQ(MSMS::CurrentAccount().CountryZone, QString::fromLatin1(c.kept));
        // A refused code is replaced in the box by the kept one; an empty box stays empty when
        // nothing was chosen.
        EXPECT_EQ(w->IntCountryCode->text(), QString::fromLatin1(c.kept));
        // The save counts as done even when the code was refused, because the other settings were
        // saved.
        EXPECT_FALSE(w->SettingsChanged);
        // An empty told means no box at all.
        EXPECT_EQ(boxes.prompts(), *c.told ? QStringList{QString::fromUtf8(c.told)} : QStringList());
        // Every form is unloaded between cases, so the next load reads the newly stored country.
        platform::ui::Forms::unloadAll();
        platform::doEvents();
    }
}

TEST_F(SetupPaneTest, AStoredPasswordLongerThanTheBoxIsKeptWhole) {
    // Fourteen characters, kept whole both in the box and through the save that follows.
    save(QStringLiteral("AC2"), QStringLiteral("abcdefghijklmn"));
    frmSMSClient* w = load();
    EXPECT_EQ(pane(w).TxtPassword->text(), QStringLiteral("abcdefghijklmn"));
    w->SaveUserSettings();
    EXPECT_EQ(stored(QStringLiteral("AC2")), QStringLiteral("abcdefghijklmn"));
}

TEST_F(SetupPaneTest, AProxyTypeNotInTheListKeepsTheSelectionAndTheNextSaveStoresIt) {
    // 3 is a type the list does not offer.
    save(QStringLiteral("ProxyType"), QStringLiteral("3"));
    frmSMSClient* w = load();
    // The box falls back to the first entry, and the next save stores "0" in place of 3.
    EXPECT_EQ(w->cmbProxyType->currentIndex(), 0);
    w->SaveUserSettings();
    EXPECT_EQ(stored(QStringLiteral("ProxyType")), QStringLiteral("0"));
}

TEST_F(SetupPaneTest, EditsOfTheTrackedBoxesMarkTheSettingsChanged) {
    frmSMSClient* w = load();
    auto& p = pane(w);
    // Each of these edits alone must set SettingsChanged, which is cleared before each one.
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"TxtUser", [&] { p.TxtUser->setText(QStringLiteral("1")); }},
        {"TxtPassword", [&] { p.TxtPassword->setText(QStringLiteral("x")); }},
        {"ICtrlSubAccount", [&] { p.ICtrlSubAccount->setVal(4); }},
        {"IntReceivePort", [&] { p.IntReceivePort->setVal(4000); }},
        {"TxtReplyEmail", [&] { p.TxtReplyEmail->setText(QStringLiteral("a@b")); }},
        {"IntMobile4Replies", [&] { p.IntMobile4Replies->setText(QStringLiteral("04")); }},
        {"TxtProxyServer", [&] { p.TxtProxyServer->setText(QStringLiteral("p")); }},
        {"IntProxyPort", [&] { p.IntProxyPort->setVal(8080); }},
        {"TxtProxyServerPassword", [&] { p.TxtProxyServerPassword->setText(QStringLiteral("q")); }},
        {"TxtMessageReceived", [&] { w->TxtMessageReceived->setText(QStringLiteral("BEEP")); }},
        {"cmbProxyType", [&] { w->cmbProxyType->setCurrentIndex(1); }},
        {"ChkEmailReplies", [&] { p.ChkEmailReplies->click(); }},
        {"ChkComputerReplies", [&] { p.ChkComputerReplies->click(); }},
    };
    for (const auto& [name, edit] : edits) {
        w->SettingsChanged = false;
        edit();
        EXPECT_TRUE(w->SettingsChanged) << name;
    }
    // These edits must leave SettingsChanged clear.
    const std::vector<std::pair<const char*, std::function<void()>>> untracked = {
        {"IntCountryCode", [&] { w->IntCountryCode->setText(QStringLiteral("64")); }},
        {"ChkForward2Fax", [&] { p.ChkForward2Fax->click(); }},
        {"TxtFax", [&] { p.TxtFax->setText(QStringLiteral("0299998888")); }},
    };
    for (const auto& [name, edit] : untracked) {
        w->SettingsChanged = false;
        edit();
        EXPECT_FALSE(w->SettingsChanged) << name;
    }
    // Typed text in the sound box is asked about but never stored by a save.
    w->SettingsChanged = false;
    // Typed sound text marks the settings changed, so the unsaved-settings question is shown.
    w->TxtMessageReceived->setText(QStringLiteral("beep"));
    boxes.answer(ui::Yes);
    w->AskUnsavedSettings();
    EXPECT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(mainwindowtest::setting(QStringLiteral("SMS"), QStringLiteral("MInSound")),
              QStringLiteral("<none>"));
}

TEST_F(SetupPaneTest, SelectSoundStoresTheChosenFileAndTestPlaysOrBeeps) {
    frmSMSClient* w = load();
    auto& p = pane(w);
    QString pick;
    // The picker is swapped for one that gives back pick, so no file dialog opens. The filter it
    // is handed is checked on each call.
    setuppane::SetSoundPicker([&](QWidget*, const QString& filter) {
        EXPECT_EQ(filter, QStringLiteral("*.wav|*.wav"));
        return pick;
    });
    const struct {
        const char* picked;  // "" cancels
        const char* box;
        const char* stored;
    } cases[] = {
        {"", "", ".\\MessageIn.Wav"},
        {"/sounds/ding.wav", "/sounds/ding.wav", "/sounds/ding.wav"},
        {"", "/sounds/ding.wav", "/sounds/ding.wav"},  // a cancel gives the last name again
    };
    for (const auto& c : cases) {
        pick = QString::fromLatin1(c.picked);
        p.MyButton12->click();
        EXPECT_EQ(w->TxtMessageReceived->text(), QString::fromLatin1(c.box)) << c.picked;
        EXPECT_EQ(mainwindowtest::setting(QStringLiteral("SMS"), QStringLiteral("MInSound")),
                  QString::fromLatin1(c.stored));
    }
    int beeps = 0;
    // Beeps are counted instead of sounded.
    setuppane::SetBeeper([&] { ++beeps; });
    QStringList played;
    // Each play gets a RecordingWave, so the names played land in played.
    platform::shell::setWaveOutputFactory(
        [&] { return std::unique_ptr<platform::shell::WaveOutput>(new RecordingWave(played)); });
    // An empty ding.wav in the current folder; it only needs to exist to be played.
    QFile wave(QStringLiteral("ding.wav"));
    ASSERT_TRUE(wave.open(QIODevice::WriteOnly));
    wave.close();
    // " beep " and "BEEP" beep, so beeps reaches 2. Empty or blank text does nothing and shows no
    // box. " ding.wav " is trimmed and played once.
    for (const char* text : {" beep ", "BEEP", "", "   ", " ding.wav "}) {
        w->TxtMessageReceived->setText(QString::fromLatin1(text));
        p.MyButton13->click();
    }
    EXPECT_TRUE(boxes.prompts().isEmpty()) << boxes.prompts().join(u'|').toStdString();
    // A file that is not there: Test says so, and plays nothing.
    w->TxtMessageReceived->setText(QStringLiteral(" gone.wav "));
    // A real mouse click, so the same test also runs through Qt's input events.
    QTest::mouseClick(p.MyButton13, Qt::LeftButton);
    // The default sound output is restored once the missing-file case has run.
    platform::shell::setWaveOutputFactory({});
    EXPECT_EQ(beeps, 2);
    ASSERT_EQ(played.size(), 1);
    // The played name is a full path ending in the file's name.
    EXPECT_TRUE(played.front().endsWith(QLatin1String("/ding.wav")));
    ASSERT_EQ(boxes.prompts().size(), 1);
    // The missing file is named by its absolute path in native separators, between line breaks.
    EXPECT_EQ(boxes.prompts()[0],
              QStringLiteral("The sound file\r\n") +
                  QDir::toNativeSeparators(QDir::current().absoluteFilePath("gone.wav")) +
                  QStringLiteral("\r\ncould not be found."));
    // Only OK, with the exclamation icon.
    EXPECT_EQ(boxes.shown()[0].flags, ui::OKOnly | ui::Exclamation);
    // A pipe or a folder at the name is named for what it is; nothing waits on the pipe.
    ASSERT_EQ(::mkfifo("pipe.wav", 0600), 0);
    ASSERT_TRUE(QDir().mkdir(QStringLiteral("folder.wav")));
    for (const char* name : {"pipe.wav", "folder.wav"}) {
        w->TxtMessageReceived->setText(QString::fromLatin1(name));
        p.MyButton13->click();
    }
    // The pipe and the folder each add one box, making three in all.
    ASSERT_EQ(boxes.prompts().size(), 3);
    // The pipe is named as a special file of its owner, here the effective user.
    EXPECT_TRUE(boxes.prompts()[1].endsWith(
        QStringLiteral("pipe.wav\r\nwas not opened: it is not a file but a special file (a FIFO, "
                       "socket or device) of ") +
        platform::files::ownerText(::geteuid()) + QLatin1Char('.')))
        << boxes.prompts()[1].toStdString();
    EXPECT_TRUE(boxes.prompts()[2].endsWith(
        QStringLiteral("folder.wav\r\nwas not opened: it is a folder.")))
        << boxes.prompts()[2].toStdString();
    // Neither the pipe nor the folder is played, so only ding.wav was played.
    EXPECT_EQ(played.size(), 1);
}

TEST_F(SetupPaneTest, SenderIdIsSavedForTheAccountAndSentToTheService) {
    storeAccountAtPeer();
    frmSMSClient* w = load();
    auto& p = pane(w);
    // The sender ID frame is disabled until the second option is chosen.
    EXPECT_FALSE(w->FraSenderID->isEnabled());
    w->OptSenderID[1]->click();
    EXPECT_TRUE(w->FraSenderID->isEnabled());
    EXPECT_TRUE(w->SenderIDChanged);
    // Choosing it fills in the read-only "NoReply".
    EXPECT_EQ(p.TxtSenderID->text(), QStringLiteral("NoReply"));
    EXPECT_TRUE(p.TxtSenderID->isReadOnly());
    p.CmdSaveSenderID->click();
    // Saving clears the change mark and writes the choice to account row 1.
    EXPECT_FALSE(w->SenderIDChanged);
    clsReplyForwardSettings row;
    ASSERT_TRUE(row.LoadRecord(Account, 1));
    EXPECT_TRUE(row.NoReplySenderID());
    // The choice reaches the service as a forwarding upload, waited for up to 15000 ms.
    EXPECT_TRUE(platform::waitUntil([&] { return !peer.forwardingUploads().isEmpty(); }, 15000));
}

TEST_F(SetupPaneTest, CommandsOpenTheirWindowsAndPages) {
    storeAccountAtPeer();
    peer.setBalance(Account, QStringLiteral("12.5"));
    QStringList opened;
    // Paths to open are recorded and reported opened, so no browser or viewer starts.
    shell::SetOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    frmSMSClient* w = load();
    auto& p = pane(w);
    p.CmdMoreSenderIDInfo->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.front().endsWith(QLatin1String("help/sender-id.html")));
    // The help page it names exists on disk.
    EXPECT_TRUE(QFile::exists(opened.front()));
    // The normal opener is restored before the other commands run.
    shell::SetOpener({});

    p.CmdBalance->click();
    ASSERT_TRUE(platform::waitUntil([&] { return !boxes.shown().empty(); }, 15000));
    EXPECT_TRUE(boxes.shown().front().prompt.startsWith(QLatin1String("Available Credit ")));
    // The balance of 12.5 the peer reports shows in the panel with two decimals, as "$12.50".
    EXPECT_EQ(w->Panel[2]->text(), QStringLiteral(" Available $12.50 "));
    EXPECT_EQ(w->Panel[0]->text(), QStringLiteral("Connected"));

    p.BtnCreditCard->click();
    EXPECT_TRUE(ui::Forms::isLoaded<FrmCreditCard>());

    // The update check takes the boxes as they stand, unsaved.
    p.TxtUser->setText(QStringLiteral("1231231"));
    // The update check takes the unsaved user box, while the stored account is left as it was.
    p.MyButton1->click();
    auto* update = ui::Forms::loadedOrNull<FrmUpdate>();
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isVisible());
    EXPECT_EQ(stored(QStringLiteral("AC1")), QString::number(Account));

    // A new server list is stored and the pane reloads with it.
    peer.setServerList({{QStringLiteral("127.0.0.1"), peer.port(1)},
                        {QStringLiteral("192.0.2.77"), 6001},
                        {QStringLiteral("0.0.0.0"), 0}});
    boxes.clear();
    p.MyButtonCheckServer->click();
    // The check runs over the network, so the new table is waited for up to 15000 ms.
    ASSERT_TRUE(platform::waitUntil(
        [] { return MSMS::ServerTable()[2].Host == QLatin1String("192.0.2.77"); }, 15000));
    EXPECT_EQ(stored(QStringLiteral("S2")), QStringLiteral("192.0.2.77"));
    EXPECT_EQ(MSMS::ServerTable()[2].Port, 6001);
}

TEST_F(SetupPaneTest, TheLogOnStartEntryStartsTheProgramInTheTray) {
    frmSMSClient* w = load();
    auto& p = pane(w);
    p.CmdAdd2StartUp->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown().front().prompt.startsWith(QLatin1String("Done.\r\n\r\n")));
    // The entry is a .desktop file named after the program, in the autostart folder.
    QFile entry(platform::shell::autostartFolder() + QStringLiteral("/SMS Orlimar.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly)) << entry.fileName().toStdString();
    const QString text = QString::fromUtf8(entry.readAll());
    // The entry starts this executable with /M.
    EXPECT_TRUE(text.contains(QLatin1String("/M"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QCoreApplication::applicationFilePath())) << text.toStdString();
    entry.close();

    // A file where the folder should be: the entry cannot be written.
    QDir(platform::shell::autostartFolder()).removeRecursively();
    QFile blocker(platform::shell::autostartFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    boxes.clear();
    p.CmdAdd2StartUp->click();
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown().front().prompt.startsWith(QLatin1String("Not Successfully Added")));
    EXPECT_EQ(boxes.shown().front().flags & 0x70, ui::Exclamation);
    // The plain file is removed, so no later run finds the autostart folder blocked.
    QFile::remove(platform::shell::autostartFolder());
}

TEST_F(SetupPaneTest, StatusPanelsAndTheSetupPictureShowFromTheStart) {
    // The connection, balance and two spare panels stay empty until a request reports.
    auto* w = ui::Forms::instance<frmSMSClient>();
    // The panels are already empty before the load, and they stay empty through it.
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(w->Panel[i]->text(), QString()) << i;
    ASSERT_TRUE(w->Form_Load());
    for (int i : {0, 1, 2, 3}) EXPECT_EQ(w->Panel[i]->text(), QString()) << i;
    EXPECT_FALSE(w->Panel[4]->text().isEmpty());  // the date
    EXPECT_FALSE(w->Panel[5]->text().isEmpty());  // the time
    auto* setup = w->CommandBars1->FindControl(27);
    ASSERT_NE(setup, nullptr);
    const QIcon icon = w->CommandBars1->icon(setup->IconId());
    // Setup's ribbon icon has a real 48 by 48 image, not a smaller one scaled up.
    EXPECT_EQ(icon.actualSize(QSize(48, 48)), QSize(48, 48));
}

TEST_F(SetupPaneTest, EveryPageShowsItsControlsWholeAndApart) {
    frmSMSClient* w = load();
    w->resize(1000, 700);
    // Shows the setup pane, so its pages can be laid out and checked.
    w->MyBBar_Click(5);
    auto& p = pane(w);
    // Ticked so the e-mail box is laid out and checked with the rest.
    p.ChkEmailReplies->setChecked(true);  // the e-mail box shows too
    for (int page = 0; page < 3; ++page) {
        SCOPED_TRACE(page);
        w->vsIndexTab4->setCurrentIndex(page);
        // The window gets a name of its own for each page while that page is checked; the original
        // name is put back after the loop.
        w->setObjectName(QStringLiteral("SetupPane%1").arg(page));
        testsupport::expectControlsShown(w);
    }
    w->setObjectName(QStringLiteral("frmSMSClient"));
}

// With no keyring to take them, her passwords go to her settings file in plain text: the pane
// says so where she types them, and she is told once, by a notice that waits for nobody. With
// a keyring that takes them, nothing is said. Wrong before: only standard error said it.
TEST_F(SetupPaneTest, PasswordsKeptInTheSettingsFileForWantOfAKeyringAreToldOnce) {
    using platform::settings::InProcessSecretStore;
    // One store for both cases; only its behaviour changes between them.
    const auto store = std::make_shared<InProcessSecretStore>();
    // The process-wide secret store and backend are put back however the test ends, so later tests
    // read passwords from the environment again.
    const auto restore = qScopeGuard([] {
        platform::settings::setSecretStore(nullptr);
        platform::settings::setSecretBackend(platform::settings::SecretBackend::FromEnvironment);
    });
    const struct {
        const char* name;
        InProcessSecretStore::Behaviour store;
        bool told;
    } cases[] = {
        {"no keyring answers", InProcessSecretStore::Behaviour::Fail, true},
        {"a keyring takes them", InProcessSecretStore::Behaviour::Answer, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store->setBehaviour(c.store);
        platform::settings::setSecretStore(store);
        // Auto makes saving try the store before falling back to the settings file.
        platform::settings::setSecretBackend(platform::settings::SecretBackend::Auto);
        frmSMSClient* w = load();
        auto* where = w->findChild<QLabel*>(QStringLiteral("LblSecretsInFile"));
        boxes.clear();
        // Two saves, so a notice repeated on each save would be counted twice.
        for (const char* password : {"first-pw", "second-pw"}) {
            pane(w).TxtPassword->setText(QLatin1String(password));
            w->SaveUserSettings();
            platform::doEvents();
        }
        QStringList told;
        for (const platform::ui::ShownBox& box : boxes.shown())
            if (box.prompt.contains(QStringLiteral("keyring"))) {
                told << box.prompt;
                // The notice must not wait for an answer.
                EXPECT_FALSE(box.waits);
            }
        EXPECT_EQ(told.size(), c.told ? 1 : 0) << told.join(u'\n').toStdString();
        if (c.told) {
            // The notice names the settings file in native separators and says the passwords are
            // in plain text.
            EXPECT_TRUE(told.value(0).contains(
                QDir::toNativeSeparators(platform::settings::settingsFilePath(MSMS::SettingsApp))));
            EXPECT_TRUE(told.value(0).contains(QStringLiteral("plain text")));
        }
        ASSERT_NE(where, nullptr);
        // The setup pane is shown, so the label's visibility can be judged within the window.
        w->MyBBar_Click(5);
        EXPECT_EQ(where->isVisibleTo(w), c.told);
        // The label shows the same words as the notice.
        if (c.told) EXPECT_EQ(where->text(), told.value(0));
        platform::ui::Forms::unloadAll();
        platform::doEvents();
    }
}
